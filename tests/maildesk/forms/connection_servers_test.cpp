// The connection window against real servers started on 127.0.0.1: dovecot for POP3 and aiosmtpd
// delivering into dovecot's maildrops for SMTP. The queue is sent, the server listed, messages
// retrieved with their attachments saved, and deleted on the server; the log is compared line
// by line.
#include <QTimer>

#include "connection_support.h"
#include "copyfile.h"
#include "fulldisk.h"
#include "reviewmaildialog.h"
#include "winsock.h"

namespace {

using namespace connsupport;
using maildesk::TConnectionDialog;

// The whole line must match, so a log line with a server name or a number has to be given
// complete.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// Only the beginning must match, which lets "Error : " count all errors in a log whatever their
// text.
int countOf(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

class ConnectionServers : public PopMailboxTest<'u', 30> {
 protected:
  void SetUp() override {
    PopMailboxTest::SetUp();
    if (HasFatalFailure()) return;
    dialogs->modalHandlers["maildesk::TConnectionDialog"] = [](QDialog&) { return int(plat::mrOk); };
  }
};

TEST_F(ConnectionServers, SendTheQueueThenListTheServer) {
  // The SMTP server delivers into the maildrops of the POP3 server, so what the first half of the
  // run sends is what the second half lists.
  mailservers::SmtpServer smtp(mailservers::SmtpServer::Mode::Deliver, pop->mailRoot());
  game::settings().SMTPServer = smtp.address();
  const fs::path first = queueMessage(box(), address, "Game 1 (1). Move : 1. e4", false);
  // The `true` asks for a copy in Sent Mail. The other two messages leave nothing behind, which is
  // why one index row remains after three have been sent.
  const fs::path second = queueMessage(box(), address, "Game 2 (1). Move : 1. d4", true,
                                       {{"game2.vld", std::string("\x01\x02game", 6)}, {"notes.txt", "some notes\r\n"}});
  const fs::path third = queueMessage(box(), address, "Game 3 (1). Move : 1. c4", false);

  form()->SendMailButtonClick();

  const std::string S = smtp.address(), P = pop->address();
  const std::vector<std::string> expected = {
      "", "** SENDING", "", "Connecting with SMTP server " + S + "...",
      "Preparing message...", "Sending message 1 of 3...",
      "Preparing message...", "Sending message 2 of 3...",
      "Preparing message...", "Sending message 3 of 3...",
      "Success", "Closing connection...", "Connection closed",
      "", "** RETRIEVING", "", "Opening connection with POP3 server " + P,
      "Retrieving information from server " + P + "....",
      "Closing connection with " + P + " ...", "Connection closed",
      "Listed 3 messages"};
  EXPECT_EQ(w->LogLines(), expected);

  // The queue is gone; the second message is kept in Sent Mail under a new name, without its
  // attachments but with their names.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(third));
  const std::vector<IndexRow> rows = indexRows();
  ASSERT_EQ(rows.size(), 1u);
  // The ending tells the folder: .003 is sent mail, .000 in the later tests is new mail. The new
  // name shows that the copy is a file of its own and not the queued file left in place.
  EXPECT_TRUE(rows[0].fileName.ends_with(".003"));
  EXPECT_NE(rows[0].fileName, second.filename().string());
  mail::TmsMessage kept;
  mail::LoadMessageFromFile((box() / rows[0].fileName).string(), kept);
  EXPECT_EQ(kept.Attachments.Count(), 0);
  ASSERT_GE(kept.Body.size(), 6u);
  // The note about the attachments comes last in the body and has six lines here, four fixed ones
  // and one for each of the two files. The size check before it keeps the start of the range
  // inside the body.
  const std::vector<std::string> tail(kept.Body.end() - 6, kept.Body.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"", "--", "This message had the following attachments:", "",
                                             "   game2.vld", "   notes.txt"}))
      << testing::PrintToString(kept.Body);

  // The server lists the three messages in order, the second with its attachments.
  ASSERT_EQ(w->Listbox->count(), 3);
  // (the writer puts blanks after the colons; the item keeps them)
  int found = 0;
  // The row is looked for among all three and compared only up to the size, so the test depends
  // neither on its position nor on the exact number of bytes.
  for (int i = 0; i < 3; ++i)
    found += w->Listbox->item(i)->text().startsWith(
        "     Pat Player <player@example.org>|  Subject:   Game 2 (1). Move : 1. d4\\  Size: ");
  EXPECT_EQ(found, 1);
  const auto files = pop->messageFiles(user);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(std::count_if(files.begin(), files.end(),
                          [](const fs::path& f) { return testsupport::readText(f).find("game2.vld") != std::string::npos; }),
            1);
  // Idle again: lamp green and steady, buttons back.
  EXPECT_EQ(w->led->Color(), controls::TLEDColorType::Green);
  EXPECT_FALSE(w->led->Blinking());
  EXPECT_TRUE(w->SendButton->isEnabled());
  EXPECT_TRUE(dialogs->messages().empty()) << testing::PrintToString(dialogs->messages());
}

TEST_F(ConnectionServers, EmptyQueueOpensNoConnection) {
  // If the window connected in spite of the empty queue, the refused port would add a connecting
  // line and an error to the four expected lines.
  game::settings().SMTPServer = "127.0.0.1:" + std::to_string(mailservers::refusedPort());
  w->ClearLog();
  w->SendButtonClick();
  EXPECT_EQ(w->LogLines(), (std::vector<std::string>{"", "** SENDING", "", "There is no mail in delivery queue"}));
}

