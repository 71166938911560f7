// The main window's commands on the open game as a file, and the commands that only open
// another window, the help or the signature editor.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "application.h"
#include "desktop.h"
#include "dialogs.h"
#include "errors.h"
#include "files.h"
#include "form2.h"
#include "gamefile.h"
#include "qtext.h"
#include "settings.h"
#include "utilities.h"
#include "windows.h"

namespace game {

using plat::fromQt;
using plat::toQt;

namespace {

// A game's file name typed by the player must name a file in the games directory.
bool isPlainFileName(const std::string& name) {
  // These three names are refused first because "." and ".." name directories, and an empty name
  // would leave only the extension.
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  // Two dots in a row are refused anywhere, so "a..b" fails as well, although it holds no
  // separator.
  if (name.find("..") != std::string::npos) return false;
  // The bytes are taken as unsigned so that those of accented letters, 0x80 and above, do not turn
  // negative and fail the control character test.
  for (unsigned char c : name)
    if (c < 0x20) return false;
  return true;
}

// Whether the file exists; a name the system cannot use (too long, for one) names no file.
bool existsQuietly(const fs::path& p) {
  // With an error code passed in, exists returns false on failure instead of throwing.
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

// NotWanted stands for two cases: the game had no changes, so nothing was asked, or the player
// declined. Otherwise the result is that of saveGame.
TForm2::SaveOutcome TForm2::offerToSave() {
  if (Modified && plat::dialogs().messageDlg("Current game has changed, do you want to save it?",
                                             plat::MsgType::Warning, plat::mbYes | plat::mbNo) == plat::mrYes)
    return saveGame();
  return SaveOutcome::NotWanted;
}

// Only Failed holds the caller back. Saved, NotWanted and Cancelled all let the open game be
// replaced.
bool TForm2::offerToSaveBeforeReplacing() {
  return offerToSave() != SaveOutcome::Failed;
}

void TForm2::SaveButtonClick() { saveGame(); }

// The name "default.vld", which emptyGame sets, marks a game that has no file of its own yet, so
// it goes to saveGameAs to be named. The spelling must be the same in both places, as the
// comparison is exact.
TForm2::SaveOutcome TForm2::saveGame() {
  plat::setCurrentDir(dirs().GamesDir);
  if (CurrentGameName == "default.vld") return saveGameAs();
  return SaveToFile(fileNamePart(CurrentGameName), CurrentGame()) ? SaveOutcome::Saved : SaveOutcome::Failed;
}

void TForm2::Savefileas1Click() { saveGameAs(); }

TForm2::SaveOutcome TForm2::saveGameAs() {
  const fs::path& games = dirs().GamesDir;
  plat::setCurrentDir(games);
  // The players are read from the edit fields, not from the record, so names typed a moment ago
  // already count in the proposed file name.
  const std::string proposal =
      NewGameFileName(games, fromQt(EditWhite->text()), fromQt(EditBlack->text()));
  // Taken before CurrentGameName changes below, because the old name is still needed to find the
  // notes to copy.
  const std::string oldName = fileNamePart(CurrentGameName);
  std::string typed = proposal;
  if (!plat::dialogs().inputQuery("Save file as...", "File Name ", typed)) return SaveOutcome::Cancelled;
  if (!isPlainFileName(typed)) {
    plat::dialogs().messageDlg("Not a valid game file name: " + typed, plat::MsgType::Error, plat::mbOK);
    return SaveOutcome::Failed;
  }
  // The extension is set before the test for an existing file, so the name tested is the name
  // written: "smith" is looked up, and saved, as "smith.VLD".
  const std::string name = changeFileExt(typed, ".VLD");
  if (existsQuietly(games / name) &&
      plat::dialogs().messageDlg("File already exist, overwrite?", plat::MsgType::Confirmation, plat::mbOKCancel, 1) !=
          plat::mrOk)
    return SaveOutcome::Cancelled;
  // The game takes its new name only once it is written under it; a failed save keeps the old
  // name, title and change mark, and no notes are moved for a game that was never written.
  if (!SaveToFile(name, CurrentGame())) return SaveOutcome::Failed;
  CurrentGameName = name;
  setWindowTitle(QString("Veldan ") + VersionText + " " + toQt(fileNamePart(CurrentGameName)));
  const std::string newNotes = changeFileExt(name, ".txt");
  const std::string oldNotes = changeFileExt(oldName, ".txt");
  // Notes share the game's base name. When a game is saved again under its own name, in whatever
  // letter case, both names mean the same notes, and the removal below would delete them before
  // they could be copied.
  if (!plat::sameText(newNotes, oldNotes)) {
    try {
      std::error_code ec;
      // Notes left by an overwritten game go away even when this game has none to copy; otherwise
      // they would pass for this game's notes.
      fs::remove(games / newNotes, ec);
      if (existsQuietly(games / oldNotes)) FileCopy(games / oldNotes, games / newNotes);
    } catch (const plat::FileError& e) {
      plat::app().ShowException(e);  // the game is saved; only its notes did not follow it
    }
  }
  return SaveOutcome::Saved;
}

// Resets the record and the name only. The board and the edit fields still show the former game
// until the caller runs Actualizatablero and Setdata, as both callers do. A new game gets the
// result "*", a deleted one an empty result.
void TForm2::emptyGame(const char* result) {
  TGameRecord& g = CurrentGame();
  g = TGameRecord{};
  g.FEN = InitialFEN;
  g.WhiteAtBottom = 1;
  g.Result = result;
  CurrentGameName = "default.vld";
}

void TForm2::NewGame1Click() {
  if (!offerToSaveBeforeReplacing()) return;
  emptyGame("*");
  Actualizatablero();
  Setdata();
}

void TForm2::FindGame1Click() {
  if (!offerToSaveBeforeReplacing()) return;
  TSelectDialog& list = *windows().SelectDialog;
  // The list can be closed with OK while it holds no files, so FilesFound is tested before a
  // selection is asked for.
  if (plat::dialogs().showModal(list) != plat::mrOk || list.FilesFound == 0) return;
  const std::string name = list.selectedFileName();
  if (name.empty()) return;
  plat::setCurrentDir(dirs().GamesDir);
  // On a failed load the name, the board and the change mark stay as they were.
  if (!LoadFromFile(name, CurrentGame())) return;
  CurrentGameName = name;
  Actualizatablero();
  Setdata();
  // Cleared after the form is refilled, so the game counts as unchanged whatever the refill did to
  // the mark.
  Modified = false;
}

void TForm2::DeleteGame1Click() {
  if (plat::dialogs().messageDlg("Do you want to erase this game?", plat::MsgType::Warning, plat::mbYes | plat::mbNo) !=
      plat::mrYes)
    return;
  const fs::path& games = dirs().GamesDir;
  plat::setCurrentDir(games);
  const std::string name = fileNamePart(CurrentGameName);
  std::error_code ec;
  // Errors are ignored here and for the notes, so a game that was never saved, or has no notes, is
  // cleared in the same way.
  fs::remove(games / name, ec);
  fs::remove(games / changeFileExt(name, ".txt"), ec);
  emptyGame("");
  Actualizatablero();
  Setdata();
  Modified = false;
}

// Drops unsaved changes by reading the game's file again; an unchanged game is not reread. The
// board's "<" button is called SpeedButton3 too, but buildBoard connects it to BackButtonClick,
// not to this method.
void TForm2::SpeedButton3Click() {
  plat::setCurrentDir(dirs().GamesDir);
  if (!Modified) return;
  if (!LoadFromFile(fileNamePart(CurrentGameName), CurrentGame())) return;
  Actualizatablero();
  Setdata();
  Modified = false;
}

void TForm2::ButtonNotesClick() {
  const fs::path& games = dirs().GamesDir;
  plat::setCurrentDir(games);
  const std::string notesName = changeFileExt(fileNamePart(CurrentGameName), ".txt");
  const fs::path notes = games / notesName;
  // The file is created empty at the first opening, so that reading it below succeeds instead of
  // reporting an error. It stays there even if the dialog is cancelled.
  if (!fs::exists(notes)) plat::replaceFile(notes, "");
  TNotesDialog& dlg = *windows().NotesDialog;
  std::string text;
  if (plat::readFile(notes, text)) {
    dlg.Memo->setPlainText(toQt(text).replace("\r\n", "\n"));
  } else {
    dlg.Memo->clear();
    plat::dialogs().messageDlg("Cannot load the text file " + notesName, plat::MsgType::Error, plat::mbOK);
  }
  if (plat::dialogs().showModal(dlg) != plat::mrOk) return;
  // Lines of text end in CR LF, as the notes were always kept.
  std::string lines = fromQt(plat::plainText(*dlg.Memo->document()));
  std::string out;
  // Carriage returns already in the text are dropped and one is put before each line feed. Thus
  // "a\r\nb" and "a\nb" both give "a\r\nb", and no return is doubled.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\r') continue;
    if (lines[i] == '\n') out += "\r\n";
    else out += lines[i];
  }
  // Ends the last line too: "abc" becomes "abc\r\n", while empty notes stay empty. The size is
  // tested first because size() - 2 would wrap around for a single character.
  if (!out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)) out += "\r\n";
  plat::replaceFile(notes, out);
}

void TForm2::Config1Click() { plat::dialogs().showModal(*windows().ConfigDialog); }

void TForm2::About1Click() { plat::dialogs().showModal(*windows().AboutBox); }

void TForm2::DOCfile1Click() { plat::app().HelpContext(0); }

void TForm2::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1) {
    plat::guarded([this] { FormKeyDown(112); });
    return;
  }
  // Other keys must go on to the base class, or the window would swallow them.
  QMainWindow::keyPressEvent(e);
}

void TForm2::FormKeyDown(int key) {
  if (key == 112) plat::app().HelpContext(1);  // F1
}

void TForm2::Mailing1Click() {
  plat::dialogs().messageDlg("Coming soon.....", plat::MsgType::Information, plat::mbOK);
}

void TForm2::Editsignature1Click() { plat::openInEditor(settings().SignatureEditor, settings().SignatureFile); }

}  // namespace game
