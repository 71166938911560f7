// The files of mail moving through the connection window: one leaf name per received
// attachment, free names and numbered backups, whole writes that never follow a planted link;
// and a mailbox too full for a message's index entry or its Sent Mail copy, against real servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include "connection_support.h"
#include "connectiondialog.h"
#include "copyfile.h"
#include "fulldisk.h"
#include "testsupport.h"

namespace {

namespace in = maildesk::incoming;
namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeText;

std::string times(int n, const std::string& s) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(IncomingFiles, LeafNameOfOutsideNames) {
  struct Case {
    std::string name;
    std::string leaf;
  };
  const std::string shin = "\xD0\xA8", xiang = "\xE8\xB1\xA1";  // "Ш" and "象" in UTF-8
  const Case cases[] = {
      {"game.vld", "game.vld"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\veldan.ini", "veldan.ini"},
      {"/etc/shadow", "shadow"},
      {"C:\\WINDOWS\\win.ini", "win.ini"},
      {"c:autoexec.bat", "autoexec.bat"},
      {"a\r\nb\tc\x7f.txt", "abc.txt"},
      {"..", "att.3"},
      {".", "att.3"},
      {"", "att.3"},
      {"dir/", "att.3"},
      {"   ", "att.3"},
      {"\x01\x02", "att.3"},
      {".notes.txt.vldtmp-abc123", "_.notes.txt.vldtmp-abc123"},  // start-up would remove it
      // A long name in UTF-8 (the form of names outside US-ASCII) is cut between two of its
      // letters, never inside one; a name of other bytes is cut where the length falls.
      {"x" + times(120, shin) + ".pgn", "x" + times(97, shin) + ".pgn"},
      {times(70, xiang) + ".vld", times(65, xiang) + ".vld"},
      {times(70, xiang), times(66, xiang)},
      {std::string(250, '\xE9') + ".vld", std::string(196, '\xE9') + ".vld"},
  };
  for (const Case& c : cases) EXPECT_EQ(in::IncomingLeafName(c.name, 3), c.leaf) << c.name;
  const std::string longName = std::string(400, 'x') + ".vld";
  const std::string leaf = in::IncomingLeafName(longName, 0);
  EXPECT_EQ(leaf.size(), in::MaxLeafLength);
  EXPECT_TRUE(leaf.ends_with(".vld"));
  EXPECT_TRUE(in::IsGameFileName("GAME.Vld"));
  EXPECT_FALSE(in::IsGameFileName("game.vld.txt"));
  EXPECT_FALSE(in::IsGameFileName(".vld"));
  for (const char* n : {"att.0", "att.12", "_alt.3", "original.eml"}) EXPECT_TRUE(in::IsMadeUpName(n)) << n;
  for (const char* n : {"att.", "att.x", "attach.1", "_alt", "Original.eml", "game.vld"}) EXPECT_FALSE(in::IsMadeUpName(n)) << n;
}

TEST(IncomingFiles, FreeNamesAndBackupsNeverReuseAName) {
  TempDir d;
  EXPECT_EQ(in::FreeName(d.path, "att.1"), "att.1");
  writeText(d.path / "att.1", "a");
  writeText(d.path / "att-1.1", "b");
  EXPECT_EQ(in::FreeName(d.path, "att.1"), "att-2.1");

  EXPECT_EQ(in::FreeBackupName(d.path, "x.vld"), "x.BAK");
  writeText(d.path / "x.BAK", "older backup");
  EXPECT_EQ(in::FreeBackupName(d.path, "x.vld"), "x-1.BAK");
  EXPECT_EQ(in::FreeBackupName(d.path, "x.txt"), "x-1.BAK");  // same stem, another extension
  // A backup is never taken onto the file itself, whatever its letter case.
  EXPECT_EQ(in::FreeBackupName(d.path, "y.bak"), "y-1.BAK");
  EXPECT_EQ(in::FreeBackupName(d.path, "x.BAK"), "x-1.BAK");
  // A dangling link takes its name too.
  ASSERT_EQ(::symlink("/nonexistent/target", (d.path / "x-1.BAK").c_str()), 0);
  EXPECT_EQ(in::FreeBackupName(d.path, "x.vld"), "x-2.BAK");
}

// The names of a folder, letter case ignored, as a name is looked for in turn: one check per name.
bool takenIgnoringCase(const fs::path& folder, const std::string& name) {
  for (const auto& e : fs::directory_iterator(folder))
    if (plat::sameText(e.path().filename().string(), name)) return true;
  return false;
}
std::string freeNameTriedInTurn(const fs::path& folder, const std::string& stem, const std::string& ext,
                                const std::string& self, bool plainFirst) {
  if (plainFirst && !plat::sameText(stem + ext, self) && !takenIgnoringCase(folder, stem + ext)) return stem + ext;
  for (int k = 1;; ++k)
    if (std::string name = stem + "-" + std::to_string(k) + ext; !takenIgnoringCase(folder, name)) return name;
}

TEST(IncomingFiles, FreeNamesAreTheLowestFreeOfTheSequenceLetterCaseIgnored) {
  struct Case {
    std::vector<std::string> present;
    std::string leaf, freeName, backupName;
  };
  const Case cases[] = {
      {{}, "att.1", "att.1", "att.BAK"},
      {{"att.1", "att-1.1"}, "att.1", "att-2.1", "att.BAK"},
      {{"att.1", "att-2.1", "att-4.1"}, "att.1", "att-1.1", "att.BAK"},  // the lowest gap
      {{"ATT.1", "Att-1.1"}, "att.1", "att-2.1", "att.BAK"},            // taken in another letter case
      {{"att.1", "att-01.1", "att-1.1.1", "att-x.1"}, "att.1", "att-1.1", "att.BAK"},  // not of the sequence
      {{"README", "readme-1"}, "README", "README-2", "README.BAK"},     // no extension
      {{"x.vld", "x.BAK"}, "x.vld", "x-1.vld", "x-1.BAK"},
      {{"x.vld", "x.bak", "X-1.Bak", "x-3.BAK"}, "x.vld", "x-1.vld", "x-2.BAK"},
      {{"x.BAK", "x-1.BAK"}, "x.txt", "x.txt", "x-2.BAK"},                // another extension, the same backups
      {{}, "y.bak", "y.bak", "y-1.BAK"},                                  // never the file itself
      {{}, "Y.Bak", "Y.Bak", "Y-1.BAK"},
      {{"x-1.BAK"}, "x-1.vld", "x-1.vld", "x-1-1.BAK"},
      {{".profile"}, ".profile", ".profile-1", ".profile.BAK"},
      {{"Partie M\xC3\xBCller.vld", "Partie M\xC3\xBCller.BAK"}, "Partie M\xC3\xBCller.vld",
       "Partie M\xC3\xBCller-1.vld", "Partie M\xC3\xBCller-1.BAK"},
      {{"\xC3\xA9" "checs.VLD", "\xC3\xA9" "checs.bak"}, "\xC3\xA9" "checs.vld", "\xC3\xA9" "checs-1.vld",
       "\xC3\xA9" "checs-1.BAK"},
      {{"\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F.pgn"}, "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F.pgn",
       "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F-1.pgn", "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F.BAK"},
      {{"\xE6\xA3\x8B\xE5\xB1\x80.vld", "\xE6\xA3\x8B\xE5\xB1\x80-1.vld"}, "\xE6\xA3\x8B\xE5\xB1\x80.vld",
       "\xE6\xA3\x8B\xE5\xB1\x80-2.vld", "\xE6\xA3\x8B\xE5\xB1\x80.BAK"},
  };
  for (const Case& c : cases) {
    TempDir d;
    for (const std::string& name : c.present) writeText(d.path / name, "x");
    EXPECT_EQ(in::FreeName(d.path, c.leaf), c.freeName) << c.leaf;
    EXPECT_EQ(in::FreeBackupName(d.path, c.leaf), c.backupName) << c.leaf;
  }
}

TEST(IncomingFiles, FreeNamesAreThoseFoundByTryingEveryNameInTurn) {
  // Folders holding names of the sequences in any letter case, with gaps: the name chosen from
  // one listing is the one that checking every name from the first gives.
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto anyCase = [&next](std::string s) {
    for (char& ch : s)
      if (std::isalpha(static_cast<unsigned char>(ch)) && next(2)) ch = static_cast<char>(std::toupper(ch));
    return s;
  };
  for (int round = 0; round < 40; ++round) {
    TempDir d;
    const int upTo = 1 + static_cast<int>(next(30));
    if (next(2)) writeText(d.path / anyCase("game.vld"), "g");
    if (next(2)) writeText(d.path / anyCase("game.bak"), "b");
    for (int k = 1; k <= upTo; ++k) {
      if (next(4)) writeText(d.path / anyCase("game-" + std::to_string(k) + ".vld"), "g");
      if (next(4)) writeText(d.path / anyCase("game-" + std::to_string(k) + ".bak"), "b");
    }
    EXPECT_EQ(in::FreeName(d.path, "game.vld"), freeNameTriedInTurn(d.path, "game", ".vld", "", true)) << round;
    EXPECT_EQ(in::FreeBackupName(d.path, "game.vld"), freeNameTriedInTurn(d.path, "game", ".BAK", "game.vld", true))
        << round;
    EXPECT_EQ(in::FreeBackupName(d.path, "game.bak"), freeNameTriedInTurn(d.path, "game", ".BAK", "game.bak", true))
        << round;
  }
}

TEST(IncomingFiles, BackupIsAWholeCopyAndTheOldBackupStays) {
  TempDir d;
  writeText(d.path / "game.vld", "old game");
  writeText(d.path / "game.BAK", "older backup");
  const fs::path bak = in::KeepBackup(d.path, "game.vld");
  EXPECT_EQ(bak, d.path / "game-1.BAK");
  EXPECT_EQ(readText(bak), "old game");
  EXPECT_EQ(readText(d.path / "game.BAK"), "older backup");
  EXPECT_EQ(readText(d.path / "game.vld"), "old game");
  in::WriteWhole(d.path, "game.vld", "new game");
  EXPECT_EQ(readText(d.path / "game.vld"), "new game");
  EXPECT_EQ(readText(bak), "old game");
  EXPECT_TRUE(in::KeepBackup(d.path, "none.vld").empty());
}

TEST(IncomingFiles, PlantedLinksAreNeverFollowed) {
  TempDir outside, d;
  writeText(outside.path / "secret", "keep me");
  ASSERT_EQ(::symlink((outside.path / "secret").c_str(), (d.path / "game.vld").c_str()), 0);
  // The backup moves the link aside; the save puts a file where the link stood.
  const fs::path bak = in::KeepBackup(d.path, "game.vld");
  EXPECT_TRUE(fs::is_symlink(bak));
  in::WriteWhole(d.path, "game.vld", "received");
  EXPECT_FALSE(fs::is_symlink(d.path / "game.vld"));
  EXPECT_EQ(readText(d.path / "game.vld"), "received");
  EXPECT_EQ(readText(outside.path / "secret"), "keep me");

  // A link straight under the name is replaced, not written through.
  ASSERT_EQ(::symlink((outside.path / "secret").c_str(), (d.path / "note.txt").c_str()), 0);
  in::WriteWhole(d.path, "note.txt", "x");
  EXPECT_EQ(readText(outside.path / "secret"), "keep me");
  EXPECT_EQ(readText(d.path / "note.txt"), "x");
}

}  // namespace

namespace {

using namespace connsupport;
using maildesk::TConnectionDialog;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The mailbox on a disk of its own that is full: a small file system where the machine lets a
// test mount one (its mail index then starts empty there), else the write faults standing in
// for it. With room for a message file, a new index entry finds no room for its page.
class FullMailbox {
 public:
  enum class Room { None, OneFileNoEntry };
  explicit FullMailbox(const fs::path& box) : box_(box), disk_(box) {
    if (disk_.mounted()) maildesk::OpenMailIndex(box_);
  }
  ~FullMailbox() {
    maildesk::fileio::setFaultHook({});
    maildesk::MailIndex.Done();  // the index of the small file system goes with it
  }
  void fill(Room room) {
    if (room == Room::None) {
      disk_.fill();
      return;
    }
    if (!disk_.mounted()) {
      disk_.fill(4096);
      maildesk::fileio::setFaultHook([](maildesk::fileio::Step step, const fs::path& file) {
        return step == maildesk::fileio::Step::Write && file.filename() == maildesk::MailIndexName ? ENOSPC : 0;
      });
      return;
    }
    // One page is left: the message file takes it, and the index has none for its first entry.
    ASSERT_EQ(maildesk::MailIndex.Count(), 0);
    const fs::path reserve = box_ / "reserve";
    writeText(reserve, std::string(4096, 'r'));
    disk_.fill();
    fs::remove(reserve);
  }
  void release() {
    maildesk::fileio::setFaultHook({});
    disk_.release();
  }

