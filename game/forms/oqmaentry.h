// The entry window of game reports for the OQMA tournaments.
#pragma once

#include "form.h"

namespace game {

class TOQMAentrydialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TOQMAentrydialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("OQMA entry"); }
};

}  // namespace game
