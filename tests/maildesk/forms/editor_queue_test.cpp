// Queue: the message file as Python's email package reads it, the index entry's bytes, a change
// that rewrites the same file and entry, and the refusals and failures that write nothing.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "copyfile.h"
#include "editordialog.h"
#include "files.h"
#include "mailstore.h"
#include "msmsg.h"
#include "qtext.h"
#include "reviewmaildialog.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// The output of a command.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The message file as Python's email package (Debian's own python3) reads it.
QJsonObject parsed(const fs::path& file) {
  const std::string script = std::string(VELDAN_SOURCE_DIR) + "/tests/maildesk/forms/editor_queue_check.py";
  const std::string out = run("/usr/bin/python3 '" + script + "' '" + file.string() + "'");
  return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// A string[n] field of a record: its length byte and its characters.
std::string field(const std::string& rec, std::size_t offset, std::size_t capacity) {
  const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(rec[offset]), capacity);
  return rec.substr(offset + 1, n);
}

// Today as the index counts days: 1 January of the year 1 is day 1 (1 January 1970 is day 719163).
long today() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto days = sys_days(year_month_day(year(local.tm_year + 1900), month(static_cast<unsigned>(local.tm_mon + 1)),
                                            day(static_cast<unsigned>(local.tm_mday))))
                        .time_since_epoch()
                        .count();
  return static_cast<long>(days) + 719163;
}

class QueueTest : public StartedProgramTest {
 protected:
  void SetUp() override {
    StartedProgramTest::SetUp();
    maildesk::OpenMailIndex(game::dirs().MailboxDir);
    game::settings().UserFullName = "Anna Berg";
    game::settings().EmailAddress = "anna@x.org";
  }
  maildesk::TEditorDialog& ed() { return *game::windows().EditorDialog; }
  fs::path mailbox() const { return game::dirs().MailboxDir; }
  std::vector<std::string> mailboxFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mailbox()))
      if (e.path().filename() != "mail.lst") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string index() const { return readText(mailbox() / "mail.lst"); }
  // Fills the editor as a caller would and queues.
  void fill(const std::vector<std::string>& attachments) {
    ed().ClearFields();
    ed().EditRecipient->setText("Carl, Dahl");
    ed().EditAddress->setText("  carl@y.org ");
    ed().EditSubject->setText("Club (3). Move : 2....Nc6");
    ed().SetBodyLines({"Anna Berg - Carl Dahl", "", "1.e4 e5 2.Nf3 Nc6 *", ""});
    for (const std::string& a : attachments) ed().AddAttachment(a);
  }
  fs::path gameFile() {
    const fs::path p = game::dirs().GamesDir / "AB-CD001.VLD";
    std::string bytes;
    for (int i = 0; i < 2745; ++i) bytes += static_cast<char>((i * 7 + 3) % 256);
    writeText(p, bytes);
    return p;
  }
};