 private:
  fs::path box_;
  testsupport::FullDisk disk_;
};

using FullMailboxTest = PopMailboxTest<'v', 4>;

TEST_F(FullMailboxTest, ARetrievedMessageWithoutRoomForItsEntryLeavesNothingAndStaysOnTheServer) {
  const std::string game = "Partie M\xC3\xBCller.vld";
  const std::string chinese = "\xE6\xA3\x8B\xE5\xB1\x80 \xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F.pgn";
  writeText(games() / game, "old game");
  writeText(games() / "Partie M\xC3\xBCller.BAK", "older backup");
  writeText(attach() / "notes.txt", "old notes");
  const auto gamesBefore = snapshot(games());
  const auto attachBefore = snapshot(attach());
  // A game that replaces one (its backup beside an older one), a file replaced twice, a new
  // file written twice (the second backs up the first), an unnamed part.
  pop->deliver(user, rawMessage("Ann Lee", address, "\xC3\x89" "checs : Game 4 (12). Move : 12. Nf3", "12. Nf3",
                                {{game, "new game"},
                                 {"notes.txt", "new notes 1"},
                                 {"notes.txt", "new notes 2"},
                                 {chinese, "[Event \"1\"]"},
                                 {chinese, "[Event \"2\"]"},
                                 {"", "unnamed part"}}));
  dialogs->modalHandlers["maildesk::TSaveAttachmentDialog"] = [](QDialog&) { return 1; };
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  ASSERT_EQ(w->Listbox->count(), 1) << testing::PrintToString(w->LogLines());
  {
    FullMailbox full(box());
    full.fill(FullMailbox::Room::OneFileNoEntry);
    const std::size_t mark = w->LogLines().size();
    w->RetrieveAllButtonClick();
    const auto log = logSince(mark);
    ASSERT_TRUE(contains(log, "Attachment saved as : " + games().string() + "/Partie M\xFCller.vld"))
        << testing::PrintToString(log);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& l) {
                              return l.starts_with("Error : ") &&
                                     l.ends_with("Disk full (" + (box() / maildesk::MailIndexName).string() + ")");
                            }),
              1)
        << testing::PrintToString(log);
    EXPECT_FALSE(contains(log, "Deleting message 1")) << testing::PrintToString(log);
    // Nothing of the message is left: no message file, no entry, the folders as they were.
    EXPECT_TRUE(maildesk::MessageFiles(box()).empty()) << testing::PrintToString(maildesk::MessageFiles(box()));
    EXPECT_EQ(maildesk::MailIndex.Count(), 0);
    EXPECT_EQ(snapshot(games()), gamesBefore);
    EXPECT_EQ(snapshot(attach()), attachBefore);
    EXPECT_EQ(pop->messageFiles(user).size(), 1u);
    EXPECT_EQ(w->Listbox->count(), 1);

