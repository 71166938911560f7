/*
 * Carries every dialog request of the program to whichever service the registry holds. dialogs()
 * hands out that service and creates the desktop one on first use, so nothing has to be set up
 * before the first box. DesktopDialogs turns a request into a Qt dialog and its outcome back into
 * a ModalResult or a text. ScriptedDialogs opens nothing: it records the request, reports it
 * through onShown, and then answers from its queues or with a default. Both write an in-out
 * argument only when the answer was an acceptance, so a cancelled dialog leaves the caller's value
 * as it was.
 */
#include "dialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "application.h"
#include "form.h"
#include "qtext.h"

namespace plat {
namespace {

// The one owner of the current service. It starts out null, and dialogs() fills it.
std::unique_ptr<DialogService>& registry() {
  static std::unique_ptr<DialogService> service;
  return service;
}

// One filter of a file dialog: Qt's text for it ("Text files (*.txt)") and its patterns.
struct QtFilter {
  QString text;
  QStringList patterns;
};

// "Text files|*.txt|All files|*.*" to Qt's "Text files (*.txt)" and "All files (*.*)".
std::vector<QtFilter> qtFilters(const std::string& filter) {
  // Parts are taken in pairs, so an unpaired last part is dropped: "Text|*.txt|All" gives the
  // single filter "Text (*.txt)". An empty filter splits into one empty part and gives no filters.
  const QStringList parts = toQt(filter).split('|');
  std::vector<QtFilter> out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // Patterns are parted by ';' in a request but by blanks in Qt's text: "*.htm;*.html" becomes
    // "(*.htm *.html)".
    const QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    out.push_back({parts[i] + " (" + patterns.join(' ') + ")", patterns});
  }
  return out;
}

class DesktopDialogs : public DialogService {
 public:
  int messageDlg(const std::string& text, MsgType type, unsigned buttons, int, const std::string& caption) override {
    QMessageBox box;
    box.setWindowTitle(toQt(boxCaption(type, caption)));
    // Lines may end in CR LF or in a bare CR, as the program's texts do.
    box.setText(toQt(text).replace("\r\n", "\n").replace('\r', '\n'));
    switch (type) {
      case MsgType::Warning: box.setIcon(QMessageBox::Warning); break;
      case MsgType::Error: box.setIcon(QMessageBox::Critical); break;
      case MsgType::Information: box.setIcon(QMessageBox::Information); break;
      case MsgType::Confirmation: box.setIcon(QMessageBox::Question); break;
      case MsgType::Custom: break;
    }
    struct Map { unsigned bit; QMessageBox::StandardButton qt; int result; };
    // Read in both directions: request bits to Qt buttons before the box is shown, and the pressed
    // button to its result afterwards. A new button needs just one row here.
    static const Map map[] = {
        {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
        {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
        {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
        {mbHelp, QMessageBox::Help, mrNone},
    };
    QMessageBox::StandardButtons qb;
    for (const Map& m : map)
      if (buttons & m.bit) qb |= m.qt;
    // Without any known bit the box still gets an OK button, which then answers mrOk through the
    // same table.
    if (!qb) qb = QMessageBox::Ok;
    box.setStandardButtons(qb);
    const int pressed = box.exec();
    for (const Map& m : map)
      if (pressed == m.qt) return m.result;
    return mrCancel;
  }

  bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    bool ok = false;
    // The flag, not the text, tells OK from Cancel, since an empty text is a valid answer.
    const QString v = QInputDialog::getText(nullptr, toQt(caption), toQt(prompt), QLineEdit::Normal, toQt(value), &ok);
    if (ok) value = fromQt(v);
    return ok;
  }

  bool openFile(const FileDialogRequest& req, std::string& chosen) override {
    return runFileDialog(req, false, chosen);
  }

  bool saveFile(const FileDialogRequest& req, std::string& chosen) override {
    return runFileDialog(req, true, chosen);
  }

  bool chooseColor(std::uint32_t& colour) override {
    const QColor c = QColorDialog::getColor(toQColor(colour));
    // An invalid colour is how Qt reports a cancelled dialog; black is valid and gets through.
    if (!c.isValid()) return false;
    colour = fromQColor(c);
    return true;
  }

  bool chooseDirectory(const std::string& title, std::string& dir) override {
    const QString d = QFileDialog::getExistingDirectory(nullptr, toQt(title), pathToQt(dir));
    if (d.isEmpty()) return false;
    dir = pathFromQt(d);
    return true;
  }

  int showModal(QDialog& dialog) override { return dialog.exec(); }

 private:
  // Shared by opening and saving. `chosen` is assigned in the last step only, after acceptance and
  // a non-empty name, so every early return leaves it alone.
  static bool runFileDialog(const FileDialogRequest& req, bool save, std::string& chosen) {
    QFileDialog dialog;
    prepareFileDialog(dialog, req, save);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return false;
    chosen = pathFromQt(files.first());
    return true;
  }
};

}  // namespace

// Also used when a scripted box is recorded, so tests see the desktop's caption. Custom leaves the
// switch and takes the application's title.
std::string boxCaption(MsgType type, const std::string& caption) {
  if (!caption.empty()) return caption;
  switch (type) {
    case MsgType::Warning: return "Warning";
    case MsgType::Error: return "Error";
    case MsgType::Information: return "Information";
    case MsgType::Confirmation: return "Confirm";
    case MsgType::Custom: break;
  }
  return app().Title;
}

void prepareFileDialog(QFileDialog& dialog, const FileDialogRequest& req, bool save) {
  dialog.setWindowTitle(toQt(req.title));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile accepts a name that does not exist yet; ExistingFile refuses one.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The callers ask themselves what to do with a file that exists.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, save);
  const std::vector<QtFilter> filters = qtFilters(req.filter);
  QStringList texts;
  for (const QtFilter& f : filters) texts << f.text;
  dialog.setDirectory(req.initialDir.empty() ? QDir::currentPath() : pathToQt(req.initialDir));
  dialog.setDefaultSuffix(toQt(req.defaultExt));
  const QString proposed = pathToQt(req.fileName);
  if (proposed.contains('*') || proposed.contains('?')) {
    // A pattern such as "*.pgn" lists the files it matches, as it does typed into the name box;
    // left in the name box, it would be taken as the name of a file to save.
    auto it = std::find_if(filters.begin(), filters.end(),
                           [&](const QtFilter& f) { return f.patterns.contains(proposed); });
    // The pattern must equal one whole pattern of a filter. With "Games|*.pgn", a proposed "*.pgn"
    // selects "Games (*.pgn)"; with only "Text|*.txt" it is put in front as a filter of its own,
    // because a filter has to be in the list before it can be selected.
    if (it == filters.end()) texts.prepend(proposed);
    dialog.setNameFilters(texts);
    dialog.selectNameFilter(it == filters.end() ? proposed : it->text);
    return;
  }
  if (!texts.isEmpty()) dialog.setNameFilters(texts);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
}

// The reference holds only until the next setDialogService(), so fetch it anew for each use
// instead of keeping it.
DialogService& dialogs() {
  auto& s = registry();
  if (!s) s = makeDesktopDialogService();
  return *s;
}

// Destroys the service installed before, along with its queues and records. A null pointer is
// allowed: the next dialogs() call then makes a desktop service.
void setDialogService(std::unique_ptr<DialogService> service) { registry() = std::move(service); }

std::unique_ptr<DialogService> makeDesktopDialogService() { return std::make_unique<DesktopDialogs>(); }

ScriptedDialogs& installScriptedDialogs() {
  auto s = std::make_unique<ScriptedDialogs>();
  // Taken before the pointer is moved away; the object itself stays where it is, so the reference
  // remains good while the service is installed.
  ScriptedDialogs& ref = *s;
  setDialogService(std::move(s));
  return ref;
}

// The callback gets a reference into `shown`, which may move when another entry is added, so a
// callback that keeps the entry must copy it.
void ScriptedDialogs::record(Shown s) {
  shown.push_back(std::move(s));
  if (onShown) onShown(shown.back());
}

void installDialogLog(const std::string& file) {
  ScriptedDialogs& d = installScriptedDialogs();
  // The name is captured by copy because the callback outlives this call. Opening and closing the
  // file for each entry gets the line written out before the program goes on.
  d.onShown = [file](const ScriptedDialogs::Shown& s) {
    if (std::FILE* f = std::fopen(file.c_str(), "ab")) {
      std::fprintf(f, "%s\t%s\n", s.kind.c_str(), s.text.c_str());
      std::fclose(f);
    }
  };
}

std::vector<std::string> ScriptedDialogs::messages() const {
  std::vector<std::string> out;
  for (const Shown& s : shown)
    if (s.kind == "message") out.push_back(s.text);
  return out;
}

int ScriptedDialogs::messageDlg(const std::string& text, MsgType type, unsigned buttons, int helpContext,
                                const std::string& caption) {
  // Recording comes before the queue is looked at, so an onShown callback can still queue the
  // answer to this very box.
  record({"message", type, text, buttons, boxCaption(type, caption), helpContext, {}, {}});
  if (!messageAnswers.empty()) {
    const int a = messageAnswers.front();
    messageAnswers.pop_front();
    return a;
  }
  // Defaults by fixed precedence: mbOKCancel gives mrOk, mbYesNoCancel gives mrYes, and mbAbort |
  // mbRetry falls through to mrCancel. A queued answer is returned without checking that the box
  // has such a button.
  if (buttons & mbOK || buttons == 0) return mrOk;
  if (buttons & mbYes) return mrYes;
  if (buttons & mbNo) return mrNo;
  return mrCancel;
}

bool ScriptedDialogs::inputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  record({"input", MsgType::Custom, prompt, 0, caption, 0, value, {}});
  if (inputAnswers.empty()) return false;
  // A copy, not a reference, since the entry is removed before its text is used.
  auto [ok, v] = inputAnswers.front();
  inputAnswers.pop_front();
  if (ok) value = v;
  return ok;
}