TEST_F(ConnectionServers, RetrieveKeepsOrDeletesOnTheServerAndSavesAGameWithItsBackup) {
  // A game of the same name is already there, so the first retrieval has to make a backup before
  // it saves.
  testsupport::writeText(games() / "game.vld", "OLD GAME");
  pop->deliver(user, rawMessage("Ann Lee", address, "Game 3", "Your move.",
                                {{"game.vld", "NEW GAME"}, {"notes.txt", "a note"}}));
  int asked = 0;
  // The answer 1 saves into the games folder, 2 into the attachments folder. The question comes
  // for game.vld alone; notes.txt goes to the attachments folder unasked, so the count stays at 1.
  dialogs->modalHandlers["maildesk::TSaveAttachmentDialog"] = [&](QDialog& d) {
    auto& ask = static_cast<maildesk::TSaveAttachmentDialog&>(d);
    EXPECT_EQ(ask.LabelSender->text(), "Ann Lee");
    EXPECT_EQ(ask.LabelFileName->text(), "game.vld");
    ++asked;
    return 1;  // "Yes, save it"
  };
  const std::string P = pop->address();
  const std::string G = games().string(), A = attach().string();

  w->EditDelete->setChecked(false);
  w->UpdateButtonClick();
  ASSERT_EQ(w->Listbox->count(), 1) << testing::PrintToString(w->LogLines());
  // The size in the row is the size of the file in the maildrop, so it is read from there and not
  // written down as a number.
  EXPECT_EQ(w->Listbox->item(0)->text(), QString(" Ann Lee <sender@example.org>|  Subject:  Game 3\\  Size: ") +
                                              QString::number(fs::file_size(pop->messageFiles(user)[0])) + " bytes");
  std::size_t mark = w->LogLines().size();
  w->RetrieveAllButtonClick();
  EXPECT_EQ(asked, 1);
  // One click makes two connections: the first retrieves and saves, the second lists the server
  // again. The backup is logged before the save, because the old game has to be kept before the
  // new one takes its name.
  const std::vector<std::string> expected = {
      "", "** RETRIEVING", "", "Opening connection with POP3 server " + P,
      "Retrieving message 1",
      "Creating backup of existing file : " + (games() / "game.BAK").string(),
      "Attachment saved as : " + (games() / "game.vld").string(),
      "Attachment saved as : " + (attach() / "notes.txt").string(),
      "Retrieved message 1",
      "Closing connection with " + P + " ...", "Connection closed",
      "", "** RETRIEVING", "", "Opening connection with POP3 server " + P,
      "Retrieving information from server " + P + "....",
      "Closing connection with " + P + " ...", "Connection closed",
      "Listed 1 messages"};
  EXPECT_EQ(logSince(mark), expected);
  EXPECT_EQ(testsupport::readText(games() / "game.BAK"), "OLD GAME");
  EXPECT_EQ(testsupport::readText(games() / "game.vld"), "NEW GAME");
  EXPECT_EQ(testsupport::readText(attach() / "notes.txt"), "a note");
  // Stored at once as New mail, without its attachments, with the note of where they went.
  std::vector<IndexRow> rows = indexRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].fileName.ends_with(".000"));
  EXPECT_EQ(rows[0].from, "Ann Lee");
  EXPECT_EQ(rows[0].to, "Player");
  EXPECT_EQ(rows[0].subject, "Game 3");
  EXPECT_EQ(rows[0].hasAttachments, 0);
  mail::TmsMessage stored;
  mail::LoadMessageFromFile((box() / rows[0].fileName).string(), stored);
  EXPECT_EQ(stored.Attachments.Count(), 0);
  const std::string body = testing::PrintToString(stored.Body);
  for (const std::string& line : {std::string("---"),
                                  std::string("This message contained attachments, which have been saved as : "),
                                  "   " + (games() / "game.vld").string(), "   " + (attach() / "notes.txt").string()})
    EXPECT_NE(std::find(stored.Body.begin(), stored.Body.end(), line), stored.Body.end()) << line << "\n" << body;
  // Without the delete box the message stays on the server.
  EXPECT_EQ(pop->messageFiles(user).size(), 1u);
  ASSERT_EQ(w->Listbox->count(), 1);

  // Again with the box ticked: a second backup beside the first, and the message deleted.
  w->EditDelete->setChecked(true);
  mark = w->LogLines().size();
  w->RetrieveAllButtonClick();
  const std::vector<std::string> again = logSince(mark);
  // game.BAK is taken by the first retrieval, so the next free name is game-1.BAK, and it holds
  // what the first retrieval saved. notes.txt existed only since then, so its first backup gets
  // the plain name notes.BAK.
  EXPECT_NE(std::find(again.begin(), again.end(), "Creating backup of existing file : " + (games() / "game-1.BAK").string()),
            again.end());
  EXPECT_NE(std::find(again.begin(), again.end(), "Deleting message 1"), again.end());
  EXPECT_EQ(again.back(), "Listed 0 messages");
  EXPECT_EQ(testsupport::readText(games() / "game.BAK"), "OLD GAME");
  EXPECT_EQ(testsupport::readText(games() / "game-1.BAK"), "NEW GAME");
  EXPECT_EQ(testsupport::readText(attach() / "notes.BAK"), "a note");
  EXPECT_TRUE(pop->messageFiles(user).empty());
  // The message was retrieved twice and is stored twice; nothing compares it with the copy already
  // in the mailbox.
  EXPECT_EQ(indexRows().size(), 2u);
  EXPECT_EQ(w->Listbox->count(), 0);
  // The mail viewer refreshed its list each time and found the index in order: no box.
  EXPECT_TRUE(dialogs->messages().empty()) << testing::PrintToString(dialogs->messages());
}

}  // namespace

