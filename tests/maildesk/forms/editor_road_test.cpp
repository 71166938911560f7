// The road of one move: played on the board, put into a message by the main window, queued from
// the editor, sent by the SMTP client from the queued file to a real SMTP server that delivers
// into the Maildir of a real POP3 server, and fetched back by the POP3 client.
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QToolButton>

#include "editordialog.h"
#include "gamefile.h"
#include "mailservers.h"
#include "mailstore.h"
#include "msmsg.h"
#include "mspop3.h"
#include "mssmtp.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;


class EditorRoadTest : public StartedProgramTest {
 protected:
  void drag(const char* from, const char* to) { dragPiece(*form()->ChessDiagram2D1, from, to); }
};

TEST_F(EditorRoadTest, AMoveTravelsToTheOpponentsMailbox) {
  const std::string missing = mailservers::serversMissing();
  ASSERT_EQ(missing, "");
  mailservers::Pop3Server pop(std::vector<mailservers::User>{{"carl", "secret"}});
  mailservers::SmtpServer smtp(mailservers::SmtpServer::Mode::Deliver, pop.mailRoot());
  maildesk::OpenMailIndex(game::dirs().MailboxDir);

  // Anna has White against Carl; the game file travels with the move.
  game::settings().UserFullName = "Anna Berg";
  game::settings().EmailAddress = "anna@x.org";
  game::TGameRecord g = game::defaultGame();
  g.WhiteAtBottom = 1;
  g.Event = "Club";
  g.Round = "1";
  g.White = "Anna Berg";
  g.WhiteAddress = "anna@x.org";
  g.Black = "Carl Dahl";
  g.BlackAddress = "carl@example.org";
  g.SendGameAttached = 1;
  game::CurrentGame() = g;
  form()->Actualizatablero();
  form()->Setdata();
  form()->Modified = false;
  drag("e2", "e4");
  ASSERT_EQ(game::CurrentGame().LastPly, 1);

  // The message editor: the game is saved on the way (Save as "road"), and the move queued.
  dialogs->messageAnswers = {plat::mrYes};
  dialogs->inputAnswers = {{true, "road"}};
  dialogs->modalHandlers["maildesk::TEditorDialog"] = [](QDialog& d) {
    static_cast<maildesk::TEditorDialog&>(d).QueueButtonClick();
    return d.result();
  };
  form()->SpeedButton7->click();
  ASSERT_EQ(dialogs->messages(), std::vector<std::string>{"Game has changed, do you want to save it?"});
  const std::string gameBytes = readText(game::dirs().GamesDir / "road.VLD");
  ASSERT_EQ(gameBytes.size(), game::TGameRecord::Size);
  const std::vector<std::string> queued = maildesk::MessageFiles(game::dirs().MailboxDir);
  ASSERT_EQ(queued.size(), 1u);

  // Sent from the queued file.
  mail::TmsMessage out;
  mail::LoadMessageFromFile((game::dirs().MailboxDir / queued[0]).string(), out);
  mail::TmsSMTP client;
  client.Server = smtp.address();
  client.MailMessage = &out;
  client.Connect();
  client.Send();
  client.Disconnect();

  // Fetched by the opponent.
  mail::TmsRemotePOP reader;
  reader.Server = pop.address();
  reader.UserName = "carl";
  reader.Password = "secret";
  reader.UpdateInfo();
  ASSERT_EQ(reader.RemoteInfo.Count(), 1);
  reader.RemoteInfo.GetItem(0).SetRetrieve(true);
  std::string fetched;
  reader.OnUserMessageSave = [&](void*, int, std::string& bytes) { fetched = bytes; };
  reader.TransferData();
  ASSERT_FALSE(fetched.empty());
  mail::TmsMessage in;
  mail::DecodeMessage(fetched, in);
  EXPECT_EQ(in.Subject, "Club (1). Move : 1.e4");
  EXPECT_EQ(in.Sender.Address, "anna@x.org");
  ASSERT_GE(in.Body.size(), 3u);
  EXPECT_EQ(in.Body[0], "Anna Berg - Carl Dahl");
  EXPECT_EQ(in.Body[2], "1.e4 *");
  ASSERT_EQ(in.Attachments.Count(), 1);
  EXPECT_EQ(mail::ShortFileName(in.Attachments.GetItem(0).FileName), "road.VLD");
  EXPECT_TRUE(in.Attachments.GetItem(0).Data == gameBytes) << "the game file arrived changed";
}

}  // namespace