// Queues acceptances only; a cancelled dialog is scripted by pushing a pair with false into
// fileAnswers.
void ScriptedDialogs::answerFile(const QString& chosen) { fileAnswers.push_back({true, pathFromQt(chosen)}); }

bool ScriptedDialogs::openFile(const FileDialogRequest& req, std::string& chosen) {
  record({"open", MsgType::Custom, req.filter, 0, req.title, 0, {}, req});
  if (fileAnswers.empty()) return false;
  auto [ok, v] = fileAnswers.front();
  fileAnswers.pop_front();
  if (ok) chosen = v;
  return ok;
}

// Draws on the same queue as openFile() and chooseDirectory(), so answers must be queued in the
// order the dialogs appear, whatever their kind.
bool ScriptedDialogs::saveFile(const FileDialogRequest& req, std::string& chosen) {
  record({"save", MsgType::Custom, req.filter, 0, req.title, 0, {}, req});
  if (fileAnswers.empty()) return false;
  auto [ok, v] = fileAnswers.front();
  fileAnswers.pop_front();
  if (ok) chosen = v;
  return ok;
}

bool ScriptedDialogs::chooseColor(std::uint32_t& colour) {
  // The starting colour is recorded as a decimal number: 0xFF appears as "255".
  record({"color", MsgType::Custom, std::to_string(colour), 0, {}, 0, {}, {}});
  if (colorAnswers.empty()) return false;
  auto [ok, v] = colorAnswers.front();
  colorAnswers.pop_front();
  if (ok) colour = v;
  return ok;
}