namespace {

using namespace connsupport;

// A name for every kind of trouble an attachment's name can bring, and files that stand in the
// way. Every attachment must land inside the attachments or the games folder, every file that
// was there must be unchanged or kept whole as a backup, and nothing else may change.
TEST_F(ConnectionServers, HostileAttachmentNamesStayInTheirFolders) {
  const std::string longName(300, 'L');
  // Several names come down to the same leaf on purpose: "D:/games/known.vld" and "known.vld" both
  // mean known.vld, and existing.txt appears twice. The attachments therefore get in each other's
  // way as well as in the way of the old files.
  const std::vector<std::string> names = {
      "../../veldan.ini", "..\\..\\veldan.ini", "/etc/passwd", "/tmp/veldan-evil.txt", "C:\\AUTOEXEC.BAT",
      "c:evil.txt", "D:/games/known.vld", "..\\mailbox\\mail.lst", "../mailbox/mail.lst", "mail.lst",
      "veldan.ini", "veldan.pwd", "CON", "NUL.txt", "aux", "COM1", "LPT1.doc", ".", "..", "", "   ",
      "tab\there.txt", "bell\x07.txt", "ctl\x01\x1f\x7f.txt", longName + ".txt", longName + ".vld",
      "existing.txt", "existing.txt", "x.BAK", "known.vld", "dir/sub/../../../../root.txt", "~/.bashrc",
      "$(touch pwned).txt", ".hidden", "att.0", "original.eml", "GAME.Vld"};
  ASSERT_GE(names.size(), 30u);
  // Each old file has a content of its own, so it can be found again later under whatever backup
  // name it was given. x.BAK and known.BAK also occupy names that a backup would otherwise take.
  testsupport::writeText(attach() / "existing.txt", "OLD EXISTING");
  testsupport::writeText(attach() / "x.BAK", "OLD BACKUP");
  testsupport::writeText(attach() / "att.0", "OLD UNNAMED");
  testsupport::writeText(games() / "known.vld", "OLD KNOWN GAME");
  testsupport::writeText(games() / "known.BAK", "OLD KNOWN BACKUP");
  const fs::path program = game::dirs().ProgramDir;
  const auto before = snapshot(program);
  // If the file were there already, the check after the retrieval could say nothing about this
  // run.
  ASSERT_FALSE(fs::exists("/tmp/veldan-evil.txt"));

  std::vector<Part> parts;
  // Each part gets a content found nowhere else, such as DATA-7-END, which lets the checks below
  // find an attachment without knowing the name it was saved under.
  for (std::size_t i = 0; i < names.size(); ++i) parts.push_back({names[i], "DATA-" + std::to_string(i) + "-END"});
  pop->deliver(user, rawMessage("Mallory", address, "Hostile", "Look at these.", parts));
  int asked = 0;
  dialogs->modalHandlers["maildesk::TSaveAttachmentDialog"] = [&](QDialog&) {
    ++asked;
    // Odd questions are answered with 1 and even ones with 2, so game files with difficult names
    // are tried in both folders.
    return asked % 2 ? 1 : 2;  // games folder, then attachments folder, by turns
  };
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  w->RetrieveAllButtonClick();
  EXPECT_GE(asked, 3);  // the game names that keep their extension

  const auto after = snapshot(program);
  EXPECT_FALSE(fs::exists("/tmp/veldan-evil.txt"));
  EXPECT_FALSE(fs::exists(program / "pwned"));
  // Nothing outside the two folders changed, but the store's own new message and index.
  for (const auto& [name, data] : before) {
    // These are the places where a change is allowed: the two folders for attachments, and the
    // index, which gains a row for the stored message.
    if (name.starts_with("attach/") || name.starts_with("games/") || name == "mailbox/mail.lst") continue;
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_EQ(after.at(name), data) << name;
  }
  for (const auto& [name, data] : after) {
    if (before.count(name)) continue;
    EXPECT_TRUE(name.starts_with("attach/") || name.starts_with("games/") ||
                (name.starts_with("mailbox/") && name.ends_with(".000")))
        << name;
    // The search starts behind the first slash. "attach/a.txt" has no second one and passes;
    // "attach/sub/a.txt" has one and fails.
    EXPECT_EQ(name.find('/', name.find('/') + 1), std::string::npos) << "no folder below: " << name;
  }
  // Every old content is still there, in its folder, whole.
  for (const auto& [name, data] : before) {
    if (!name.starts_with("attach/") && !name.starts_with("games/")) continue;
    const std::string folder = name.substr(0, name.find('/') + 1);
    bool kept = false;
    // The old content is looked for under any name in the same folder, because an attachment may
    // have taken the old name and moved the file to a backup.
    for (const auto& [n2, d2] : after) kept = kept || (n2.starts_with(folder) && d2 == data);
    EXPECT_TRUE(kept) << name << " lost its content";
  }
  // Every attachment was saved, each into a file of its own.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string data = "DATA-" + std::to_string(i) + "-END";
    int copies = 0;
    for (const auto& [n2, d2] : after) copies += d2 == data;
    // No copy would mean an attachment that was lost or overwritten by a later one; two would mean
    // that one was saved twice. The first existing.txt of the message, for example, must survive
    // the second.
    EXPECT_EQ(copies, 1) << "attachment " << i << " (" << names[i] << ")";
  }
  // Stored and deleted on the server.
  EXPECT_TRUE(pop->messageFiles(user).empty());
  ASSERT_EQ(indexRows().size(), 1u);
}

