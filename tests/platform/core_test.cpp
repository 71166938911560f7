#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cp1252.h"
#include "errors.h"
#include "files.h"
#include "fulldisk.h"
#include "instancelock.h"
#include "profile.h"
#include "shortstring.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string readText(const fs::path& p) {
  std::string s;
  plat::readFile(p, s);
  return s;
}

}  // namespace

TEST(Text, SplitLinesAtAnyLineEnd) {
  using Lines = std::vector<std::string>;
  const struct { const char* text; Lines lines; } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},  // a last line without its end counts
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},     // a final line end adds no empty line
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"a\r", {"a"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::splitLines(c.text), c.lines) << c.text;
}

TEST(ShortString, AFollowedTextIsCopiedWithItsRoom) {
  const std::string buffer = "abcdefgh";  // the text and the bytes behind it
  plat::ShortString<5> s;
  s.assignFollowed(std::string_view(buffer).substr(0, 2));
  EXPECT_EQ(s.str(), "ab");
  EXPECT_EQ(s.raw()[3], 'c');  // behind the text, not part of it
  s.assignFollowed(std::string_view(buffer).substr(1, 7));
  EXPECT_EQ(s.str(), "bcdef");  // cut to the capacity
  s.assignFollowed(std::string_view(buffer).substr(0, 0));
  EXPECT_TRUE(s.empty());
}

TEST(ShortString, CutsOnAssignmentAndKeepsBytesBehindTheText) {
  plat::ShortString<5> s;
  s = "abcdefgh";
  EXPECT_EQ(s.str(), "abcde");
  EXPECT_EQ(s.raw()[0], 5);
  s = "xy";
  EXPECT_EQ(s.str(), "xy");
  // The old characters stay behind the new text, as in the stored record.
  EXPECT_EQ(s.raw()[3], 'c');
  s.raw()[0] = 200;  // a damaged length byte reads as the capacity
  EXPECT_EQ(s.size(), 5u);
  s.clampLength();
  EXPECT_EQ(s.raw()[0], 5);
}

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(plat::utf8ToCp1252(plat::cp1252ToUtf8(all)), all);
  EXPECT_EQ(plat::cp1252ToUtf8("\x80"), "\xE2\x82\xAC");     // euro sign
  EXPECT_EQ(plat::cp1252ToUtf8("\xF1"), "\xC3\xB1");         // n with tilde
  EXPECT_EQ(plat::utf8ToCp1252("\xE2\x99\x94"), "?");        // a chess king has no byte
}

TEST(StrToInt, AcceptsWholeNumbersOnly) {
  EXPECT_EQ(plat::strToInt("32768"), 32768);
  EXPECT_EQ(plat::strToInt("-5"), -5);
  EXPECT_EQ(plat::strToInt("$FF"), 255);
  for (const char* bad : {"", "12a", " 12", "1.5", "green", "99999999999"}) {
    try {
      plat::strToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const plat::ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
    }
  }
}

