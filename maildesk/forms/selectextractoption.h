// The choice of what to do with the games found in a message: a new game, or the moves of an
// existing one.
#pragma once

#include "form.h"

class QLabel;
class QPushButton;

namespace maildesk {

class TSelectExtractOption : public plat::Form {
  Q_OBJECT
 public:
  explicit TSelectExtractOption(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QPushButton* Button1 = nullptr;  // "Extract to a new file", result 1
  QPushButton* Button2 = nullptr;  // "Update an existing file", result 2
};

}  // namespace maildesk