TEST_F(ConnectionServers, TwoMessagesWithUnnamedPartsKeepBoth) {
  // Neither part has a name, so the program has to make one up for each. The second message must
  // not overwrite the file of the first. The contents are sorted before the comparison because the
  // test leaves the names open.
  pop->deliver(user, rawMessage("Ann", address, "one", "first", {{"", "FIRST PART"}}));
  pop->deliver(user, rawMessage("Ann", address, "two", "second", {{"", "SECOND PART"}}));
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  w->RetrieveAllButtonClick();
  const auto files = snapshot(attach());
  std::vector<std::string> contents;
  for (const auto& [name, data] : files) contents.push_back(data);
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"FIRST PART", "SECOND PART"})) << testing::PrintToString(files);
  EXPECT_EQ(indexRows().size(), 2u);
}

}  // namespace

namespace {

using namespace connsupport;
using mailservers::ScriptedServer;


// A server that lists one message and then plays `transfer` on the next connection.
void listOne(ScriptedServer& s, const std::string& top) {
  // After the greeting each reply answers one command: two for the login, one for the count, then
  // the size and the top of message 1, and the farewell. The second connection repeats this up to
  // the top, and the caller adds what follows. `top` must end with a line end, or the closing dot
  // would not stand on a line of its own.
  s.send("+OK ready\r\n").reply("+OK\r\n").reply("+OK\r\n").reply("+OK 1 200\r\n");
  s.reply("+OK 1 200\r\n").reply("+OK\r\n" + top + ".\r\n").reply("+OK bye\r\n").acceptNext();
  s.send("+OK ready\r\n").reply("+OK\r\n").reply("+OK\r\n").reply("+OK 1 200\r\n");
  s.reply("+OK 1 200\r\n").reply("+OK\r\n" + top + ".\r\n");  // the re-read before RETR
}

TEST_F(ConnectionServers, ConnectionDroppedInTheMiddleOfRetrStoresAndDeletesNothing) {
  const std::string top = "From: Ann\r\nSubject: half\r\n\r\nfirst line\r\n";
  ScriptedServer s;
  listOne(s, top);
  // The size is answered once more, then the next command gets a message that breaks off inside a
  // line. The dot that ends a POP3 message never comes, so the client can tell that it does not
  // have all of it.
  s.reply("+OK 1 200\r\n").readLine().send("+OK\r\nFrom: Ann\r\nSubject: half\r\n\r\nfirst li").close();
  s.acceptNext().send("-ERR gone\r\n").close();  // the listing after the transfer
  s.start();
  game::settings().POP3Server = s.address();
  w->UpdateServerName();
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  ASSERT_EQ(w->Listbox->count(), 1) << testing::PrintToString(w->LogLines());
  const std::size_t mark = w->LogLines().size();
  w->RetrieveAllButtonClick();
  const auto log = logSince(mark);
  EXPECT_TRUE(contains(log, "Error during transfer, aborting... " + s.address())) << testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "Clearing remote information"));
  EXPECT_EQ(countOf(log, "Error : "), 2) << testing::PrintToString(log);  // the drop, then the failed listing
  EXPECT_TRUE(indexRows().empty());
  // The delete box is ticked, so a DELE would have followed a complete transfer. A message that
  // arrived only in part must stay on the server.
  for (const std::string& l : s.receivedLines()) EXPECT_FALSE(l.starts_with("DELE")) << l;
  EXPECT_EQ(w->led->Color(), controls::TLEDColorType::Green);
  EXPECT_TRUE(w->SendButton->isEnabled());
}

TEST_F(ConnectionServers, RenumberedMaildropNeverDeletesWhatWasNotStored) {
  std::vector<std::string> subjects;
  for (int i = 0; i < 4; ++i) {
    subjects.push_back("message " + std::to_string(i));
    pop->deliver(user, rawMessage("Ann", address, subjects.back(), "text " + std::to_string(i)));
  }
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  ASSERT_EQ(w->Listbox->count(), 4);
  // Another client takes the second message away between the listing and the retrieval.
  fs::remove(pop->messageFiles(user)[1]);
  w->RetrieveAllButtonClick();
  std::set<std::string> stored;
  for (const IndexRow& r : indexRows()) stored.insert(r.subject);
  std::set<std::string> left;
  for (const fs::path& f : pop->messageFiles(user)) {
    const std::string text = testsupport::readText(f);
    // The line end belongs to the search text, so a subject matches only as a whole and not as the
    // beginning of a longer one.
    for (const std::string& sub : subjects)
      if (text.find("Subject: " + sub + "\r\n") != std::string::npos) left.insert(sub);
  }
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    if (i == 1) continue;  // taken by the other client
    // A message may be stored, left on the server, or both; only one that is in neither place has
    // been lost.
    EXPECT_TRUE(stored.count(subjects[i]) || left.count(subjects[i])) << subjects[i] << " was lost";
  }
  EXPECT_TRUE(stored.count(subjects[0])) << "the unchanged first message is stored";
}