TEST_F(QueueTest, TheMessageFileAndItsIndexEntry) {
  const fs::path game = gameFile();
  const fs::path notes = dir.path / "Notes With Case.txt";
  writeText(notes, "first\r\nsecond\r\n");
  const fs::path signature = dir.path / "sig.txt";
  writeText(signature, "-- \r\nAnna\r\n");
  game::settings().SignatureFile = signature.string();
  fill({game.string(), notes.string()});
  ed().AddCarbonCopy("copy1@z.org");
  ed().AddCarbonCopy("   ");
  ed().AddCarbonCopy(" copy2@z.org ");
  ed().EditSignature->setChecked(true);
  ed().EditSaveCopy->setChecked(false);
  const std::string subject70(70, 's');
  ed().EditSubject->setText(QString::fromStdString(subject70));
  dialogs->messageAnswers = {plat::mrOk};  // the commas are taken out
  const long dayBefore = today();  // the queueing may run over midnight
  ed().QueueButton->click();
  const long dayAfter = today();
  EXPECT_EQ(dialogs->messages(),
            std::vector<std::string>{"You may not put \",\" in the \"mail to:\" field. Click \"Ok\" to continue, commas will be removed"});
  EXPECT_EQ(ed().EditRecipient->text(), "Carl, Dahl");  // the field keeps its commas
  EXPECT_EQ(ed().result(), plat::mrOk);

  const std::vector<std::string> files = mailboxFiles();
  ASSERT_EQ(files.size(), 1u);  // no temporary file left beside it
  EXPECT_TRUE(plat::matchesPattern(files[0], "????????.002")) << files[0];
  const QJsonObject m = parsed(mailbox() / files[0]);
  ASSERT_FALSE(m.isEmpty());
  EXPECT_EQ(m["defects"].toInt(), 0);
  EXPECT_EQ(m["from"].toString(), "Anna Berg <anna@x.org>");
  EXPECT_EQ(m["to"].toString(), "Carl Dahl <carl@y.org>");  // Python folds the two blanks of the name
  EXPECT_TRUE(m["cc"].toString().contains("copy1@z.org")) << m["cc"].toString().toStdString();
  EXPECT_TRUE(m["cc"].toString().contains("copy2@z.org"));
  EXPECT_EQ(m["cc"].toString().count('@'), 2);
  EXPECT_EQ(m["subject"].toString().toStdString(), subject70);
  EXPECT_EQ(m["mailer"].toString(), "v2.50 16 bits build 04.17");
  // The signature's lines follow the body's last line directly (Python gives the text's line
  // ends as LF).
  EXPECT_EQ(m["body"].toString().toStdString(), "Anna Berg - Carl Dahl\n\n1.e4 e5 2.Nf3 Nc6 *\n\n-- \nAnna\n");
  const QJsonArray atts = m["attachments"].toArray();
  ASSERT_EQ(atts.size(), 2);
  EXPECT_EQ(atts[0].toObject()["name"].toString(), "AB-CD001.VLD");
  EXPECT_EQ(atts[0].toObject()["hex"].toString().toStdString(), hex(readText(game)));
  EXPECT_EQ(atts[1].toObject()["name"].toString(), "Notes With Case.txt");
  EXPECT_EQ(atts[1].toObject()["hex"].toString().toStdString(), hex("first\nsecond\n"));  // quoted-printable text

  // The index entry, field by field at its offsets.
  const std::string idx = index();
  ASSERT_EQ(idx.size(), 158u);
  EXPECT_EQ(field(idx, 0, 25), "Anna Berg");
  EXPECT_EQ(field(idx, 26, 25), "Carl  Dahl");
  EXPECT_EQ(field(idx, 52, 60), std::string(60, 's'));
  EXPECT_EQ(field(idx, 113, 12), files[0]);
  EXPECT_EQ(idx[126], 2);                    // two attachments
  double date = 0;
  std::memcpy(&date, idx.data() + 129, 8);   // little-endian on this machine
  EXPECT_TRUE(static_cast<long>(date) == dayBefore || static_cast<long>(date) == dayAfter)
      << static_cast<long>(date) << " is neither " << dayBefore << " nor " << dayAfter;
  EXPECT_EQ(idx[137], 0);                    // save a copy: off
  EXPECT_EQ(idx[157], 0);                    // live
  EXPECT_EQ(idx.substr(127, 2), std::string(2, '\0'));
  EXPECT_EQ(idx.substr(138, 19), std::string(19, '\0'));
}

