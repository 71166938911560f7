// The main window's mail commands: the move message to the opponent, an empty message, the game
// reports for the tournament officials and the OQMA event entry. Each fills the message editor
// and shows it.
#include <QCheckBox>
#include <QLineEdit>
#include <cstdio>

#include "application.h"
#include "dialogs.h"
#include "editordialog.h"
#include "errors.h"
#include "files.h"
#include "form2.h"
#include "gamefile.h"
#include "movemessage.h"
#include "profile.h"
#include "qtext.h"
#include "settings.h"
#include "utilities.h"
#include "windows.h"

namespace game {

using plat::fromQt;
using plat::toQt;

namespace {

// The address of OQMA's entry desk: a key of the settings file, empty when it is not there.
constexpr const char* EntryDeskAddressKey = "OQMA Entry Desk Address";

// Returns void so that a handler, itself void, can report and leave in one statement: return
// errorBox(...).
void errorBox(const char* text) { plat::dialogs().messageDlg(text, plat::MsgType::Error, plat::mbOK); }

// Throws when the dialog is missing, so callers can use the reference without a test of their own.
maildesk::TEditorDialog& editor() {
  maildesk::TEditorDialog* e = windows().EditorDialog;
  if (!e) throw plat::Exception("The message editor is not available");
  return *e;
}

}  // namespace

// The game:: prefix is needed, since the plain name would find this member and not the free
// function. The addresses come from the edit fields. Callers must tell two special results apart:
// "?" when the user's own address matches neither player, and an empty string when the opponent's
// address is blank.
std::string TForm2::OpponentAddress() const {
  return game::OpponentAddress(settings().EmailAddress, fromQt(EditWhiteAddress->text()), fromQt(EditBlackAddress->text()));
}

// Unlike the address, the name comes from the record, so GetData has to run first for newly typed
// names to count.
std::string TForm2::OpponentName() const { return game::OpponentName(settings().EmailAddress, CurrentGame()); }

void TForm2::MailEditorButtonClick() {
  // The checks below read the record, so the form is copied into it first.
  GetData();
  if (CurrentGame().White.empty()) return errorBox(msgtext::FillWhite);
  if (CurrentGame().Black.empty()) return errorBox(msgtext::FillBlack);
  const std::string address = OpponentAddress();
  if (address == "?") return errorBox(msgtext::NoOpponentMatch);
  if (address.empty()) return errorBox(msgtext::NoOpponentAddress);
  // Fetched before the question about saving, so a missing editor ends the command before anything
  // is written.
  maildesk::TEditorDialog& ed = editor();

  if (Modified && plat::dialogs().messageDlg(msgtext::GameChanged, plat::MsgType::Confirmation, plat::mbYes | plat::mbNo) ==
                      plat::mrYes)
    saveGame();
  // A save that was declined, cancelled or failed leaves the game marked changed.
  if (EditSendVLDfile->isChecked() && Modified)
    plat::dialogs().messageDlg(msgtext::AttachedNotSaved, plat::MsgType::Warning, plat::mbOK);

  const TGameRecord& g = CurrentGame();
  // The text board must be brought up to the current position before MoveMessageBody reads it.
  UpdateAsciiBoard();
  // All the mail commands share one editor dialog, so each clears it before filling in its own
  // fields.
  ed.ClearFields();
  ed.SetBodyLines(MoveMessageBody(g, AsciiBoard));
  ed.EditRecipient->setText(toQt(CommasToBlanks(OpponentName())));
  ed.EditAddress->setText(toQt(address));
  ed.EditSubject->setText(toQt(MoveMessageSubject(fromQt(EditEvent->text()), fromQt(EditRound->text()), g)));
  ed.EditSignature->setChecked(g.SendSignature != 0);
  // The attachment is the file on disk, not the record in memory, so unsaved moves are not in it.
  // That is why the player is warned above.
  if (EditSendVLDfile->isChecked()) ed.AddAttachment((dirs().GamesDir / fileNamePart(CurrentGameName)).string());
  plat::dialogs().showModal(ed);
  // Hints are pointed back at this window once the modal editor has closed; the other mail
  // commands end their showing in the same way.
  plat::app().OnHint = [this] { DisplayHint(); };
}

void TForm2::MessageEditor1Click() {
  maildesk::TEditorDialog& ed = editor();
  ed.ClearFields();
  ed.EditRecipient->setText("?");
  ed.EditAddress->clear();
  ed.EditSubject->clear();
  plat::dialogs().showModal(ed);
  plat::app().OnHint = [this] { DisplayHint(); };
}

void TForm2::SendRecordForm1Click() { sendGameReport(true); }
void TForm2::SendReport1Click() { sendGameReport(false); }

// Builds the report lines, writes them to a temporary file and reads that back as the message
// body. The flag selects the kind of report, where the players' names come from, the recipient
// fields and the final reminder.
void TForm2::sendGameReport(bool oqma) {
  GetData();
  const TGameRecord& g = CurrentGame();
  const std::string opponent = OpponentAddress();
  if (opponent == "?") return errorBox(msgtext::OpponentUndefined);
  // "*" is the PGN mark for a game still in progress, which has no result to report.
  if (g.Result == "*") return errorBox(msgtext::SetValidResult);
  if (CurrentGameName.empty()) return errorBox(msgtext::SaveGameFirst);
  maildesk::TEditorDialog& ed = editor();

  const fs::path file = dirs().ProgramDir / "game.tmp";
  // The OQMA report takes the names from the record, the other one straight from the edit fields.
  const TextLines lines =
      oqma ? GameReportLines(ReportKind::OQMA, g, opponent, g.White.view(), g.Black.view())
           : GameReportLines(ReportKind::UVRB, g, opponent, fromQt(EditWhite->text()), fromQt(EditBlack->text()));
  // Binary mode keeps the line ends exactly as JoinLines made them.
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return errorBox(msgtext::ErrorCreatingTemp);
  const std::string text = JoinLines(lines);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The file is closed before a write error is raised, so the handle is not leaked. The result of
  // closing counts as well, because buffered text may reach the disk only then.
  const bool closed = std::fclose(f) == 0;
  if (!written) throw plat::FileError("Disk write error: " + file.string());
  if (!closed) return errorBox(msgtext::ErrorClosingTemp);

  std::string back;
  if (!plat::readFile(file, back)) throw plat::FileError("File not found: " + file.string());
  // The editor is cleared only now, so a failure with the temporary file leaves its fields
  // untouched.
  ed.ClearFields();
  ed.SetBodyLines(plat::splitLines(back));
  if (oqma) {
    ed.EditRecipient->setText("OQMA TS");
    ed.EditAddress->setText("TOURNAMENT SECRETARY address!!");
    ed.EditSubject->setText("GAME REPORT");
  } else {
    ed.EditRecipient->setText("TD or Reports manager");
    ed.EditAddress->setText("?");
    ed.EditSubject->setText(EditEvent->text() + "Game report");
  }
  if (plat::dialogs().messageDlg(msgtext::CopyToOpponent, plat::MsgType::Confirmation, plat::mbOKCancel) == plat::mrOk)
    ed.AddCarbonCopy(opponent);
  if (oqma) plat::dialogs().messageDlg(msgtext::RemindSecretary, plat::MsgType::Information, plat::mbOK);
  plat::dialogs().showModal(ed);
  plat::app().OnHint = [this] { DisplayHint(); };
  std::error_code ec;
  // The early exits above can leave this file behind. The next report does not suffer, since
  // opening with "wb" empties it.
  fs::remove(file, ec);
}

void TForm2::Entryanevent1Click() {
  const Settings& s = settings();
  if (s.MemberKey.empty()) return errorBox(msgtext::FillMemberKey);
  TOQMAentrydialog* entry = windows().OQMAentrydialog;
  if (!entry || plat::dialogs().showModal(*entry) != plat::mrOk) return;
  maildesk::TEditorDialog& ed = editor();
  ed.ClearFields();
  ed.EditRecipient->setText("OQMA");
  // Read from the settings file at each use, so an edited address takes effect without a restart.
  // A missing key leaves the field blank for the user to fill in.
  ed.EditAddress->setText(toQt(plat::ProfileFile(IniFileName).readString(ini::Section, EntryDeskAddressKey, "")));
  ed.EditSubject->clear();
  ed.SetBodyLines(EventEntryLines(s.MemberKey, s.UserFullName, s.EmailAddress, entry->chosenEvent()));
  plat::dialogs().showModal(ed);
  plat::app().OnHint = [this] { DisplayHint(); };
}

}  // namespace game
