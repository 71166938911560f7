// A picture of the connection window after a retrieval, for a person to look at: written only
// when VELDAN_SCREENSHOTS names a folder
// (VELDAN_SCREENSHOTS=/tmp xvfb-run maildesk_form_tests --gtest_filter='ConnectionScreenshot.*').
#include <QApplication>

#include "connection_support.h"

namespace {

using namespace connsupport;

// The picture needs a full program start, because the window takes its servers and folders from
// the settings. The check for the folder comes first, so an ordinary test run starts no server
// here.
TEST(ConnectionScreenshot, AfterARetrieval) {
  const char* out = std::getenv("VELDAN_SCREENSHOTS");
  if (!out || !*out) GTEST_SKIP() << "VELDAN_SCREENSHOTS is not set";
  mailservers::Pop3Server pop;
  pop.deliver("alice", rawMessage("Ann Lee", "alice@example.org", "ICCF Email Cup (3). Move : 12. Nf3",
                                  "12. Nf3", {{"cup3.vld", "GAME"}}));
  pop.deliver("alice", rawMessage("Bob Roe", "alice@example.org", "Re: our game", "Thanks, see you."));
  pop.deliver("alice", rawMessage("Carla Diaz", "alice@example.org", "UVRB round 2 pairings", "Round 2 starts."));
  testsupport::TempDir dir;
  testsupport::writeText(dir.path / "veldan.ini", game::settingsTemplate());
  plat::ScriptedDialogs& d = plat::installScriptedDialogs();
  d.modalHandlers["maildesk::TSaveAttachmentDialog"] = [](QDialog&) { return 1; };
  game::programStart() = game::ProgramStart{dir.path / "veldan", {}};
  int code = 0;
  ASSERT_TRUE(game::startProgram(code));
  openIndexOf(game::dirs().MailboxDir);
  game::Settings& s = game::settings();
  s.POP3Server = pop.address();
  s.POP3User = "alice";
  s.POP3Password = "secret";
  // Nothing is queued, so the run never connects to this port; it only has to be an address that
  // reaches no real mail server.
  s.SMTPServer = "127.0.0.1:" + std::to_string(mailservers::refusedPort());
  maildesk::TConnectionDialog* w = game::windows().ConnectionDialog;
  ASSERT_NE(w, nullptr);
  w->UpdateServerName();
  w->show();
  // FormActivate starts the run only with AutoRun set, and the list is filled when it returns, so
  // row 0 can be selected at once. The retrieval lists the server again; row 1 exists afterwards
  // whether or not the first message was deleted there.
  w->AutoRun = true;
  w->FormActivate();
  w->Listbox->item(0)->setSelected(true);
  w->RetrievebuttonClick();
  w->Listbox->item(1)->setSelected(true);
  QApplication::processEvents();
  EXPECT_TRUE(w->grab().save(QString::fromStdString((fs::path(out) / "connection-window.png").string())));
  game::endProgram();
}

}  // namespace
