// The header lines of a message, read only.
#pragma once

#include "form.h"

class QPlainTextEdit;
class QPushButton;

namespace maildesk {

class THeadersDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit THeadersDialog(QWidget* parent = nullptr);

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;
};

}  // namespace maildesk
