// The files of retrieved mail: one leaf name per attachment, free names and numbered backups,
// whole writes that never follow a planted link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include "connectiondialog.h"
#include "testsupport.h"

namespace {

namespace in = maildesk::incoming;
namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeText;

TEST(IncomingFiles, LeafNameOfOutsideNames) {
  struct Case {
    std::string name;
    std::string leaf;
  };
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
