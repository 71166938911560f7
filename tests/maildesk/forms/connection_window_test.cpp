// The connection window without servers: its idle and busy states, the server list's item text,
// the main window's Send/Retrieve command, and the delete box's way into the settings file.
#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QAction>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "connectiondialog.h"
#include "saveattachmentdialog.h"
#include "testsupport.h"

namespace {

using maildesk::TConnectionDialog;
using testsupport::StartedProgramTest;
using testsupport::writeText;

// The seven buttons that start or prepare work on the server. The tests loop over them to check a
// busy or idle window. The close button is not among them, because it has to stay usable while a
// transfer runs.
std::vector<QPushButton*> transferButtons(TConnectionDialog& w) {
  return {w.SendButton, w.Retrievebutton, w.RetrieveAllButton, w.DeleteButton, w.DeleteAllButton, w.MarkAllButton,
          w.UpdateButton};
}

TEST(ConnectionWindow, IdleGreenAndSteadyBusyRedAndBlinkingWithCloseLeft) {
  TConnectionDialog w;
  EXPECT_EQ(w.led->Color(), controls::TLEDColorType::Green);
  EXPECT_EQ(w.led->State(), controls::TLEDState::LEDOn);
  EXPECT_FALSE(w.led->Blinking());
  EXPECT_EQ(w.led->BlinkInterval(), 250);
  EXPECT_TRUE(w.CloseButton->isDefault());

  // Called directly, so the busy look can be checked without a server or a running transfer.
  w.DisableControls();
  EXPECT_EQ(w.led->Color(), controls::TLEDColorType::Red);
  EXPECT_TRUE(w.led->Blinking());
  for (QPushButton* b : transferButtons(w)) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  // Busy must not lock the player out: closing the window, the delete box and selecting rows in
  // the list all stay possible.
  EXPECT_TRUE(w.CloseButton->isEnabled());
  EXPECT_TRUE(w.EditDelete->isEnabled());
  EXPECT_TRUE(w.Listbox->isEnabled());

  w.EnableControls();
  EXPECT_EQ(w.led->Color(), controls::TLEDColorType::Green);
  EXPECT_FALSE(w.led->Blinking());
  for (QPushButton* b : transferButtons(w)) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

TEST(ConnectionWindow, ServerListIsDrawnAsTheOtherMailListsAre) {
  TConnectionDialog w;
  const controls::TILB& list = *w.Listbox;
  EXPECT_EQ(list.Indent(), controls::TEnumType::iline);
  EXPECT_EQ(list.PosIndent(), 168);
  EXPECT_TRUE(list.DrawLines);
  EXPECT_EQ(list.DrawLineColor, QColor(192, 192, 192));
  EXPECT_EQ(list.ItemHeight(), 16);
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::MultiSelection);
  // The body and the header in the sans-serif face of the viewer's and the address book's lists.
  EXPECT_EQ(list.font().family(), "MS Sans Serif");
  // QFont reports a pixel size only when the font was set in pixels; a font set in points would
  // give -1 here.
  EXPECT_EQ(list.font().pixelSize(), 11);
  EXPECT_FALSE(list.font().bold());
  EXPECT_EQ(list.FontHeader().family(), "MS Sans Serif");
  EXPECT_EQ(list.FontHeader().pixelSize(), 11);
  EXPECT_TRUE(list.FontHeader().bold());
  EXPECT_TRUE(list.FontHeader().italic());
  EXPECT_EQ(list.FontHeaderColor(), QColor(0, 0, 128));
}

// Retrieve is called with a row on screen but no server list behind it. However early the run
// ends, it has to leave the led green and steady and the buttons enabled, or the window would look
// busy for good.
TEST(ConnectionWindow, ATransferWithNothingToDoLeavesTheWindowIdle) {
  TConnectionDialog w;
  w.Listbox->addItem("Ann|  Subject: x\\  Size: 1 bytes");  // shown, but the server list was cleared
  w.Listbox->item(0)->setSelected(true);
  w.Retrieve();
  EXPECT_EQ(w.led->Color(), controls::TLEDColorType::Green);
  EXPECT_FALSE(w.led->Blinking());
  for (QPushButton* b : transferButtons(w)) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

TEST(ConnectionWindow, NothingSelectedIsSaidInTheLog) {
  TConnectionDialog w;
  w.RetrievebuttonClick();
  w.RetrieveAllButtonClick();
  w.DeleteButtonClick();
  w.DeleteAllButtonClick();
  // The whole log is compared, so each of the four clicks must add exactly one line, in click
  // order. With an empty list, the two plain buttons complain about the selection and the two
  // "all" buttons about the list.
  EXPECT_EQ(w.LogLines(), (std::vector<std::string>{"You must select messages to retrieve", "Message list is empty, try update it",
                                                    "You must select messages to delete", "Message list is empty, try update it"}));
}

TEST(ConnectionWindow, LogKeepsEmptyLinesAndBytes) {
  TConnectionDialog w;
  w.Log("");
  w.Log("** SENDING");
  w.Log("");
  // A single Windows-1252 byte. LogLines gives it back unchanged, while the memo shows it decoded
  // as é.
  w.Log("caf\xE9");
  EXPECT_EQ(w.LogLines(), (std::vector<std::string>{"", "** SENDING", "", "caf\xE9"}));
  // Four entries make three line breaks; the leading one comes from the empty first entry.
  EXPECT_EQ(w.Memo->toPlainText(), QString::fromUtf8("\n** SENDING\n\ncafé"));
  w.ClearLog();
  EXPECT_TRUE(w.LogLines().empty());
  EXPECT_TRUE(w.Memo->toPlainText().isEmpty());
}

TEST(ConnectionWindow, ServerItemTextFromTheHeaderLines) {
  struct Case {
    std::vector<std::string> headers;
    std::int32_t size;
    std::string text;
  };
  // The blank after a header's colon is kept. "Subject: Game 3" yields " Game 3", and after the
  // fixed "Subject: " of the item text that makes two blanks.
  const Case cases[] = {
      {{"From: Ann Lee", "Subject: Game 3"}, 2300, " Ann Lee|  Subject:  Game 3\\  Size: 2300 bytes"},
      // Any line holding the tag counts, the last one wins, everything after the first colon.
      {{"Resent-From: x", "From: y"}, 1, " y|  Subject: \\  Size: 1 bytes"},
      {{"From: y", "Resent-From: x"}, 1, " x|  Subject: \\  Size: 1 bytes"},
      {{"X-Note: Subject: s: t"}, 0, "|  Subject:  Subject: s: t\\  Size: 0 bytes"},
      // Case counts; no match leaves both empty.
      {{"from: nobody", "SUBJECT: none", ""}, 42, "|  Subject: \\  Size: 42 bytes"},
      {{}, 0, "|  Subject: \\  Size: 0 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(TConnectionDialog::ServerItemText(c.headers, c.size), c.text);
}

// The window's own modal loop with `act` run inside it. A loop that `act` leaves open is ended
// after a while, and the test fails.
int execWith(QDialog& d, const std::function<void()>& act) {
  // A zero timer fires only once an event loop runs, so `act` meets the dialog already inside
  // exec(). Calling it before exec() would close a dialog that is not open yet, and exec() would
  // then wait.
  QTimer::singleShot(0, &d, act);
  bool stayedOpen = false;
  // A local timer, destroyed on return, so it cannot end a later run of the same dialog.
  QTimer fallback;
  fallback.setSingleShot(true);
  QObject::connect(&fallback, &QTimer::timeout, &d, [&] {
    stayedOpen = true;
    d.done(-1);
  });
  fallback.start(30000);
  const int result = d.exec();
  EXPECT_FALSE(stayedOpen) << "the window stayed open";
  return result;
}

TEST(SaveAttachmentWindow, ButtonsAnswerOneAndTwo) {
  maildesk::TSaveAttachmentDialog d;
  EXPECT_EQ(d.windowTitle(), "Choose option");
  EXPECT_TRUE(d.Button1->isDefault());
  EXPECT_EQ(execWith(d, [&] { d.Button1->click(); }), 1);
  EXPECT_EQ(execWith(d, [&] { d.Button2->click(); }), 2);
  // Only the first button's answer is ruled out; the exact result of closing without a button is
  // left open.
  EXPECT_NE(execWith(d, [&] { d.reject(); }), 1);  // closed without a button
}

using SendRetrieveCommand = StartedProgramTest;

TEST_F(SendRetrieveCommand, MenuAndSpeedButtonShowTheWindowWithItsAutomaticRun) {
  game::TForm2* f = form();
  TConnectionDialog* w = game::windows().ConnectionDialog;
  ASSERT_NE(w, nullptr);
  auto* menu = f->findChild<QAction*>("Sendqueuedmail1");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text(), "Send / Retrieve &mail...");
  ASSERT_NE(f->SendRetrieveButton, nullptr);
  EXPECT_EQ(f->SendRetrieveButton->text(), "&Send/Retrieve");
  EXPECT_EQ(f->SendRetrieveButton->toolTip(), "Connect with your mail servers");

  int shown = 0;
  // Stands in for the window's modal loop, found by the dialog's class name, and counts how often
  // the window is shown.
  dialogs->modalHandlers["maildesk::TConnectionDialog"] = [&](QDialog&) {
    ++shown;
    EXPECT_FALSE(w->AutoRun) << "activation takes the flag";
    return int(plat::mrOk);
  };
  // Planted so that the clearing can be seen. The check below looks for this one line instead of
  // an empty log, since the automatic run may write lines of its own.
  w->Log("left from last time");
  menu->trigger();
  EXPECT_EQ(shown, 1);
  // The automatic run empties the log before it starts.
  const auto& log = w->LogLines();
  EXPECT_EQ(std::find(log.begin(), log.end(), "left from last time"), log.end());
  f->SendRetrieveButton->click();
  EXPECT_EQ(shown, 2);
}

TEST_F(SendRetrieveCommand, ShutDownStoresTheDeleteBoxAsItIsNow) {
  TConnectionDialog* w = game::windows().ConnectionDialog;
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->EditDelete->isChecked());  // from the setting read at start
  w->EditDelete->setChecked(true);
  form()->ExitProgram();
  // The default is empty, so a key that was never written fails the test.
  EXPECT_EQ(plat::ProfileFile(ini()).readString("Setup", "Delete_messages_after_retrieving", ""), "YES");
}

// Based on ProgramTest because the settings file has to be prepared before the program starts; the
// test calls start() itself.
class DeleteBoxAtStart : public testsupport::ProgramTest {};

// Two program runs over one settings file: the first reads YES, unticks the box and stores it on
// exit, and the second must read the box as unticked.
TEST_F(DeleteBoxAtStart, UntickedBoxReadsNoAtTheNextStart) {
  std::string text = game::settingsTemplate();
  writeText(ini(), text);
  plat::ProfileFile(ini()).writeString("Setup", "Delete_messages_after_retrieving", "YES");
  start();
  TConnectionDialog* w = game::windows().ConnectionDialog;
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->EditDelete->isChecked());
  w->EditDelete->setChecked(false);
  form()->ExitProgram();
  game::endProgram();
  // Back to defaults, so that the second start takes its value from the file and not from what the
  // first run left in memory.
  game::settings() = game::Settings{};
  plat::app().Run();  // the way out taken is spent, as after the loop
  start();
  // The window is fetched anew, since `w` belongs to the program that has ended.
  EXPECT_FALSE(game::windows().ConnectionDialog->EditDelete->isChecked());
}

}  // namespace
