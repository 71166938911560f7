// The main window's commands of the mail viewer, and the import of a message's text.
#include <QApplication>
#include <QPlainTextEdit>

#include "application.h"
#include "dialogs.h"
#include "files.h"
#include "form2.h"
#include "qtext.h"
#include "reviewmaildialog.h"
#include "selectpgn.h"
#include "settings.h"
#include "windows.h"

namespace game {

void TForm2::Reviewqueuedmail1Click() {
  if (maildesk::TReviewMailDialog* viewer = windows().ReviewMailDialog) plat::dialogs().showModal(*viewer);
}

void TForm2::Reindexmessagebase1Click() {
  maildesk::TReviewMailDialog* viewer = windows().ReviewMailDialog;
  if (!viewer) return;
  // The window comes back whatever the rebuild met.
  struct Disabled {
    TForm2* f;
    explicit Disabled(TForm2* form) : f(form) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      f->setEnabled(false);
    }
    ~Disabled() {
      f->setEnabled(true);
      QApplication::restoreOverrideCursor();
    }
  } disabled(this);
  plat::guarded([viewer] { viewer->RebuildIndex(); });
}

void TForm2::ImportTextThroughPicker(const std::string& text) {
  TSelectPGN* picker = windows().SelectPGN;
  if (!picker) return;
  MemoClipboard->setPlainText(plat::toQt(text));
  // The lines, each ending with CR LF, as the file of the clipboard import.
  std::string file;
  const QStringList lines = plat::plainText(*MemoClipboard->document()).split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    if (i == lines.size() - 1 && lines[i].isEmpty()) break;
    QString line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    file += plat::fromQt(line);
    file += "\r\n";
  }
  const std::filesystem::path path = dirs().ProgramDir / "clipbrd.pgn";
  plat::replaceFile(path, file);
  picker->PGNFileName = path.string();
  picker->RefreshOnActivate = true;
  plat::dialogs().showModal(*picker);
}

}  // namespace game