// Files picked in the desktop's dialog under names in German, French, Russian and Chinese, in a
// folder with an accented name: each is read under its own bytes and travels in the message
// under the name the player sees, in the message's Windows-1252 text; the signature file in
// that folder is found.
TEST_F(QueueTest, AttachmentsAndTheSignatureUnderNamesOfTheDesktop) {
  const QString folder = QString::fromStdString(dir.path.string()) + QString::fromUtf8("/Anhänge für Jürgen");
  fs::create_directory(plat::pathFromQt(folder));
  const struct {
    const char* name;
    std::string data;
    std::string inMessage;
  } files[] = {
      {"Müller.pgn", "[White \"M\xFCller\"]\r\n", "M\xFCller.pgn"},
      {"Ségolène à Noël.txt", "bonjour\r\n", "S\xE9gol\xE8ne \xE0 No\xEBl.txt"},
      {"Партия.vld", std::string(2745, '\x07'), "??????.vld"},
      {"象棋.bin", std::string("\0\x01\xFF", 3), "??.bin"},
  };
  fill({});
  for (const auto& f : files) {
    const QString path = folder + "/" + QString::fromUtf8(f.name);
    writeText(plat::pathFromQt(path), f.data);
    dialogs->answerFile(path);
    ed().FindAttachmentsbuttonClick();
    EXPECT_EQ(ed().EditAttachments->item(ed().EditAttachments->count() - 1)->text(), path);
  }
  const QString signature = folder + QString::fromUtf8("/Unterschrift.txt");
  writeText(plat::pathFromQt(signature), "-- \r\nJ\xFCrgen\r\n");
  game::settings().SignatureFile = plat::pathFromQt(signature);
  ed().EditSignature->setChecked(true);
  dialogs->messageAnswers = {plat::mrOk};  // the commas are taken out
  ed().QueueButton->click();
  EXPECT_EQ(dialogs->messages().size(), 1u);
  ASSERT_EQ(mailboxFiles().size(), 1u);

  mail::TmsMessage queued;
  mail::LoadMessageFromFile((mailbox() / mailboxFiles()[0]).string(), queued);
  ASSERT_EQ(queued.Attachments.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(queued.Attachments.GetItem(i).FileName, files[i].inMessage) << files[i].name;
    EXPECT_EQ(queued.Attachments.GetItem(i).Data, files[i].data) << files[i].name;
  }
  ASSERT_GE(queued.Body.size(), 2u);
  EXPECT_EQ(queued.Body[queued.Body.size() - 2], "-- ");
  EXPECT_EQ(queued.Body.back(), "J\xFCrgen");
}

// A game file that the program named itself from the players' names holds their Windows-1252
// bytes: the move message names it by those bytes, so that the opponent's reply carries the
// game back onto the same file.
TEST_F(QueueTest, AGameNamedFromThePlayersTravelsUnderItsOwnName) {
  const std::string leaf = "\xC9" "D-SD001.VLD";  // from "\xC9ric Dupont" and "S\xE9gol\xE8ne Dupr\xE9"
  const fs::path game = dir.path / leaf;
  writeText(game.string(), "game data");
  fill({game.string()});
  ed().QueueButton->click();
  ASSERT_EQ(mailboxFiles().size(), 1u) << (dialogs->messages().empty() ? "" : dialogs->messages().back());
  mail::TmsMessage queued;
  mail::LoadMessageFromFile((mailbox() / mailboxFiles()[0]).string(), queued);
  ASSERT_EQ(queued.Attachments.Count(), 1);
  EXPECT_EQ(queued.Attachments.GetItem(0).FileName, leaf);
  EXPECT_EQ(queued.Attachments.GetItem(0).Data, "game data");
}

// An attached file that is gone when the message is queued: its name in the box as the player
// knows it, nothing queued.
TEST_F(QueueTest, AnAttachmentThatIsGoneIsNamedAsThePlayerKnowsIt) {
  const QString path = QString::fromStdString(dir.path.string()) + QString::fromUtf8("/Müller.pgn");
  fill({plat::pathFromQt(path)});
  dialogs->messageAnswers = {plat::mrOk};
  ed().QueueButton->click();
  ASSERT_EQ(dialogs->messages().size(), 2u);
  EXPECT_EQ(dialogs->messages()[1], "Cannot open file " + dir.path.string() + "/M\xFCller.pgn");
  EXPECT_EQ(mailboxFiles(), std::vector<std::string>{});
}