bool ScriptedDialogs::chooseDirectory(const std::string& title, std::string& dir) {
  // The record holds the starting folder as its text, taken before an answer replaces it.
  record({"directory", MsgType::Custom, dir, 0, title, 0, {}, {}});
  if (fileAnswers.empty()) return false;
  auto [ok, v] = fileAnswers.front();
  fileAnswers.pop_front();
  if (ok) dir = v;
  return ok;
}

// The dialog's own exec() is not called here, so the result comes from the handler alone. An
// exception leaving FormShow() is shown by the application through dialogs(); with this service
// installed, it is recorded as a "message" after the "modal" entry and may use up a queued message
// answer.
int ScriptedDialogs::showModal(QDialog& dialog) {
  // For a class in a namespace this is the qualified name, and a class without Q_OBJECT reports
  // its nearest base that has it; keys of modalHandlers must match that.
  const std::string name = dialog.metaObject()->className();
  record({"modal", MsgType::Custom, name, 0, fromQt(dialog.windowTitle()), 0, {}, {}});
  // The window fills itself as it would when shown, then the test plays the player's part.
  if (auto* form = qobject_cast<Form*>(&dialog)) guarded([form] { form->FormShow(); });
  auto it = modalHandlers.find(name);
  return it == modalHandlers.end() ? mrCancel : it->second(dialog);
}

}  // namespace plat
