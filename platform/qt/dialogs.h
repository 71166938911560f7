// The dialog service: every message box, input query, file, colour and directory dialog and
// every modal showing of the program's own windows goes through it. The desktop service shows
// Qt dialogs; tests install a scripted service that answers from a list and records what was
// shown. Texts are Windows-1252 bytes, as the program holds them; the paths of files and folders
// are the file system's own bytes (`pathToQt`, `pathFromQt` in qtext.h).
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QFileDialog;
class QWidget;

namespace plat {

enum class MsgType { Warning, Error, Information, Confirmation, Custom };

// Buttons of a message box, combined as bits.
enum MsgButton : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbHelp = 1u << 8,
};
inline constexpr unsigned mbOKCancel = mbOK | mbCancel;
inline constexpr unsigned mbYesNoCancel = mbYes | mbNo | mbCancel;

// Results of a modal window or a box: the code of the button pressed.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8 };

struct FileDialogRequest {
  std::string title;
  std::string filter;      // "Text files|*.txt|All files|*.*"
  std::string initialDir;  // a path; empty: the working directory
  std::string fileName;    // proposed name, a path or a pattern such as "*.pgn"
  std::string defaultExt;  // added to a typed name that has no extension ("txt", no dot)
};

// The caption of a message box: `caption` when given; else the box's kind ("Warning", "Error",
// "Information", "Confirm"), and the application's title for a box of no kind.
std::string boxCaption(MsgType type, const std::string& caption);

// Sets up a desktop file dialog for a request: title, filters, starting folder, proposed name
// and default extension, opening an existing file or naming one to save (the caller asks about
// an existing file itself). The paths chosen in it are read back with `pathFromQt`.
void prepareFileDialog(QFileDialog& dialog, const FileDialogRequest& req, bool save);

class DialogService {
 public:
  virtual ~DialogService() = default;

  // A message box; the result is the ModalResult of the button pressed. `caption` empty: the
  // caption that its kind gives (`boxCaption`).
  virtual int messageDlg(const std::string& text, MsgType type, unsigned buttons, int helpContext = 0,
                         const std::string& caption = {}) = 0;
  // A box of no kind with the text and one OK button, titled with the application's title.
  void showMessage(const std::string& text) { messageDlg(text, MsgType::Custom, mbOK); }

  // An input box; true when the player pressed OK, `value` then holds the text.
  virtual bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;

  virtual bool openFile(const FileDialogRequest& req, std::string& chosen) = 0;
  virtual bool saveFile(const FileDialogRequest& req, std::string& chosen) = 0;
  // A colour dialog starting at `colour` (Windows RGB); true with the new colour on OK.
  virtual bool chooseColor(std::uint32_t& colour) = 0;
  virtual bool chooseDirectory(const std::string& title, std::string& dir) = 0;

  // Shows one of the program's own windows modally and answers its ModalResult.
  virtual int showModal(QDialog& dialog) = 0;
};

DialogService& dialogs();
// Installs a service (the desktop one is installed when none was).
void setDialogService(std::unique_ptr<DialogService> service);

// The desktop's service: real Qt dialogs.
std::unique_ptr<DialogService> makeDesktopDialogService();

// A service for tests: answers from queues and records everything shown.
class ScriptedDialogs : public DialogService {
 public:
  struct Shown {
    std::string kind;     // "message", "input", "open", "save", "color", "directory", "modal"
    MsgType type = MsgType::Custom;
    std::string text;     // message text, prompt, or the window's class name
    unsigned buttons = 0;
    std::string caption;  // for a box, the caption the desktop would show
    int helpContext = 0;
    std::string value;    // the text an input box started with
    FileDialogRequest file;  // what an open or save dialog was asked
  };

  // Answers in the order they are asked; when a queue is empty, a box answers with its first
  // button (in the order OK, Yes, ...), an input or a file dialog is cancelled, a modal window
  // closes with Cancel after its scripted handler, if any, ran. File and folder answers are
  // paths as the program holds them (the file system's bytes).
  std::deque<int> messageAnswers;
  std::deque<std::pair<bool, std::string>> inputAnswers;
  std::deque<std::pair<bool, std::string>> fileAnswers;
  // Queues a file or folder answer as the desktop's dialog gives it, taken through the same
  // conversion as the desktop service's.
  void answerFile(const QString& chosen);
  std::deque<std::pair<bool, std::uint32_t>> colorAnswers;
  // Per window class name (QObject::metaObject()->className()), what happens when it is shown
  // modally: the handler may change its controls and answers the result.
  std::map<std::string, std::function<int(QDialog&)>> modalHandlers;

  std::vector<Shown> shown;
  // Called for every window shown, after it was recorded.
  std::function<void(const Shown&)> onShown;

  // Texts of the boxes shown so far.
  std::vector<std::string> messages() const;

  int messageDlg(const std::string& text, MsgType type, unsigned buttons, int helpContext,
                 const std::string& caption) override;
  bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  bool openFile(const FileDialogRequest& req, std::string& chosen) override;
  bool saveFile(const FileDialogRequest& req, std::string& chosen) override;
  bool chooseColor(std::uint32_t& colour) override;
  bool chooseDirectory(const std::string& title, std::string& dir) override;
  int showModal(QDialog& dialog) override;

 private:
  void record(Shown s);
};

// Installs a fresh scripted service and answers it (owned by the service registry).
ScriptedDialogs& installScriptedDialogs();

// For tests that start the real program: a scripted service with its default answers that
// appends one line per window shown ("kind<TAB>text") to the file.
void installDialogLog(const std::string& file);

}  // namespace plat