TEST_F(QueueTest, RefusalsWriteNothing) {
  struct Case {
    const char* address;
    const char* copy;
    std::deque<int> answers;
    const char* box;
  } cases[] = {
      {"   ", "", {}, "You must fill the ADDRESS field"},
      {"carl@y.org", "", {plat::mrCancel}, nullptr},  // the comma warning answered Cancel
      {"carl y@y.org", "", {plat::mrOk}, "The mail address \"carl y@y.org\" holds a blank"},
      {"carl@y.org", "<x@y>", {plat::mrOk}, "The mail address \"<x@y>\" holds a blank"},
      {"carl@y.org", "a\x01" "b@c", {plat::mrOk}, "The mail address \"a?b@c\" holds a blank"},
  };
  for (const Case& c : cases) {
    fill({});
    ed().EditAddress->setText(c.address);
    if (*c.copy) ed().AddCarbonCopy(c.copy);
    dialogs->shown.clear();
    dialogs->messageAnswers = c.answers;
    ed().QueueButtonClick();
    if (c.box) EXPECT_TRUE(dialogs->messages().back().starts_with(c.box)) << dialogs->messages().back();
    EXPECT_EQ(mailboxFiles(), std::vector<std::string>{}) << c.address;
    EXPECT_EQ(index(), "");
    EXPECT_TRUE(ed().QueueButton->isEnabled());
  }
  // The player's own address is the sender of every envelope: one that Send would refuse is
  // refused here, before a message that could never leave the queue is written.
  for (const char* sender : {"", "anna berg@x.org"}) {
    game::settings().EmailAddress = sender;
    fill({});
    dialogs->shown.clear();
    dialogs->messageAnswers = {plat::mrOk};
    ed().QueueButtonClick();
    ASSERT_FALSE(dialogs->messages().empty());
    EXPECT_TRUE(dialogs->messages().back().starts_with("Your own mail address, in the settings, cannot be used. The mail address"))
        << dialogs->messages().back();
    EXPECT_EQ(mailboxFiles(), std::vector<std::string>{}) << sender;
  }
}

TEST_F(QueueTest, AFailureLeavesTheWindowUsableAndNothingQueued) {
  fill({(dir.path / "gone.vld").string()});
  plat::app().setHint("before");
  dialogs->messageAnswers = {plat::mrOk};
  ed().QueueButton->click();
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[1].type, plat::MsgType::Error);  // the general error box
  for (QPushButton* b : {ed().MergeButton, ed().PrintButton, ed().SaveButton, ed().QueueButton, ed().ExitButton})
    EXPECT_TRUE(b->isEnabled());
  EXPECT_EQ(ed().HintPanel->text(), "before");
  EXPECT_EQ(mailboxFiles(), std::vector<std::string>{});
  EXPECT_EQ(index(), "");
  // The index entry cannot be written: the new message file goes too, so that queueing again
  // does not leave two messages for one.
  fill({});
  maildesk::fileio::setFaultHook([](maildesk::fileio::Step step, const fs::path& f) {
    return step == maildesk::fileio::Step::Write && f.filename() == maildesk::MailIndexName ? ENOSPC : 0;
  });
  dialogs->shown.clear();
  ed().QueueButton->click();
  maildesk::fileio::setFaultHook({});
  ASSERT_EQ(dialogs->shown.size(), 2u);  // the comma warning, then the error
  EXPECT_EQ(dialogs->shown[1].type, plat::MsgType::Error);
  EXPECT_EQ(mailboxFiles(), std::vector<std::string>{});
  EXPECT_EQ(index(), "");
  EXPECT_TRUE(ed().QueueButton->isEnabled());
  // A missing signature file: queued without it, and without a word.
  game::settings().SignatureFile = (dir.path / "nosig.txt").string();
  ed().EditSignature->setChecked(true);
  fill({});
  ed().EditRecipient->setText("Carl");
  dialogs->shown.clear();
  ed().QueueButtonClick();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{});
  ASSERT_EQ(mailboxFiles().size(), 1u);
}