TEST_F(ConnectionServers, GreetingRefusedLeavesTheQueueAsItWas) {
  ScriptedServer s;
  s.send("421 too busy\r\n").close();
  s.start();
  game::settings().SMTPServer = s.address();
  // The message wants a copy in Sent Mail and has an attachment, so a successful send would change
  // both its file and the index. After the refusal both must be the same byte for byte.
  const fs::path queued = queueMessage(box(), address, "Game 9 (1). Move : 1. e4", true, {{"g.vld", "GAME"}});
  const std::string bytes = testsupport::readText(queued);
  const auto indexBefore = testsupport::readText(box() / "mail.lst");
  w->ClearLog();
  w->SendButtonClick();
  const auto& log = w->LogLines();
  EXPECT_EQ(countOf(log, "Error : 421 too busy"), 1) << testing::PrintToString(log);
  EXPECT_EQ(testsupport::readText(queued), bytes);
  EXPECT_EQ(testsupport::readText(box() / "mail.lst"), indexBefore);
  EXPECT_EQ(w->led->Color(), controls::TLEDColorType::Green);
  EXPECT_TRUE(w->SendButton->isEnabled());
}

TEST_F(ConnectionServers, RefusedAddressIsLoggedAndTheRestOfTheQueueGoes) {
  mailservers::SmtpServer smtp;
  game::settings().SMTPServer = smtp.address();
  // The blank inside the address gets it refused. It is queued first, so the good message goes out
  // only if the run continues after the error.
  const fs::path bad = queueMessage(box(), "bad address@example.org", "bad", false);
  const std::string badBytes = testsupport::readText(bad);
  const fs::path good = queueMessage(box(), address, "good", false);
  w->ClearLog();
  w->SendButtonClick();
  EXPECT_EQ(countOf(w->LogLines(), "Error : "), 1) << testing::PrintToString(w->LogLines());
  EXPECT_EQ(testsupport::readText(bad), badBytes);
  EXPECT_FALSE(fs::exists(good));
  ASSERT_EQ(smtp.envelopes().size(), 1u);
  EXPECT_EQ(smtp.envelopes()[0].rcptTos, std::vector<std::string>{address});
  const auto rows = indexRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fileName, bad.filename().string());
}

TEST_F(ConnectionServers, AnIndexThatCannotBeFlushedAfterASendNeverSendsTheMessageAgain) {
  mailservers::SmtpServer smtp;
  game::settings().SMTPServer = smtp.address();
  const fs::path queued = queueMessage(box(), address, "kept", true);
  maildesk::fileio::setFaultHook([&](maildesk::fileio::Step step, const fs::path& file) {
    return step == maildesk::fileio::Step::Sync && file.filename() == maildesk::MailIndexName ? EIO : 0;
  });
  w->ClearLog();
  w->SendButtonClick();
  maildesk::fileio::setFaultHook({});
  EXPECT_EQ(countOf(w->LogLines(), "Error : "), 1) << testing::PrintToString(w->LogLines());
  EXPECT_EQ(smtp.envelopes().size(), 1u);
  // Sent, and the failure is told; the queued file has become the Sent Mail copy.
  EXPECT_FALSE(fs::exists(queued));
  const auto rows = indexRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].fileName.ends_with(".003"));
  EXPECT_TRUE(fs::exists(box() / rows[0].fileName));
}

TEST_F(ConnectionServers, AMarkedEntryIsNotSentAgain) {
  // A run that sent a message without a copy marks its entry; when the pack after it fails, the
  // mark stays. The next run sends only what is still queued.
  mailservers::SmtpServer smtp;
  game::settings().SMTPServer = smtp.address();
  queueMessage(box(), address, "sent before", false);
  queueMessage(box(), address, "still queued", false);
  // Entry 1 is the first one queued. The log must say "1 of 1", so the marked entry is left out of
  // the count as well as out of the sending.
  maildesk::MailIndex.GoTo(1);
  maildesk::MailIndex.ToggleDeleted();
  w->ClearLog();
  w->SendButtonClick();
  EXPECT_EQ(countOf(w->LogLines(), "Error : "), 0) << testing::PrintToString(w->LogLines());
  EXPECT_TRUE(contains(w->LogLines(), "Sending message 1 of 1...")) << testing::PrintToString(w->LogLines());
  ASSERT_EQ(smtp.envelopes().size(), 1u);
  EXPECT_NE(smtp.envelopes()[0].content.find("still queued"), std::string::npos);
}

TEST_F(ConnectionServers, AQueuedFileThatCannotBeReadStaysQueuedAndTheRestGoes) {
  mailservers::SmtpServer smtp;
  game::settings().SMTPServer = smtp.address();
  // The missing file comes first in the queue, so its error must not stop the run before the good
  // message is sent.
  const fs::path gone = queueMessage(box(), address, "gone", false);
  const fs::path good = queueMessage(box(), address, "good", false);
  fs::remove(gone);  // removed behind the program's back
  w->ClearLog();
  w->SendButtonClick();
  EXPECT_EQ(countOf(w->LogLines(), "Error : "), 1) << testing::PrintToString(w->LogLines());
  EXPECT_FALSE(fs::exists(good));
  EXPECT_EQ(smtp.envelopes().size(), 1u);
}

