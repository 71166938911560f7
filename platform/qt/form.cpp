/*
 * Answers Cancel when dismissed, and runs FormShow on showings the program makes, not on
 * window-system restores.
 */
#include "form.h"

#include <QShowEvent>

#include "application.h"
#include "dialogs.h"

namespace plat {

Form::Form(QWidget* parent) : QDialog(parent) {}

void Form::reject() { done(mrCancel); }

void Form::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) guarded([this] { FormShow(); });
}

}  // namespace plat
