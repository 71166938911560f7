// Address book window of the mail desk.
#pragma once

#include "form.h"

namespace maildesk {

class TAddressDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TAddressDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Address book"); }
};

}  // namespace maildesk
