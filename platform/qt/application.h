// The application object: title, help file, hint line, the box that shows an exception which
// leaves a handler, and the end of the message loop.
#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace plat {

class Application : public QObject {
  Q_OBJECT

 public:
  static Application& instance();

  std::string Title;
  std::string HelpFile;
  bool ShowHint = false;
  // Called when the hint text changes (the control under the mouse has another hint).
  std::function<void()> OnHint;

  const std::string& Hint() const { return hint_; }
  void setHint(const std::string& hint);

  // Shows the exception's text in an error box titled with the application's title.
  void ShowException(const std::exception& e);
  void ShowException(const std::string& text);

  // Runs a handler; an exception that leaves it is shown and the program goes on.
  template <class F>
  void guard(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      ShowException(e);
    } catch (...) {
      ShowException(std::string("Unknown error"));
    }
  }

  // Opens the help file beside the program at a context number (0: the index); when the
  // help file is not installed, says so in a box.
  void HelpContext(int context);
  // Opens a document with the desktop's application for it; tests replace it.
  std::function<bool(const std::filesystem::path&)> OpenDocument;

  // Asks the message loop to end; when it has not started yet, it ends as soon as it starts.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Runs the message loop until Terminate.
  int Run();

  // Follows the hint texts (status tips) of the controls under the mouse.
  void installHintTracking();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Application() = default;
  std::string hint_;
  bool terminated_ = false;
  bool hintTracking_ = false;
};

inline Application& app() { return Application::instance(); }

// Runs `f` as an event handler: exceptions are shown by the application.
template <class F>
void guarded(F&& f) {
  Application::instance().guard(std::forward<F>(f));
}

}  // namespace plat
