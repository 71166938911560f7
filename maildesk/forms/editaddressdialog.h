// Edit address window of the mail desk.
#pragma once

#include "form.h"

namespace maildesk {

class TEditAddressDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TEditAddressDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Edit address"); }
};

}  // namespace maildesk