TEST_F(QueueTest, AViewerRefreshThatFailsAfterQueueingStillClosesTheEditor) {
  // The mail viewer is asked to show the new message and fails (a stray message file makes it
  // rebuild its index, and that raises). The message is queued by then: the error is shown and
  // the editor closes, so that a second Queue cannot put the same message in the queue twice.
  ASSERT_NE(game::windows().ReviewMailDialog, nullptr);
  writeText(mailbox() / "stray.001", "From: a@b\r\n\r\nstray\r\n");
  fill({});
  bool raised = false;
  dialogs->onShown = [&](const plat::ScriptedDialogs::Shown& box) {
    if (!raised && box.text.starts_with("Database Index Error")) {
      raised = true;
      throw std::runtime_error("the index cannot be read");
    }
  };
  ed().setResult(0);
  ed().QueueButton->click();
  dialogs->onShown = nullptr;
  EXPECT_TRUE(raised);
  EXPECT_EQ(dialogs->messages().back(), "the index cannot be read");
  EXPECT_EQ(ed().result(), plat::mrOk);
  std::vector<std::string> files = mailboxFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].ends_with(".002")) << files[0];
  EXPECT_EQ(files[1], "stray.001");
  EXPECT_EQ(index().size(), 158u);
}

TEST_F(QueueTest, ChangeRewritesTheSameFileAndEntryKeepingTheAttachments) {
  const fs::path game = gameFile();
  const std::string gameBytes = readText(game);
  fill({game.string()});
  ed().EditRecipient->setText("Carl");
  ed().EditSaveCopy->setChecked(true);
  ed().QueueButtonClick();
  // A second message after it, so that the entry of the first is not the last one.
  fill({});
  ed().EditRecipient->setText("Other");
  ed().QueueButtonClick();
  ASSERT_EQ(index().size(), 2u * 158);
  const std::string first = field(index(), 113, 12);
  const std::uintmax_t size = fs::file_size(mailbox() / first);
  fs::remove(game);  // the attachment travels from memory now

  // What the viewer does for a change: the message loaded into the editor, its entry's record.
  auto change = [&](long record) {
    mail::TmsMessage loaded;
    mail::LoadMessageFromFile((mailbox() / first).string(), loaded);
    ed().msMessage = loaded;
    ed().SetData();
    ed().EditingFile = first;
    ed().EditingRecord = record;
    ed().KeepAttachments(loaded.Attachments);
    EXPECT_EQ(ed().AttachmentLines(), std::vector<std::string>{"AB-CD001.VLD"});
    EXPECT_EQ(plat::fromQt(ed().EditAddress->text()), "carl@y.org");
    dialogs->shown.clear();
    ed().QueueButtonClick();
    EXPECT_EQ(dialogs->messages(), std::vector<std::string>{});
  };
  change(1);
  change(1);
  change(2);  // a record that names another file: the entry is found by its file name
  change(0);
  EXPECT_EQ(mailboxFiles().size(), 2u);
  EXPECT_EQ(fs::file_size(mailbox() / first), size);  // the message does not grow
  const QJsonObject m = parsed(mailbox() / first);
  ASSERT_EQ(m["attachments"].toArray().size(), 1);
  EXPECT_EQ(m["attachments"].toArray()[0].toObject()["hex"].toString().toStdString(), hex(gameBytes));
  EXPECT_EQ(m["body"].toString().toStdString(), "Anna Berg - Carl Dahl\n\n1.e4 e5 2.Nf3 Nc6 *\n\n");
  const std::string idx = index();
  ASSERT_EQ(idx.size(), 2u * 158);
  EXPECT_EQ(field(idx, 113, 12), first);
  EXPECT_EQ(field(idx, 26, 25), "Carl");
  EXPECT_EQ(idx[126], 1);
  EXPECT_EQ(idx[137], 1);
  EXPECT_EQ(field(idx, 158 + 26, 25), "Other");

  // An entry that is gone: the change appends one.
  ed().msMessage.Clear();
  fill({});
  ed().EditRecipient->setText("Third");
  ed().EditingFile = "99999999.002";
  ed().EditingRecord = 7;
  ed().QueueButtonClick();
  EXPECT_EQ(index().size(), 3u * 158);
  EXPECT_EQ(field(index(), 2 * 158 + 113, 12), "99999999.002");
}

