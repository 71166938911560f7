/*
 * Shows one explanatory text above two buttons and turns the button pressed into the form's
 * result; the constructor does all the work.
 */
#include "selectextractoption.h"

#include <QLabel>
#include <QPushButton>

namespace maildesk {

using plat::named;

TSelectExtractOption::TSelectExtractOption(QWidget* parent) : plat::Form(parent) {
  setObjectName("SelectExtractOption");
  setWindowTitle("Select Option");
  setFixedSize(400, 150);
  Label1 = named(new QLabel(this), "Label1");
  Label1->setText(
      "Veldan will try to find game records in the current message. You can select what to do if someone is found. "
      "If you select \"Update and existing game\",  and the result of the import function is not good, always can "
      "reload the old game without any change.");
  Label1->setWordWrap(true);
  Label1->setGeometry(12, 8, 376, 84);
  Button1 = named(new QPushButton("Extract to a new file", this), "Button1");
  Button1->setGeometry(20, 104, 170, 30);
  Button1->setDefault(true);
  Button2 = named(new QPushButton("Update an existing file", this), "Button2");
  Button2->setGeometry(210, 104, 170, 30);
  connect(Button1, &QPushButton::clicked, this, [this] { closeWith(plat::mrOk); });
  // mrCancel carries the second choice here, updating an existing game, and does not mean that the
  // user gave up; a caller must not treat it as an abort.
  connect(Button2, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
}

}  // namespace maildesk