    // With room again the next check finds the index in order, and the message is stored once.
    full.release();
    EXPECT_TRUE(maildesk::MailIndexConsistent(maildesk::MailIndex, box()));
    w->RetrieveAllButtonClick();
    const std::vector<std::string> files = maildesk::MessageFiles(box());
    ASSERT_EQ(files.size(), 1u) << testing::PrintToString(w->LogLines());
    const std::vector<IndexRow> rows = indexRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fileName, files[0]);
    EXPECT_TRUE(maildesk::MailIndexConsistent(maildesk::MailIndex, box()));
    EXPECT_EQ(readText(games() / game), "new game");
    EXPECT_EQ(readText(games() / "Partie M\xC3\xBCller-1.BAK"), "old game");
    EXPECT_EQ(readText(attach() / "notes.txt"), "new notes 2");
    EXPECT_TRUE(pop->messageFiles(user).empty());
  }
}

TEST_F(FullMailboxTest, ARetrievedMessageWhoseEntryCannotBeFlushedPutsBackWhatStoodInTheWay) {
  // What stands under an attachment's name is moved aside, not copied, when it is no file: it
  // goes back under its name too.
  testsupport::TempDir outside;
  writeText(outside.path / "secret", "keep me");
  fs::create_symlink(outside.path / "secret", attach() / "link.txt");
  fs::create_directory(attach() / "folder.txt");
  writeText(attach() / "folder.txt" / "inside", "inside");
  writeText(attach() / "r\xC3\xA9sum\xC3\xA9.txt", "old");
  const auto attachBefore = snapshot(attach());
  pop->deliver(user, rawMessage("Ann Lee", address, "Game 5", "x",
                                {{"link.txt", "a"}, {"folder.txt", "b"}, {"r\xC3\xA9sum\xC3\xA9.txt", "c"}, {"new.txt", "d"}}));
  w->EditDelete->setChecked(true);
  w->UpdateButtonClick();
  ASSERT_EQ(w->Listbox->count(), 1) << testing::PrintToString(w->LogLines());
  maildesk::fileio::setFaultHook([](maildesk::fileio::Step step, const fs::path& file) {
    return step == maildesk::fileio::Step::Sync && file.filename() == maildesk::MailIndexName ? EIO : 0;
  });
  w->RetrieveAllButtonClick();
  maildesk::fileio::setFaultHook({});
  EXPECT_EQ(pop->messageFiles(user).size(), 1u) << testing::PrintToString(w->LogLines());
  EXPECT_TRUE(maildesk::MessageFiles(box()).empty());
  EXPECT_EQ(maildesk::MailIndex.Count(), 0);
  EXPECT_EQ(snapshot(attach()), attachBefore);
  EXPECT_TRUE(fs::is_symlink(attach() / "link.txt"));
  EXPECT_TRUE(fs::is_directory(attach() / "folder.txt"));
  EXPECT_EQ(readText(outside.path / "secret"), "keep me");
}

