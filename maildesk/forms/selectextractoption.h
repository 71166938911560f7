// Extract window of the mail desk.
#pragma once

#include "form.h"

namespace maildesk {

class TSelectExtractOption : public plat::Form {
  Q_OBJECT
 public:
  explicit TSelectExtractOption(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Extract"); }
};

}  // namespace maildesk