TEST_F(ConnectionServers, SilentServerTimesOutAndTheWindowIsUsableAgain) {
  ScriptedServer s;
  s.silence();
  s.start();
  game::settings().POP3Server = s.address();
  w->UpdateServerName();
  // One second keeps the test short, since the server accepts the connection and then says
  // nothing. The longer time is put back as soon as the listing has returned.
  w->RemotePOP.TimeOut = 1;
  w->ClearLog();
  w->UpdateButtonClick();
  w->RemotePOP.TimeOut = 60;
  const auto& log = w->LogLines();
  EXPECT_EQ(countOf(log, "Error : Operation timed out"), 1) << testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "Clearing remote information"));
  EXPECT_EQ(log.back(), "Listed 0 messages");
  EXPECT_EQ(w->led->Color(), controls::TLEDColorType::Green);
  EXPECT_TRUE(w->UpdateButton->isEnabled());
}

// Storing fails for want of space: the message stays on the server, the retrieval ends there,
// and no torn file is left.
TEST_F(ConnectionServers, FullDiskKeepsEverythingOnTheServer) {
  for (int i = 0; i < 3; ++i)
    pop->deliver(user, rawMessage("Ann", address, "big " + std::to_string(i), "x",
                                  {{"big" + std::to_string(i) + ".bin", std::string(100000, 'b')}}));
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  const std::size_t mark = w->LogLines().size();
  std::map<std::string, std::string> left;
  {
    // Only the attachments folder lies on the full disk; the mailbox still has room. The error
    // must therefore come from saving the attachment, before the message is stored or deleted on
    // the server.
    testsupport::FullDisk disk(attach());
    disk.fill();
    w->RetrieveAllButtonClick();
    // The folder is read while the full disk is still in place. The filler is the file that used
    // up the space; anything else in the folder would be a torn attachment.
    left = snapshot(attach());
    left.erase("filler");
  }
  const auto log = logSince(mark);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) {
              return l.starts_with("Error : ") && l.find("Disk full") != std::string::npos;
            }),
            1)
      << testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "Retrieving message 1"));
  EXPECT_FALSE(contains(log, "Retrieving message 2")) << "the retrieval ends at the full disk";
  EXPECT_EQ(pop->messageFiles(user).size(), 3u);
  EXPECT_TRUE(indexRows().empty());
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
  // The listing after the failed transfer still runs and shows all three messages, ready for
  // another try.
  EXPECT_EQ(w->Listbox->count(), 3);
}

TEST_F(ConnectionServers, AnIndexThatCannotBeFlushedKeepsTheMessageOnTheServer) {
  pop->deliver(user, rawMessage("Ann", address, "Game 9", "Your move."));
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  ASSERT_EQ(w->Listbox->count(), 1) << testing::PrintToString(w->LogLines());
  int failedSyncs = 0;
  // The counter shows that the index sync really was reached and failed. Without it the test could
  // also pass because the retrieval had stopped earlier for another reason.
  maildesk::fileio::setFaultHook([&](maildesk::fileio::Step step, const fs::path& file) {
    if (step != maildesk::fileio::Step::Sync || file.filename() != maildesk::MailIndexName) return 0;
    ++failedSyncs;
    return EIO;
  });
  const std::size_t mark = w->LogLines().size();
  w->RetrieveAllButtonClick();
  maildesk::fileio::setFaultHook({});
  const auto log = logSince(mark);
  EXPECT_GT(failedSyncs, 0);
  EXPECT_EQ(pop->messageFiles(user).size(), 1u) << testing::PrintToString(log);
  EXPECT_EQ(countOf(log, "Error : "), 1) << testing::PrintToString(log);
  // The delete on the server has to wait until the index is on disk. In the other order, a crash
  // in between could lose the message on both sides.
  EXPECT_FALSE(contains(log, "Deleting message 1"));
}

}  // namespace

namespace {

using namespace connsupport;

// A look-up that never answers, until it is abandoned.
struct HangingLookup : plat::LookupRequest {
  // The flag belongs to the test, because the request is handed over to the program and may be
  // destroyed before the test looks at the result.
  bool* abandoned;
  explicit HangingLookup(bool* a) : abandoned(a) {}
  void cancel() override { *abandoned = true; }
};

TEST_F(ConnectionServers, CloseDuringALookUpEndsTheRunAndThenClosesTheWindow) {
  bool abandoned = false;
  // The callback is dropped, so only a cancel can end this look-up. The hook applies to the whole
  // program and refers to a local variable, so it is removed again right after the run.
  plat::setHostLookup([&](const std::string&, plat::HostLookupDone) -> std::unique_ptr<plat::LookupRequest> {
    return std::make_unique<HangingLookup>(&abandoned);
  });
  game::settings().SMTPServer = "mail.example.invalid";
  const fs::path queued = queueMessage(box(), address, "Game 5 (1). Move : 1. e4", false);
  const std::string bytes = testsupport::readText(queued);
  // SendMailButtonClick does not return while the look-up hangs, but it keeps the event loop
  // going. The timer therefore clicks Close in the middle of the wait.
  QTimer::singleShot(200, w, [this] { w->CloseButton->click(); });
  // With the result set to 0, an mrOk afterwards can only come from the Close click. During a
  // look-up Close ends the whole run and the window with it; during a transfer, as a later test
  // shows, it only cancels.
  w->setResult(0);
  form()->SendMailButtonClick();
  plat::setHostLookup({});
  const auto& log = w->LogLines();
  EXPECT_TRUE(abandoned);
  EXPECT_TRUE(contains(log, "Cancelling connection with mail.example.invalid ...")) << testing::PrintToString(log);
  EXPECT_EQ(countOf(log, "Error : Operation has been canceled"), 1) << testing::PrintToString(log);
  EXPECT_FALSE(contains(log, "** RETRIEVING")) << "the rest of the run is skipped";
  EXPECT_EQ(w->result(), plat::mrOk) << "the window closed with 1";
  EXPECT_EQ(testsupport::readText(queued), bytes);
  EXPECT_EQ(indexRows().size(), 1u);
  EXPECT_TRUE(w->SendButton->isEnabled());
}

}  // namespace