TEST_F(FullMailboxTest, ASentMessageWhoseCopyFindsNoRoomIsFiledAsQueuedAndNeverSentAgain) {
  mailservers::SmtpServer smtp;
  game::settings().SMTPServer = smtp.address();
  FullMailbox full(box());
  const fs::path queued = queueMessage(box(), address, "Partie M\xC3\xBCller (3). Move : 1. e4", true,
                                       {{"game.vld", "GAME"}, {"\xE6\xA3\x8B.txt", "notes"}});
  const std::string queuedBytes = readText(queued);
  full.fill(FullMailbox::Room::None);
  w->ClearLog();
  w->SendButtonClick();
  const auto& log = w->LogLines();
  ASSERT_EQ(smtp.envelopes().size(), 1u) << testing::PrintToString(log);

  // The queued file is now the Sent Mail copy, attachments and all, and its entry says so.
  EXPECT_FALSE(fs::exists(queued));
  const std::vector<std::string> files = maildesk::MessageFiles(box());
  ASSERT_EQ(files.size(), 1u) << testing::PrintToString(files);
  EXPECT_TRUE(files[0].ends_with(".003"));
  EXPECT_EQ(readText(box() / files[0]), queuedBytes);
  const std::vector<IndexRow> rows = indexRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fileName, files[0]);
  EXPECT_EQ(rows[0].subject, "Partie M\xC3\xBCller (3). Move : 1. e4");
  EXPECT_EQ(rows[0].saveCopy, 1);
  EXPECT_EQ(rows[0].hasAttachments, 2);
  EXPECT_TRUE(maildesk::MailIndexConsistent(maildesk::MailIndex, box()));

  // The log names the file that could not be written and what became of the message, and
  // claims no success.
  EXPECT_TRUE(contains(log, "Error : Disk full (" + (box() / files[0]).string() + ")")) << testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "Its copy for Sent Mail could not be stored: the message sent is kept in Sent Mail as it was queued"))
      << testing::PrintToString(log);
  EXPECT_FALSE(contains(log, "Success")) << testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "Connection closed"));
  EXPECT_TRUE(w->SendButton->isEnabled());

  full.release();
  w->ClearLog();
  w->SendButtonClick();
  EXPECT_EQ(w->LogLines(), (std::vector<std::string>{"", "** SENDING", "", "There is no mail in delivery queue"}));
  EXPECT_EQ(smtp.envelopes().size(), 1u);
}

}  // namespace

