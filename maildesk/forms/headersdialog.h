// Headers window of the mail desk.
#pragma once

#include "form.h"

namespace maildesk {

class THeadersDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit THeadersDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Headers"); }
};

}  // namespace maildesk