namespace {

using namespace connsupport;

TEST_F(ConnectionServers, CloseWhileSendingCancelsAndTheRunStillLists) {
  mailservers::ScriptedServer s;
  // The server name is an address here, so no look-up is needed and the Close falls into the
  // conversation with the server.
  s.send("220 ready\r\n").reply("250 hello\r\n").silence();  // then never answers MAIL FROM
  s.start();
  game::settings().SMTPServer = s.address();
  const fs::path queued = queueMessage(box(), address, "Game 6 (1). Move : 1. e4", false);
  const std::string bytes = testsupport::readText(queued);
  QTimer::singleShot(300, w, [this] { w->CloseButton->click(); });
  w->setResult(0);
  form()->SendMailButtonClick();
  const auto& log = w->LogLines();
  EXPECT_TRUE(contains(log, "Cancelling connection with " + s.address() + " ...")) << testing::PrintToString(log);
  EXPECT_EQ(countOf(log, "Error : Operation has been canceled"), 1) << testing::PrintToString(log);
  // Only the sending was cancelled. The listing then reaches the real POP3 server, where this
  // user's maildrop is empty.
  EXPECT_TRUE(contains(log, "** RETRIEVING")) << "the listing still follows";
  EXPECT_EQ(log.back(), "Listed 0 messages");
  EXPECT_EQ(w->result(), 0) << "Close during a transfer only cancels";
  EXPECT_EQ(testsupport::readText(queued), bytes);
  // Idle now: Close closes the window with 1.
  w->CloseButton->click();
  EXPECT_EQ(w->result(), plat::mrOk);
}

}  // namespace

namespace {

using namespace connsupport;

// Shown for real (its own modal loop, not the scripted service): the run starts once the window
// is up, and Close afterwards ends the loop with 1.
TEST_F(ConnectionServers, ShownForRealTheRunStartsOnActivation) {
  game::settings().SMTPServer = "127.0.0.1:" + std::to_string(mailservers::refusedPort());
  w->UpdateServerName();
  w->AutoRun = true;
  bool ranBeforeShown = false;
  // This fires in the first turn of the event loop inside exec(). A log that already has lines at
  // that moment would mean the run had started before the window was up.
  QTimer::singleShot(0, w, [&] { ranBeforeShown = !w->LogLines().empty(); });
  // Close once the run is over; a run that never shows is given up after a while, ending the
  // loop with a result of its own.
  constexpr int GiveUp = -7;
  int ticks = 0;
  QTimer closer;
  // The window is looked at every 100 ms. It is closed once the log has lines and no transfer is
  // going; after 600 looks without that, about a minute, it is ended with -7, so a run that hangs
  // fails the test instead of blocking it.
  QObject::connect(&closer, &QTimer::timeout, w, [&] {
    if (!w->Busy() && !w->LogLines().empty()) w->CloseButton->click();
    else if (++ticks == 600) w->done(GiveUp);
  });
  closer.start(100);
  const int result = w->exec();
  closer.stop();
  ASSERT_NE(result, GiveUp) << "the run did not end: " << testing::PrintToString(w->LogLines());
  EXPECT_EQ(result, plat::mrOk);
  EXPECT_FALSE(ranBeforeShown);
  // The run uses up the flag, so a later activation of the same window does not start another one.
  EXPECT_FALSE(w->AutoRun);
  const auto& log = w->LogLines();
  EXPECT_TRUE(contains(log, "There is no mail in delivery queue")) << testing::PrintToString(log);
  EXPECT_EQ(log.back(), "Listed 0 messages");
}

}  // namespace