namespace {

using namespace connsupport;

// Received files under names in German, French, Russian and Chinese (the file system's UTF-8, as
// the names arrive in the parameter form of other mailers or as UTF-8 bytes), and one of a mailer
// that wrote Windows-1252 bytes: each is stored under the bytes it came with, and the window, the
// log and the stored message name it by its characters.
class ReceivedNames : public testsupport::StartedProgramTest {};

TEST_F(ReceivedNames, AreShownAsThePlayerKnowsThem) {
  const game::Directories& d = game::dirs();
  const std::string game = "Partie M\xC3\xBC" "ller.vld";
  writeText(d.GamesDir / game, "old game");
  const std::string raw =
      "From: Ann Lee <ann@example.org>\r\nTo: Pat <pat@example.org>\r\nSubject: Game 4\r\nMime-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n12. Nf3\r\n"
      "--B\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename*=utf-8''Partie%20M%C3%BCller.vld\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" + base64("new game") + "\r\n"
      "--B\r\nContent-Type: application/octet-stream; name=\"S\xC3\xA9gol\xC3\xA8ne \xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F \xE8\xB1\xA1.txt\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" + base64("notes") + "\r\n"
      "--B\r\nContent-Type: application/octet-stream; name=\"Caf\xE9.txt\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" + base64("menu") + "\r\n--B--\r\n";
  maildesk::TConnectionDialog& w = *game::windows().ConnectionDialog;
  QString label;
  dialogs->modalHandlers["maildesk::TSaveAttachmentDialog"] = [&](QDialog& dialog) {
    label = static_cast<maildesk::TSaveAttachmentDialog&>(dialog).LabelFileName->text();
    return 1;
  };
  w.ClearLog();
  w.msMessage.Clear();
  mail::DecodeMessage(raw, w.msMessage);
  w.StoreRetrieved(w.msMessage);

  const std::string other = "S\xC3\xA9gol\xC3\xA8ne \xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F \xE8\xB1\xA1.txt";
  EXPECT_EQ(readText(d.GamesDir / game), "new game");
  EXPECT_EQ(readText(d.GamesDir / "Partie M\xC3\xBC" "ller.BAK"), "old game");
  EXPECT_EQ(readText(d.AttachDir / other), "notes");
  EXPECT_EQ(readText(d.AttachDir / "Caf\xE9.txt"), "menu");

  EXPECT_EQ(label, QString::fromUtf8("Partie Müller.vld"));
  const std::string games = d.GamesDir.string() + "/", attach = d.AttachDir.string() + "/";
  EXPECT_EQ(w.LogLines(), (std::vector<std::string>{
                              "Creating backup of existing file : " + games + "Partie M\xFCller.BAK",
                              "Attachment saved as : " + games + "Partie M\xFCller.vld",
                              "Attachment saved as : " + attach + "S\xE9gol\xE8ne ?????? ?.txt",
                              "Attachment saved as : " + attach + "Caf\xE9.txt",
                          }));
  EXPECT_TRUE(w.Memo->toPlainText().contains(QString::fromUtf8("saved as : ") + QString::fromStdString(games) +
                                             QString::fromUtf8("Partie Müller.vld")))
      << w.Memo->toPlainText().toStdString();
  const std::vector<std::string> files = maildesk::MessageFiles(d.MailboxDir);
  ASSERT_EQ(files.size(), 1u);
  mail::TmsMessage stored;
  mail::LoadMessageFromFile((d.MailboxDir / files[0]).string(), stored);
  EXPECT_EQ(stored.Body, (std::vector<std::string>{
                             "12. Nf3", "---", "This message contained attachments, which have been saved as : ", "",
                             "   " + games + "Partie M\xFCller.vld",
                             "   (the file that was there is kept as " + games + "Partie M\xFCller.BAK)",
                             "   " + attach + "S\xE9gol\xE8ne ?????? ?.txt", "   " + attach + "Caf\xE9.txt"}));
}

}  // namespace