TEST_F(QueueTest, AReplyToAnUrgentUuencodedMessageAskingAReceiptPassesNoneOfItOn) {
  // Ann's message as another mailer sent it: urgent, a return receipt asked, her game uuencoded.
  const std::string ann =
      "From: Ann Lee <ann@example.org>\r\n"
      "To: Anna Berg <anna@x.org>\r\n"
      "Subject: Game 3\r\n"
      "X-Priority: 1\r\n"
      "Return-Receipt-To: <ann@example.org>\r\n"
      "\r\n"
      "My move is 12...a5\r\n"
      "\r\n"
      "begin 644 GAME.VLD\r\n"
      ";6T5V96YT(\")#;'5B(ET-\"C$N930@934@*@T*\r\n"
      "`\r\n"
      "end\r\n";
  writeText(mailbox() / "10000001.000", ann);
  maildesk::MailIndex.ClearBuffer();
  maildesk::MailIndexBuffer.From = "Ann Lee";
  maildesk::MailIndexBuffer.Subject = "Game 3";
  maildesk::MailIndexBuffer.FileName = "10000001.000";
  maildesk::MailIndex.Append();
  mail::TmsMessage read;
  mail::LoadMessageFromFile((mailbox() / "10000001.000").string(), read);
  ASSERT_EQ(read.Encoding, mail::meUU);
  ASSERT_EQ(read.Priority, mail::ptHigh);
  ASSERT_TRUE(read.ReturnReceipt);

  // Reply, queued.
  maildesk::TReviewMailDialog& viewer = *game::windows().ReviewMailDialog;
  viewer.FormActivate();
  viewer.SelectFolder(maildesk::FolderNew);
  dialogs->modalHandlers["maildesk::TEditorDialog"] = [&](QDialog&) {
    ed().SetBodyLines({"Thank you, Ann."});
    ed().QueueButton->click();
    return plat::mrOk;
  };
  viewer.OpenButton->click();
  // Then a message of the player's own with a game attached, from the main window.
  const fs::path game = gameFile();
  dialogs->modalHandlers["maildesk::TEditorDialog"] = [&](QDialog&) {
    ed().EditRecipient->setText("Carl Dahl");
    ed().EditAddress->setText("carl@y.org");
    ed().SetBodyLines({"12.Nf3"});
    ed().AddAttachment(game.string());
    ed().QueueButton->click();
    return plat::mrOk;
  };
  form()->MessageEditor1Click();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{});
  EXPECT_EQ(readText(mailbox() / "10000001.000"), ann);

  std::map<std::string, QJsonObject> written;  // by recipient
  for (const std::string& name : mailboxFiles())
    if (name.ends_with(".002")) {
      const QJsonObject m = parsed(mailbox() / name);
      written[m["to"].toString().toStdString()] = m;
    }
  ASSERT_EQ(written.size(), 2u);
  ASSERT_TRUE(written.count("Ann Lee <ann@example.org>"));
  ASSERT_TRUE(written.count("Carl Dahl <carl@y.org>"));
  for (const auto& [to, m] : written) {
    EXPECT_EQ(m["mime"].toString().toStdString(), "1.0") << to;
    EXPECT_EQ(m["priority"].toString().toStdString(), "") << to;
    EXPECT_EQ(m["receipt"].toString().toStdString(), "") << to;
    EXPECT_FALSE(m["uuencoded"].toBool()) << to;
    EXPECT_EQ(m["defects"].toInt(), 0) << to;
  }
  EXPECT_EQ(written["Ann Lee <ann@example.org>"]["body"].toString().toStdString(), "Thank you, Ann.\n");
  const QJsonArray atts = written["Carl Dahl <carl@y.org>"]["attachments"].toArray();
  ASSERT_EQ(atts.size(), 1);
  EXPECT_EQ(atts[0].toObject()["name"].toString(), "AB-CD001.VLD");
  EXPECT_EQ(atts[0].toObject()["hex"].toString().toStdString(), hex(readText(game)));
}

}  // namespace