TEST(Patterns, MatchWithoutLetterCase) {
  struct Case { const char* name; const char* pattern; bool match; };
  const Case cases[] = {
      {"game.vld", "*.vld", true},   {"GAME.VLD", "*.vld", true},  {"game.vld.txt", "*.vld", false},
      {"12345678.000", "*.00?", true}, {"12345678.010", "*.00?", false}, {"x", "*.*", true},
      {"abc", "a*c", true},          {"ac", "a?c", false},
      {"*1.VLD", "*.vld", true},      {"x*1.VLD", "*.vld", true},   {"a*", "a*", true},
      {"ab", "a\\*", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::matchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(Patterns, ListingFindsNamesThatHoldAStar) {
  TempDir d;
  for (const char* name : {"*1.VLD", "x*1.VLD", "plain.vld", "other.txt"}) writeText(d.path / name, "");
  EXPECT_EQ(plat::listMatching(d.path, "*.vld"), (std::vector<std::string>{"*1.VLD", "plain.vld", "x*1.VLD"}));
}

TEST(ReplaceFile, OnAFullDiskRaisesAndLeavesTheOldFileAndNoTemporary) {
  TempDir d;
  testsupport::FullDisk disk(d.path);
  const fs::path f = d.path / "game.vld";
  plat::replaceFile(f, std::string(3000, 'o'));
  disk.fill();
  try {
    plat::replaceFile(f, std::string(3000, 'n'));
    ADD_FAILURE() << "a write on a full disk was taken for done";
  } catch (const plat::FileError& e) {
    // The error names the file the player knows, not the temporary file behind it.
    EXPECT_EQ(std::string(e.what()), "Disk full (" + f.string() + ")");
  }
  EXPECT_EQ(readText(f), std::string(3000, 'o'));
  {
    // A replacement given up before it is put in place leaves the old file too.
    disk.release();
    plat::FileReplacement r(f);
    r.write("never used");
  }
  EXPECT_EQ(readText(f), std::string(3000, 'o'));
  for (auto& e : fs::directory_iterator(d.path))
    EXPECT_FALSE(plat::isReplacementTempName(e.path().filename().string())) << e.path();
  // A folder or a device is never replaced by a file.
  fs::create_directory(d.path / "sub");
  EXPECT_THROW(plat::replaceFile(d.path / "sub", "x"), plat::FileError);
  EXPECT_TRUE(fs::is_directory(d.path / "sub"));
}

// Files of the desktop under names in German, French, Russian and Chinese, in a folder with an
// accented name: a failed replacement names the file in the program's Windows-1252 text, which
// is what the boxes and the logs show; a character that text lacks is "?".
TEST(ReplaceFile, AFailureNamesTheFileInTheProgramsText) {
  TempDir d;
  const fs::path folder = d.path / "Ordner f\xC3\xBCr Anna";
  fs::create_directory(folder);
  const std::string shownFolder = d.path.string() + "/Ordner f\xFCr Anna/";
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"Spielstand f\xC3\xBCr \xC3\x96si.txt", "Spielstand f\xFCr \xD6si.txt"},
      {"S\xC3\xA9gol\xC3\xA8ne \xC3\xA0 No\xC3\xABl.pgn", "S\xE9gol\xE8ne \xE0 No\xEBl.pgn"},
      {"\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F.vld", "??????.vld"},
      {"\xE8\xB1\xA1\xE6\xA3\x8B.txt", "??.txt"},
  };
  for (const auto& c : cases) {
    plat::setWriteFault(plat::WriteFault{folder, 0});
    try {
      plat::replaceFile(folder / c.name, "data");
      ADD_FAILURE() << "a write on a full disk was taken for done";
    } catch (const plat::FileError& e) {
      EXPECT_EQ(std::string(e.what()), "Disk full (" + shownFolder + c.shown + ")");
    }
    plat::setWriteFault(std::nullopt);
    try {
      plat::replaceFile(folder / "fehlt" / c.name, "data");
      ADD_FAILURE() << "a file in a missing folder was taken for written";
    } catch (const plat::FileError& e) {
      EXPECT_EQ(std::string(e.what()), "File not found (" + shownFolder + "fehlt/" + c.shown + ")");
    }
  }
  // A name of bytes that are no UTF-8 (an "ü" of Windows-1252) is named by those bytes.
  plat::setWriteFault(plat::WriteFault{folder, 0});
  EXPECT_THROW(
      {
        try {
          plat::replaceFile(folder / "M\xFCller.txt", "data");
        } catch (const plat::FileError& e) {
          EXPECT_EQ(std::string(e.what()), "Disk full (" + shownFolder + "M\xFCller.txt)");
          throw;
        }
      },
      plat::FileError);
  plat::setWriteFault(std::nullopt);
}

TEST(ReplaceFile, ANameNearTheLimitIsReplacedToo) {
  TempDir d;
  for (std::size_t length : {247u, 248u, 255u}) {
    const fs::path f = d.path / std::string(length, 'n');
    plat::replaceFile(f, "old");
    plat::replaceFile(f, "new");
    EXPECT_EQ(readText(f), "new") << length;
  }
  for (auto& e : fs::directory_iterator(d.path))
    EXPECT_FALSE(plat::isReplacementTempName(e.path().filename().string())) << e.path();
}

namespace {
// The name of the temporary file a replacement of `file` makes, seen while it is under way.
std::string temporaryOfAReplacement(const fs::path& file) {
  std::string seen;
  plat::FileReplacement r(file);
  for (auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename() != file.filename()) seen = e.path().filename().string();
  return seen;
}
}  // namespace

TEST(StaleReplacements, OnlyTheReplacementsOwnTemporariesAreRemoved) {
  TempDir d;
  // What replacements really leave: one seen under way, and names of the same making.
  const std::string real = temporaryOfAReplacement(d.path / "game.vld");
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.rfind(".game.vld.vldtmp-", 0), 0u) << real;
  const std::string stale[] = {real, ".game.vld.vldtmp-Ab12Cd", ".veldan.ini.vldtmp-x0Y9zZ", "..vld.vldtmp-aaaaaa"};
  // A player's files, however much they look like temporaries: hidden files, backups, names
  // that miss the replacement's pattern by one character.
  const char* kept[] = {"game.vld.Ab12Cd", ".game.vld.Ab12C", ".game.vld.Ab1-Cd", ".game.vldAb12Cd", ".abcdef",
                        "notes.txt", ".hidden", ".notes.backup", ".report.backup", "x.abcdef", ".game.vld.Ab12Cd",
                        "game.vld.vldtmp-Ab12Cd", ".vldtmp-Ab12Cd", ".game.vld.vldtmp-Ab12C", ".game.vld.vldtmp-Ab1-Cd",
                        ".game.vld.vldtmpXAb12Cd", ".game.vld.VLDTMP-Ab12Cd", ".game.vld.vldtmp-Ab12Cd7"};
  for (const std::string& n : stale) writeText(d.path / n, "x");
  for (const char* n : kept) writeText(d.path / n, "x");
  fs::create_directory(d.path / ".dir.vldtmp-abcdef");
  fs::create_directory(d.path / "sub");
  writeText(d.path / "sub" / ".game.vld.vldtmp-Ab12Cd", "x");  // folders below are not the program's to clean
  fs::create_symlink(d.path / "notes.txt", d.path / ".link.vldtmp-abcdef");
  EXPECT_EQ(plat::removeStaleReplacements(d.path), 4);
  for (const std::string& n : stale) EXPECT_FALSE(fs::exists(d.path / n)) << n;
  for (const char* n : kept) EXPECT_TRUE(fs::exists(d.path / n)) << n;
  EXPECT_TRUE(fs::exists(d.path / ".dir.vldtmp-abcdef"));
  EXPECT_TRUE(fs::exists(d.path / "sub" / ".game.vld.vldtmp-Ab12Cd"));
  EXPECT_TRUE(fs::is_symlink(d.path / ".link.vldtmp-abcdef"));
  EXPECT_EQ(plat::removeStaleReplacements(d.path / "missing"), 0);
}

