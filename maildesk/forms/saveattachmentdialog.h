// The question asked when a retrieved message carries what looks like a game file: save it to
// the games folder (result 1) or to the attachments folder (result 2).
#pragma once

#include "form.h"

class QLabel;
class QPushButton;

namespace maildesk {

class TSaveAttachmentDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TSaveAttachmentDialog(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLabel* LabelSender = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* LabelFileName = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
};

}  // namespace maildesk