namespace {

using namespace connsupport;

// A Close and a Send that reach the window in the same turn of the event loop while a send
// waits for the server: the Close cancels the send and the Send click starts nothing inside it.
TEST_F(ConnectionServers, ASendClickDuringACancelledWaitStartsNothingInsideIt) {
  mailservers::ScriptedServer s;
  // The server waits 8 seconds at a step, longer than the 2 seconds the client allows below, so
  // the client is the first to give up.
  s.stepTimeout = std::chrono::milliseconds(8000);
  s.send("220 ready\r\n").reply("250 hello\r\n").silence();
  // A complete second session stands ready. If the Send click started a run inside the waiting
  // one, that run would succeed, log a second "** SENDING" and take the message out of the queue,
  // and the checks below would show it.
  s.acceptNext();
  s.send("220 ready\r\n").reply("250 hello\r\n").reply("250 ok\r\n").reply("250 ok\r\n").reply("354 go\r\n");
  s.readUntil("\r\n.\r\n").send("250 queued\r\n").reply("221 bye\r\n");
  s.start();
  game::settings().SMTPServer = s.address();
  w->UpdateServerName();
  const fs::path queued = queueMessage(box(), address, "Game 9 (1). Move : 1. e4", false);
  w->msSMTP.TimeOut = 2;
  // Both clicks have the same delay and come due together, while SendButtonClick below is waiting
  // for the answer that never comes.
  QTimer::singleShot(300, w, [this] { w->CloseButton->click(); });
  QTimer::singleShot(300, w, [this] { w->SendButton->click(); });
  // A wait that no longer ends by itself is ended here, and counted.
  int stuck = 0;
  QTimer dog;
  // The wait should be over after 2 seconds at the latest, so a timer of 6 seconds finds nothing
  // to do. If it fires, it cancels both clients to let the test end, and the count makes the test
  // fail.
  QObject::connect(&dog, &QTimer::timeout, w, [&] {
    ++stuck;
    w->msSMTP.Cancel();
    w->RemotePOP.Cancel();
  });
  dog.start(6000);
  w->SendButtonClick();
  dog.stop();
  EXPECT_EQ(stuck, 0) << testing::PrintToString(w->LogLines());
  EXPECT_EQ(countOf(w->LogLines(), "** SENDING"), 1) << testing::PrintToString(w->LogLines());
  EXPECT_TRUE(fs::exists(queued));  // cancelled: still queued
  EXPECT_FALSE(w->Busy());
  EXPECT_TRUE(w->SendButton->isEnabled());
}

struct QuietLookup : plat::LookupRequest {
  // There is nothing to call off, since the answer is already waiting in the event queue when the
  // request is handed out.
  void cancel() override {}
};

// A Close handled right after the POP3 server's name was found ends the retrieval: nothing is
// deleted on the server.
TEST_F(ConnectionServers, ACloseRightAfterTheServersNameIsFoundEndsTheRetrieval) {
  pop->deliver(user, rawMessage("Ann Lee", address, "Game 3", "Your move."));
  pop->deliver(user, rawMessage("Bob Ray", address, "Game 4", "Your move."));
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  ASSERT_EQ(w->Listbox->count(), 2) << testing::PrintToString(w->LogLines());
  // The messages were listed under the plain address. Only now does the setting become a name with
  // the same port, so the first look-up belongs to the retrieval.
  game::settings().POP3Server = "pop.example.invalid:" + std::to_string(pop->port());
  int asked = 0;
  plat::setHostLookup([&](const std::string&, plat::HostLookupDone done) -> std::unique_ptr<plat::LookupRequest> {
    ++asked;
    // The answer is queued and not given on the spot, so it arrives after the request has been
    // returned, as with a real look-up. The Close is queued from inside the answer and comes one
    // turn later, when the address is known but the retrieval has hardly begun. Later look-ups are
    // answered without a click.
    QMetaObject::invokeMethod(
        qApp,
        [this, done, &asked] {
          done(0, plat::inetAddr("127.0.0.1"));
          if (asked == 1) QMetaObject::invokeMethod(qApp, [this] { w->CloseButton->click(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return std::make_unique<QuietLookup>();
  });
  w->RetrieveAllButtonClick();
  plat::setHostLookup({});
  // The delete box is ticked, so a retrieval that went on after the Close would have emptied the
  // maildrop.
  EXPECT_EQ(pop->messageFiles(user).size(), 2u) << testing::PrintToString(w->LogLines());
  EXPECT_TRUE(indexRows().empty());
}

// After a retrieval the mail viewer lists its folder again from the first message: its memo
// shows that message, not the one the player read before.
TEST_F(ConnectionServers, TheViewerShowsTheMessageItHighlightsAfterARetrieval) {
  pop->deliver(user, rawMessage("Ann Lee", address, "Game A", "from A"));
  pop->deliver(user, rawMessage("Bob Ray", address, "Game B", "from B"));
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  w->RetrieveAllButtonClick();
  ASSERT_EQ(indexRows().size(), 2u) << testing::PrintToString(w->LogLines());
  maildesk::TReviewMailDialog& viewer = *game::windows().ReviewMailDialog;
  // The viewer is activated and set to new mail once, by hand. What it shows after the third
  // message must come from the refresh that the retrieval itself causes.
  viewer.FormActivate();
  viewer.SelectFolder(maildesk::FolderNew);
  ASSERT_EQ(viewer.ListBox->count(), 2);
  viewer.ListBox->setCurrentRow(1);
  // The text of the second row is kept for the last check. If the refresh moved the highlight to
  // row 0 and left the memo alone, this text would still be there beside the wrong row.
  const QString second = viewer.Memo->toPlainText();
  pop->deliver(user, rawMessage("Cy Dee", address, "Game C", "from C"));
  w->UpdateButtonClick();
  w->RetrieveAllButtonClick();
  // Three rows prove that the list was read again. The row and its text are checked before the
  // memo, so a failure there means that the memo did not follow the highlight.
  ASSERT_EQ(viewer.ListBox->count(), 3);
  ASSERT_EQ(viewer.ListBox->currentRow(), 0);
  ASSERT_TRUE(viewer.ListBox->item(0)->text().contains("Game A")) << viewer.ListBox->item(0)->text().toStdString();
  EXPECT_TRUE(viewer.Memo->toPlainText().contains("from A")) << viewer.Memo->toPlainText().toStdString();
  EXPECT_NE(viewer.Memo->toPlainText(), second);
}

}  // namespace
