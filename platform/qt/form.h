// The base of the program's own windows: a dialog whose result is the code of the button
// pressed (closing it by its frame or Escape answers Cancel), and whose filling handler runs
// each time it is shown, also when a scripted dialog service shows it in a test.
#pragma once

#include <QDialog>

#include "dialogs.h"

namespace plat {

// Gives a control its name and its hint (shown as a tool tip and on the hint line).
template <class W>
W* named(W* w, const char* name, const char* hint = nullptr) {
  w->setObjectName(name);
  if (hint) {
    w->setToolTip(QString::fromUtf8(hint));
    w->setStatusTip(QString::fromUtf8(hint));
  }
  return w;
}

class Form : public QDialog {
  Q_OBJECT

 public:
  explicit Form(QWidget* parent = nullptr);

  // Runs when the window is about to be shown modally; windows that fill their controls on
  // showing override it.
  virtual void FormShow() {}

  // Closes the window with the result (a ModalResult).
  void closeWith(int modalResult) { done(modalResult); }

  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace plat