// A name near the limit of 255 bytes is cut short in its temporary's name, never the marker.
TEST(StaleReplacements, TheTemporaryOfALongNameKeepsThePatternAndFits) {
  TempDir d;
  for (std::size_t length : {1u, 240u, 241u, 247u, 248u, 255u}) {
    const std::string tmpl = fs::path(plat::tempTemplateBeside(d.path / std::string(length, 'n'))).filename();
    EXPECT_LE(tmpl.size(), 255u) << length;
    const std::size_t kept = std::min<std::size_t>(length, 240);
    EXPECT_EQ(tmpl, "." + std::string(kept, 'n') + ".vldtmp-XXXXXX") << length;
    const std::string real = temporaryOfAReplacement(d.path / std::string(length, 'n'));
    EXPECT_TRUE(plat::isReplacementTempName(real)) << length << " " << real;
    EXPECT_EQ(real.size(), tmpl.size()) << length;
  }
}

TEST(ReplaceFile, WritesWholeFileAndKeepsTheOldOneOnFailure) {
  TempDir d;
  const fs::path f = d.path / "a.bin";
  plat::replaceFile(f, std::string("one\0two", 7));
  EXPECT_EQ(readText(f), std::string("one\0two", 7));
  plat::replaceFile(f, "second", 0600);
  EXPECT_EQ(readText(f), "second");
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder that cannot be written to: the old file stays whole.
  if (geteuid() != 0) {
    chmod(d.path.c_str(), 0500);
    EXPECT_THROW(plat::replaceFile(f, "third"), plat::FileError);
    chmod(d.path.c_str(), 0700);
    EXPECT_EQ(readText(f), "second");
  }
  EXPECT_THROW(plat::replaceFile(d.path / "missing" / "x", "y"), plat::FileError);
  // No temporary file is left behind.
  int n = 0;
  for (auto& e : fs::directory_iterator(d.path)) n += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(n, 1);
}

