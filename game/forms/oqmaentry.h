// The OQMA event-entry window: which event the player enters.
#pragma once

#include "form.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;

namespace game {

class TOQMAentrydialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TOQMAentrydialog(QWidget* parent = nullptr);

  // The chosen event, 1 to 4 in the order of the choices.
  int chosenEvent() const;
  void choose(int event);

  QGroupBox* EditOQMAentry = nullptr;
  QButtonGroup* EditOQMAentryChoices = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* OkButton = nullptr;
};

}  // namespace game
