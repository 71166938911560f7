// Save attachment window of the mail desk.
#pragma once

#include "form.h"

namespace maildesk {

class TSaveAttachmentDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TSaveAttachmentDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Save attachment"); }
};

}  // namespace maildesk
