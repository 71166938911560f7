// Connection window of the mail desk.
#pragma once

#include "form.h"

namespace maildesk {

class TConnectionDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TConnectionDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Connection"); }
};

}  // namespace maildesk
