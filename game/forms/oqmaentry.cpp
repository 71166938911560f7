/*
 * Builds a window with four exclusive radio buttons and closes it with mrOk or mrCancel. The
 * choice lives in the button group alone: choose sets it, chosenEvent reads it, and both use the
 * ids given out in the constructor.
 */
#include "oqmaentry.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace game {

TOQMAentrydialog::TOQMAentrydialog(QWidget* parent) : plat::Form(parent) {
  setObjectName("OQMAentrydialog");
  setWindowTitle("OQMA entry dialog");
  setFixedSize(330, 200);
  EditOQMAentry = plat::named(new QGroupBox("Select event to entry", this), "EditOQMAentry");
  EditOQMAentry->setGeometry(8, 8, 314, 140);
  EditOQMAentryChoices = new QButtonGroup(this);
  const char* choices[] = {"Class Tournament, 7 players, 6 games", "Quad tournament, 4 players, 6 games",
                           "Two games match", "OQMA Cup"};
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(choices[i], EditOQMAentry);
    r->setGeometry(10, 22 + 28 * i, 290, 22);
    // Ids start at 1, so the second choice, i = 1, answers 2; they must stay in step with the
    // numbers passed to choose.
    EditOQMAentryChoices->addButton(r, i + 1);
  }
  choose(1);
  CancelButton = plat::named(new QPushButton("&Cancel", this), "CancelButton");
  CancelButton->setGeometry(140, 160, 86, 28);
  CancelButton->setAutoDefault(false);
  OkButton = plat::named(new QPushButton("&Ok", this), "OkButton");
  OkButton->setGeometry(234, 160, 86, 28);
  OkButton->setDefault(true);
  connect(CancelButton, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
  connect(OkButton, &QPushButton::clicked, this, [this] { closeWith(plat::mrOk); });
}

int TOQMAentrydialog::chosenEvent() const { return EditOQMAentryChoices->checkedId(); }

void TOQMAentrydialog::choose(int event) {
  // A number without a button, such as 0 or 5, leaves the choice as it was.
  if (QAbstractButton* b = EditOQMAentryChoices->button(event)) b->setChecked(true);
}

}  // namespace game
