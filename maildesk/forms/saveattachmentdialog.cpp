/*
 * Builds a fixed-size question window whose two buttons each close the form with their own number.
 * The sender and file name labels start empty, so the code that opens the dialog fills them in.
 */
#include "saveattachmentdialog.h"

#include <QLabel>
#include <QPushButton>

namespace maildesk {

using plat::named;

TSaveAttachmentDialog::TSaveAttachmentDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Choose option");
  setFixedSize(420, 210);
  // Takes the member pointer by reference, so creating a label also sets the field; marked gives
  // the bold red look of the two texts that change with the message.
  auto label = [this](QLabel*& l, const char* name, const char* text, int y, bool marked = false) {
    l = named(new QLabel(QString::fromUtf8(text), this), name);
    l->setGeometry(12, y, 396, 18);
    if (marked) {
      QFont f = l->font();
      f.setBold(true);
      l->setFont(f);
      QPalette pal = l->palette();
      pal.setColor(QPalette::WindowText, Qt::red);
      l->setPalette(pal);
    }
  };
  label(Label1, "Label1", "A incoming message from:", 10);
  label(LabelSender, "LabelSender", "", 30, true);
  label(Label5, "Label5", "has the following file attached:", 52);
  label(LabelFileName, "LabelFileName", "", 72, true);
  label(Label2, "Label2", "that appears to be a game file. Will you save to the games directory?", 94);
  Label2->setWordWrap(true);
  // Replaces the 18-pixel row set by the helper: the wrapped text gets two rows, and 94 + 36 = 130
  // ends just above Label3 at 132.
  Label2->setGeometry(12, 94, 396, 36);
  label(Label3, "Label3", "(if the file already exist VELDAN will create a backup file)", 132);
  Button1 = named(new QPushButton("Yes, save it", this), "Button1");
  Button1->setDefault(true);
  Button1->setGeometry(12, 166, 130, 30);
  Button2 = named(new QPushButton("No, save it to attachments directory", this), "Button2");
  Button2->setGeometry(152, 166, 256, 30);
  connect(Button1, &QPushButton::clicked, this, [this] { closeWith(1); });
  connect(Button2, &QPushButton::clicked, this, [this] { closeWith(2); });
}

}  // namespace maildesk
