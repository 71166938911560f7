/*
 * Puts one question with two buttons; a click on either closes the window, and the modal result
 * carries the answer.
 */
#include "overwriteappend.h"

#include <QPushButton>

namespace game {

using plat::named;

TOverwriteAppendDialog::TOverwriteAppendDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Select option");
  // A title bar without system menu or close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(260, 56);
  OverwriteButton = named(new QPushButton("&Overwrite file", this), "OverwriteButton");
  OverwriteButton->setGeometry(12, 14, 112, 28);
  AppendButton = named(new QPushButton("&Append", this), "AppendButton");
  AppendButton->setGeometry(136, 14, 112, 28);
  AppendButton->setDefault(true);
  connect(OverwriteButton, &QPushButton::clicked, this, [this] { closeWith(plat::mrOk); });
  // mrCancel is a real answer here, Append, and must not be read as giving up the export.
  connect(AppendButton, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
}

}  // namespace game
