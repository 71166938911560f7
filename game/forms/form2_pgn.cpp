// The main window's PGN commands: import from a PGN file or from the clipboard through the PGN
// picker, export of the open game to a PGN file, and the self-test of the move-conversion
// library.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <filesystem>

#include "application.h"
#include "dialogs.h"
#include "errors.h"
#include "files.h"
#include "gamefile.h"
#include "form2.h"
#include "pgnconvert.h"
#include "pgnexport.h"
#include "qtext.h"
#include "settings.h"
#include "utilities.h"
#include "windows.h"

namespace game {

using plat::fromQt;

namespace {

// The name with its extension replaced (or added when it has none).
// The name with the extension `ext`; a name that already has it in any letter case keeps its
// own spelling, so that an existing "GAMES.PGN" is the file written.
std::string withExtension(const std::string& name, const std::string& ext) {
  if (name.size() >= ext.size() && plat::sameText(std::string_view(name).substr(name.size() - ext.size()), ext))
    return name;
  return changeFileExt(name, ext);
}

bool isFile(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

}  // namespace

void TForm2::buildPGNMenu() {
  QMenu* pgn = menuBar()->addMenu("&PGN");
  addCommand(pgn, "Import1", "Import ...", nullptr, &TForm2::Import1Click);
  addCommand(pgn, "Pastefromclipboard1", "Paste from clipboard...", nullptr, &TForm2::Pastefromclipboard1Click);
  addCommand(pgn, "Export1", "Export...", "Export game to PGN file", &TForm2::Export1Click);
  MemoClipboard = plat::named(new QPlainTextEdit(this), "MemoClipboard");
  MemoClipboard->hide();
}

void TForm2::Import1Click() {
  TSelectPGN* picker = windows().SelectPGN;
  if (!picker) return;
  if (isFile(picker->PGNFileName)) {
    // The list of the last showing, as it was.
    picker->RefreshOnActivate = false;
  } else {
    plat::FileDialogRequest req;
    req.filter = "*.pgn|*.pgn";
    req.fileName = "*.pgn";
    std::string chosen;
    if (!plat::dialogs().openFile(req, chosen)) return;
    picker->PGNFileName = chosen;
    picker->RefreshOnActivate = true;
  }
  plat::dialogs().showModal(*picker);
}

void TForm2::Pastefromclipboard1Click() {
  // The clipboard's text goes through the memo into "clipbrd.pgn", as a message's text does.
  ImportTextThroughPicker(fromQt(QGuiApplication::clipboard()->text()));
}

void TForm2::Export1Click() {
  // Tags typed since the game was last copied from the form are exported too.
  GetData();
  plat::FileDialogRequest req;
  req.title = "Save game";
  req.filter = "*.pgn|*.pgn";
  req.defaultExt = "PGN";
  req.fileName = "*.pgn";
  std::string chosen;
  if (!plat::dialogs().saveFile(req, chosen)) return;
  const std::string file = withExtension(chosen, ".pgn");
  bool overwrite = false;
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && windows().OverwriteAppendDialog)
    overwrite = plat::dialogs().showModal(*windows().OverwriteAppendDialog) == plat::mrOk;
  const TGameRecord& g = CurrentGame();
  WritePGNFile(file, PGNGameText(g, LastNameFirst(fromQt(EditWhite->text())), LastNameFirst(fromQt(EditBlack->text()))),
               overwrite);
}

void TForm2::Button9Click() {
  TChessPosition position;
  ResetPGNConverter();
  PGNPly = 1;
  for (const char* token : {"e4", "e5", "d3", "Nxe4", "dxe4"}) {
    const TMoveRec m = PGNMoveToMoveRec(position, token);
    plat::dialogs().messageDlg(std::string(token) + ": from " + std::to_string(m.FromSquare) + " to " +
                                   std::to_string(m.ToSquare) + ", moved piece " + std::to_string(m.MovedPiece) +
                                   ", captured piece " + std::to_string(m.CapturedPiece),
                               plat::MsgType::Information, plat::mbOK);
    ++PGNPly;
  }
}

}  // namespace game
