#include "application.h"

#include <QApplication>
#include <QEvent>
#include <QDesktopServices>
#include <QStatusTipEvent>
#include <QUrl>
#include <filesystem>

#include "dialogs.h"
#include "files.h"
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

void Application::HelpContext(int) {
  // The help file beside the program, or the help document of the same name written as a web
  // page, as the installation ships it.
  const std::filesystem::path dir = executablePath().parent_path();
  const std::string help = HelpFile.empty() ? std::string("*.hlp") : HelpFile;
  std::vector<std::string> names = listMatching(dir, help);
  const std::string stem = std::filesystem::path(help).stem().string();
  for (const std::string& name : listMatching(dir, stem + ".html")) names.push_back(name);
  for (const std::string& name : names) {
    const std::filesystem::path file = dir / name;
    if (OpenDocument ? OpenDocument(file)
                     : QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string()))))
      return;
  }
  dialogs().messageDlg("The help file " + HelpFile + " is not installed.", MsgType::Information, mbOK);
}

void Application::Terminate() {
  terminated_ = true;
  // exit(), not quit(): quit() would send every window a close request, and the main window
  // answers a close request by running the way out again.
  if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

int Application::Run() {
  // A request to end that came before the loop ends it as soon as it starts; either way the
  // request is spent when the loop is over.
  if (terminated_) {
    terminated_ = false;
    return 0;
  }
  const int code = QApplication::exec();
  terminated_ = false;
  return code;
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
