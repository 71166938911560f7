#include "application.h"

#include <QApplication>
#include <QEvent>
#include <QStatusTipEvent>

#include "dialogs.h"
#include "qtext.h"

namespace plat {

Application& Application::instance() {
  static Application* a = new Application();  // lives until the process ends
  return *a;
}

void Application::setHint(const std::string& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  if (OnHint) OnHint();
}

void Application::ShowException(const std::exception& e) { ShowException(std::string(e.what())); }

void Application::ShowException(const std::string& text) {
  dialogs().messageDlg(text, MsgType::Error, mbOK, 0, Title);
}

void Application::Terminate() {
  terminated_ = true;
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

int Application::Run() {
  if (terminated_) return 0;
  return QApplication::exec();
}

void Application::installHintTracking() {
  if (hintTracking_ || !QCoreApplication::instance()) return;
  QCoreApplication::instance()->installEventFilter(this);
  hintTracking_ = true;
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::StatusTip && ShowHint && watched->isWidgetType()) {
    // Qt sends the tip to the control and then to each parent; the same text arrives again.
    setHint(fromQt(static_cast<QStatusTipEvent*>(event)->tip()));
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace plat
