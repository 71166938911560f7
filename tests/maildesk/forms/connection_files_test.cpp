// The files of retrieved mail: one leaf name per attachment, free names and numbered backups,
// whole writes that never follow a planted link.
#include <gtest/gtest.h>
#include <unistd.h>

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
