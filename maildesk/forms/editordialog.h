// Message editor window of the mail desk.
#pragma once

#include "form.h"

namespace maildesk {

class TEditorDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TEditorDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Message editor"); }
};

}  // namespace maildesk
