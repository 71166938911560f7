/*
 * Exercises the text helpers, the file naming, the file copy and the mail file count, mostly
 * through tables of inputs with their expected results. Tests that touch the disk work in a
 * temporary folder of their own, where the files put there beforehand decide the outcome. The
 * random source and the seed clock outlive a single call, so the tests that replace them share a
 * fixture that puts them back. FileCopy reports failure by exception, and its false result means
 * the copy was done.
 */
#include "utilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "files.h"
#include "fulldisk.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

void writeFile(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
// EXPECT_TRUE is needed because the ASSERT macros cannot be used in a function that returns a
// value; after a failed read the caller still gets a string.
std::string readBack(const fs::path& p) {
  std::string s;
  EXPECT_TRUE(plat::readFile(p, s)) << p;
  return s;
}

// A width of zero or less gives an empty text, and results stop at 255 characters, so a width of
// 400 yields 255.
TEST(Pad, RightAndLeft) {
  struct { const char* s; int n; char c; const char* right; const char* left; } cases[] = {
      {"abc", 2, '_', "ab", "ab"},       // a longer text loses its end in both
      {"abc", 5, '_', "abc__", "__abc"},
      {"7", 3, '0', "700", "007"},
      {"12345", 3, '0', "123", "123"},
      {"abc", 0, '_', "", ""},
      {"", 2, '-', "--", "--"},
      {"abc", 3, '_', "abc", "abc"},
      {"abc", -4, '_', "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(game::PadRight(c.s, c.n, c.c), c.right) << c.s << " " << c.n;
    EXPECT_EQ(game::PadLeft(c.s, c.n, c.c), c.left) << c.s << " " << c.n;
  }
  EXPECT_EQ(game::PadRight("x", 400, '.').size(), 255u);
}

// A name with a comma stays as it is; otherwise the text is split at its first blank and the parts
// change places. The long case would come to 254 + 2 + 1 = 257 characters and is cut to 255.
TEST(LastNameFirst, Table) {
  struct { const char* in; const char* out; } cases[] = {
      {"Kasparov", "Kasparov"},
      {"Kasparov, Garry", "Kasparov, Garry"},
      {"Garry Kasparov", "Kasparov, Garry"},
      {"Jose Raul Capablanca", "Raul Capablanca, Jose"},  // the second and third word stay together
      {"Garry ", ", Garry"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(game::LastNameFirst(c.in), c.out) << c.in;
  EXPECT_EQ(game::LastNameFirst("a " + std::string(254, 'b')).size(), 255u);
}

TEST(CommasToBlanks, KeepsTheLength) {
  EXPECT_EQ(game::CommasToBlanks("a,b,,c"), "a b  c");
  EXPECT_EQ(game::CommasToBlanks(""), "");
}

// An unknown mode such as X returns the text unchanged. B strips both ends only, while A also
// removes the blank between a and b.
TEST(StripChar, Modes) {
  struct { char mode; char c; const char* in; const char* out; } cases[] = {
      {'L', ' ', "  ab  ", "ab  "}, {'l', ' ', "  ab  ", "ab  "}, {'R', ' ', "  ab  ", "  ab"},
      {'r', ' ', "  ab  ", "  ab"}, {'B', ' ', "  ab  ", "ab"},   {'b', ' ', "  ab  ", "ab"},
      {'A', ' ', " a b ", "ab"},    {'A', '.', "...", ""},         {'L', '.', "...", ""},
      {'B', '.', "", ""},           {'X', ' ', "  ab  ", "  ab  "}, {'A', 'x', "abc", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(game::StripChar(c.mode, c.c, c.in), c.out) << c.mode << " [" << c.in << "]";
}

// Each player gives two characters: the first of the name and the one after its first blank, so A
// B C gives AB. Whatever is not a plain letter there becomes an underscore, as in _P for ../etc
// passwd.
TEST(NewGameFileName, InitialsAndNumbers) {
  TempDir d;
  struct { const char* white; const char* black; const char* name; } cases[] = {
      {"Garry Kasparov", "Anatoly Karpov", "GK-AK001.VLD"},
      {"Kasparov", "Karpov", "KK-KK001.VLD"},  // no blank: the first letter twice
      {"garry kasparov", "", "GK-__001.VLD"},  // upper case; an empty name
      {"Garry ", "A B C", "G_-AB001.VLD"},     // a blank at the end adds nothing
      // Names from received games: nothing that is unsafe in a file name.
      {"../etc passwd", "/ \\", "_P-__001.VLD"},
      {"a/b c", "\x01x \x7f", "AC-__001.VLD"},
      {". .", ".. ..", "__-__001.VLD"},
      {"\xC9mile Zola", "O-O x_y", "_Z-OX001.VLD"},
  };
  for (const auto& c : cases) EXPECT_EQ(game::NewGameFileName(d.path, c.white, c.black), c.name) << c.white;
}

TEST(NewGameFileName, TakesTheFirstFreeNumberAndStopsAt999) {
  TempDir d;
  writeFile(d.path / "GK-AK001.VLD", "");
  EXPECT_EQ(game::NewGameFileName(d.path, "Garry Kasparov", "Anatoly Karpov"), "GK-AK002.VLD");
  writeFile(d.path / "gk-ak002.vld", "");  // letter case does not make a name free
  EXPECT_EQ(game::NewGameFileName(d.path, "Garry Kasparov", "Anatoly Karpov"), "GK-AK003.VLD");
  // Fills the remaining numbers up to 999. Numbering is separate for each pair of initials, so
  // another opponent still gets 001, and a removed file opens its gap again at 500.
  for (int n = 3; n <= 999; ++n) writeFile(d.path / ("GK-AK" + game::PadLeft(std::to_string(n), 3, '0') + ".VLD"), "");
  EXPECT_THROW(game::NewGameFileName(d.path, "Garry Kasparov", "Anatoly Karpov"), game::GameFileNamesExhausted);
  EXPECT_EQ(game::NewGameFileName(d.path, "Garry Kasparov", "Boris Spassky"), "GK-BS001.VLD");
  fs::remove(d.path / "GK-AK500.VLD");
  EXPECT_EQ(game::NewGameFileName(d.path, "Garry Kasparov", "Anatoly Karpov"), "GK-AK500.VLD");
}

TEST(FileCopy, CopiesEveryBlockAndAnswersFalse) {
  TempDir d;
  std::string data;
  std::mt19937 rng(5);
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(rng());
  writeFile(d.path / "src", data);
  writeFile(d.path / "dst", "old contents that are longer than nothing");
  EXPECT_FALSE(game::FileCopy(d.path / "src", d.path / "dst"));
  EXPECT_EQ(readBack(d.path / "dst"), data);
  // An empty source over a 5000-byte target shows that no old bytes remain.
  writeFile(d.path / "empty", "");
  EXPECT_FALSE(game::FileCopy(d.path / "empty", d.path / "dst"));
  EXPECT_EQ(readBack(d.path / "dst"), "");
}

TEST(FileCopy, RaisesTheFileErrorForEveryFailure) {
  TempDir d;
  writeFile(d.path / "src", std::string(10000, 'x'));
  EXPECT_THROW(game::FileCopy(d.path / "missing", d.path / "dst"), plat::FileError);
  EXPECT_FALSE(fs::exists(d.path / "dst"));
  EXPECT_THROW(game::FileCopy(d.path / "src", d.path / "no" / "dst"), plat::FileError);
  EXPECT_THROW(game::FileCopy(d.path, d.path / "dst"), plat::FileError);  // a folder reads no bytes
  // A device is never replaced by a copy.
  if (fs::exists("/dev/full")) EXPECT_THROW(game::FileCopy(d.path / "src", "/dev/full"), plat::FileError);
}

TEST(FileCopy, OnAFullDiskLeavesNoTargetOrTheOldOneWhole) {
  TempDir d;
  testsupport::FullDisk disk(d.path);
  writeFile(d.path / "src", std::string(10000, 'x'));
  writeFile(d.path / "old", "the old notes");
  // The sources have to be written before the disk is filled. A copy that emptied its target
  // before writing would lose the old notes, so the old file must stay until the new data is
  // complete.
  disk.fill();
  for (const char* target : {"new", "old"}) {
    try {
      game::FileCopy(d.path / "src", d.path / target);
      ADD_FAILURE() << "a copy onto a full disk was taken for done";
    } catch (const plat::FileError& e) {
      EXPECT_NE(std::string(e.what()).find("Disk full"), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(d.path / "new"));
  EXPECT_EQ(readBack(d.path / "old"), "the old notes");
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(d.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  names.erase(std::remove(names.begin(), names.end(), "filler"), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old", "src"}));  // no temporary left
}

// The added dot makes a different path to the same file, so comparing the path texts would miss
// it, and opening the target for truncation would wipe the source.
TEST(FileCopy, OntoItselfLeavesTheFile) {
  TempDir d;
  writeFile(d.path / "game.txt", "notes");
  EXPECT_FALSE(game::FileCopy(d.path / "game.txt", d.path / "." / "game.txt"));
  EXPECT_EQ(readBack(d.path / "game.txt"), "notes");
}

class UniqueName : public ::testing::Test {
 protected:
  // The test's random source captures local variables by reference; left in place, it would be
  // called after they are gone.
  void TearDown() override {
    game::SetRandomSource({});
    game::SetSeedClock({});
  }
};

// A name is a draw below 60000 in five digits and one below 999 in three. The pair 123 and 7 gives
// 00123007, which exists, twice over; the third pair gives 59999998. Exactly six draws are
// supplied, so one more would run past the vector.
TEST_F(UniqueName, EightDigitsThatDoNotExistYet) {
  TempDir d;
  std::vector<unsigned> draws = {123, 7, 123, 7, 59999, 998};
  std::size_t next = 0;
  std::vector<unsigned> ranges;
  game::SetRandomSource([&](unsigned range) {
    ranges.push_back(range);
    return draws[next++];
  });
  writeFile(d.path / "00123007.002", "");
  EXPECT_EQ(game::MakeUniqueFileName(d.path, "002"), d.path / "59999998.002");
  EXPECT_EQ(ranges, (std::vector<unsigned>{60000, 999, 60000, 999, 60000, 999}));
  EXPECT_FALSE(fs::exists(d.path / "59999998.002")) << "nothing is created";
}

// Fifty names must ask the clock only once. Setting a clock again makes the next name reseed,
// which is why the call is repeated before the last comparison; without it the generator would
// simply go on.
TEST_F(UniqueName, TheGeneratorIsSeededOncePerRun) {
  TempDir d;
  int seeds = 0;
  game::SetSeedClock([&] {
    ++seeds;
    return std::uint64_t{42};
  });
  std::set<fs::path> names;
  for (int i = 0; i < 50; ++i) {
    const fs::path p = game::MakeUniqueFileName(d.path, "000");
    const std::string stem = p.stem().string();
    ASSERT_EQ(stem.size(), 8u);
    EXPECT_LT(std::stoi(stem.substr(0, 5)), 60000);
    EXPECT_LE(std::stoi(stem.substr(5)), 998);
    names.insert(p);
  }
  EXPECT_EQ(seeds, 1);
  // Nothing is created between calls, so a repeat among the 60000 * 999 names is possible, and a
  // few are tolerated.
  EXPECT_GT(names.size(), 45u) << "the names are not all drawn alike";
  // The same seed gives the same names again.
  game::SetSeedClock([] { return std::uint64_t{42}; });
  const fs::path first = game::MakeUniqueFileName(d.path, "000");
  game::SetSeedClock([] { return std::uint64_t{42}; });
  EXPECT_EQ(game::MakeUniqueFileName(d.path, "000"), first);
}

// The extension matches in any letter case and at full length, so 000 does not count x.0000. A
// question mark stands for exactly one character: 00? finds three files and the folder but not
// 00000004.00. A missing folder counts as 0.
TEST(CountMailFiles, CountsEntriesOfTheFolderExtension) {
  TempDir d;
  for (const char* n : {"00000001.000", "00000002.000", "00000003.001", "00000004.00", "x.0000", "Y.ABC"}) writeFile(d.path / n, "");
  fs::create_directory(d.path / "folder.000");  // entries of any kind count
  EXPECT_EQ(game::CountMailFiles(d.path, "000"), 3);
  EXPECT_EQ(game::CountMailFiles(d.path, "001"), 1);
  EXPECT_EQ(game::CountMailFiles(d.path, "00?"), 4);
  EXPECT_EQ(game::CountMailFiles(d.path, "002"), 0);
  EXPECT_EQ(game::CountMailFiles(d.path, "abc"), 1);
  EXPECT_EQ(game::CountMailFiles(d.path / "missing", "000"), 0);
}

}  // namespace