TEST(ProfileFile, ReadsAsTheDesktopProfileFunctionsDo) {
  TempDir d;
  const fs::path f = d.path / "x.ini";
  writeText(f,
            "[other]\r\nSMTP Server=wrong\r\n"
            "[setup]\r\n smtp server =  mail.example.org  \r\nsmtp server=second\r\n"
            "Flag=yes\r\nFlag2=YES\r\nEmpty=\r\n;comment=1\r\n");
  plat::ProfileFile ini(f);
  EXPECT_EQ(ini.readString("Setup", "SMTP Server", "?"), "mail.example.org");  // case, trim, first wins
  EXPECT_EQ(ini.readString("SETUP", "Missing", "def"), "def");
  EXPECT_EQ(ini.readString("Setup", "Empty", "def"), "");
  EXPECT_EQ(ini.readString("Setup", ";comment", "def"), "def");
  EXPECT_FALSE(ini.readYesNo("Setup", "Flag", true));
  EXPECT_TRUE(ini.readYesNo("Setup", "Flag2", false));
  EXPECT_EQ(ini.readString("Nowhere", "SMTP Server", "none"), "none");
}

TEST(ProfileFile, WritesInPlaceOrAddsKeyAndSection) {
  TempDir d;
  const fs::path f = d.path / "x.ini";
  writeText(f, "[SETUP]\r\n\r\nUser Name=\r\nSMTP server=old\r\n\r\n[Other]\r\nA=1\r\n");
  plat::ProfileFile ini(f);
  ini.writeString("Setup", "SMTP Server", "new");
  ini.writeString("setup", "Last Game", "g.vld");
  ini.writeString("Third", "K", "v");
  EXPECT_EQ(readText(f),
            "[SETUP]\r\n\r\nUser Name=\r\nSMTP server=new\r\nLast Game=g.vld\r\n\r\n[Other]\r\nA=1\r\n"
            "\r\n[Third]\r\nK=v\r\n");
  // A missing file is created.
  plat::ProfileFile fresh(d.path / "new.ini");
  fresh.writeYesNo("Setup", "Flag", true);
  EXPECT_EQ(readText(d.path / "new.ini"), "[Setup]\r\nFlag=YES\r\n");
  // Several values at once give the same text as one by one.
  writeText(f, "[SETUP]\r\n\r\nUser Name=\r\nSMTP server=old\r\n\r\n[Other]\r\nA=1\r\n");
  ini.writeStrings("Setup", {{"SMTP Server", "new"}, {"Last Game", "g.vld"}, {"User Name", "Ann"}});
  EXPECT_EQ(readText(f), "[SETUP]\r\n\r\nUser Name=Ann\r\nSMTP server=new\r\nLast Game=g.vld\r\n\r\n[Other]\r\nA=1\r\n");
}

TEST(InstanceLock, ASecondProcessCannotTakeIt) {
  TempDir d;
  const fs::path f = d.path / "lock";
  plat::InstanceLock lock;
  ASSERT_TRUE(lock.acquire(f));
  auto tryInChild = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      plat::InstanceLock other;
      _exit(other.acquire(f) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(tryInChild(), 1);
  lock.release();
  EXPECT_EQ(tryInChild(), 0);
}
