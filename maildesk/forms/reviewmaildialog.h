// Mail viewer window of the mail desk.
#pragma once

#include "form.h"

namespace maildesk {

class TReviewMailDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TReviewMailDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Mail viewer"); }
};

}  // namespace maildesk
