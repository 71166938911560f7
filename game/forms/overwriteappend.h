// The question of the PGN export when its file exists: write the file anew ("Overwrite file",
// OK) or add the game to its end ("Append", Cancel, the default).
#pragma once

#include "form.h"

class QPushButton;

namespace game {

class TOverwriteAppendDialog : public plat::Form {
  Q_OBJECT

 public:
  explicit TOverwriteAppendDialog(QWidget* parent = nullptr);

  QPushButton* OverwriteButton = nullptr;
  QPushButton* AppendButton = nullptr;
};

}  // namespace game
