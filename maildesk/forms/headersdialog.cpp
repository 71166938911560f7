/*
 * Builds a fixed-size window with a read-only memo and an Ok button; the mail viewer fills the
 * memo before showing it modally.
 */
#include "headersdialog.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>

namespace maildesk {

using plat::named;

THeadersDialog::THeadersDialog(QWidget* parent) : plat::Form(parent) {
  setObjectName("HeadersDialog");
  setWindowTitle("Message Headers");
  setFixedSize(520, 330);
  Memo1 = named(new QPlainTextEdit(this), "Memo1");
  Memo1->setGeometry(8, 8, 504, 276);
  Memo1->setReadOnly(true);
  // Without wrapping, one line on screen is one line of the headers, however long it is.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono("Courier New");
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSize(9);
  Memo1->setFont(mono);
  Button1 = named(new QPushButton("&Ok", this), "Button1");
  Button1->setGeometry(216, 292, 88, 28);
  Button1->setDefault(true);
  // Nothing can be edited here, so mrOk just ends the modal showing.
  connect(Button1, &QPushButton::clicked, this, [this] { closeWith(plat::mrOk); });
}

}  // namespace maildesk
