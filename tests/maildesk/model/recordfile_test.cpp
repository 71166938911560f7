#include "recordfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using maildesk::TRecordFile;
using maildesk::fileio::Step;
using scratch::readBytes;
using scratch::writeBytes;

// A small record: Name string[10] at 0 (11 bytes), Tag at 11, the flag at 12.
struct Rec : maildesk::RecordBuffer {
  plat::ShortString<10> Name;
  std::uint8_t Tag = 0;
  std::uint8_t Deleted = 0;
  int loads = 0;  // how often a record was loaded into the buffer
  void LoadRecord(const std::uint8_t* b) override {
    ++loads;
    std::memcpy(Name.raw().data(), b, 11);
    Name.clampLength();
    Tag = b[11];
    Deleted = b[12];
  }
  void StoreRecord(std::uint8_t* b) const override {
    std::memcpy(b, Name.raw().data(), 11);
    b[11] = Tag;
    b[12] = Deleted;
  }
};
constexpr std::size_t RecSize = 13;

std::string record(const std::string& name, std::uint8_t tag, std::uint8_t flag = 0) {
  std::string r(RecSize, '\0');
  r[0] = static_cast<char>(name.size());
  std::memcpy(r.data() + 1, name.data(), name.size());
  r[11] = static_cast<char>(tag);
  r[12] = static_cast<char>(flag);
  return r;
}

// The names of the records of a file, in file order, with "*" for a marked one.
std::vector<std::string> names(const fs::path& file) {
  const std::string s = readBytes(file);
  std::vector<std::string> v;
  for (std::size_t at = 0; at + RecSize <= s.size(); at += RecSize)
    v.push_back(s.substr(at + 1, static_cast<unsigned char>(s[at])) + (s[at + 12] == 1 ? "*" : ""));
  return v;
}

class RecordFileTest : public ::testing::Test {
 protected:
  void make(const std::vector<std::string>& records) {
    std::string s;
    for (const auto& r : records) s += r;
    writeBytes(file(), s);
    rf.Open(file().string());
    ASSERT_TRUE(rf.Opened);
  }
  fs::path file() const { return dir / "records.lst"; }
  scratch::TempDir dir;
  Rec buf;
  TRecordFile rf{buf, RecSize - 1};
};

TEST_F(RecordFileTest, GoToClampsToTheRecordsThereAre) {
  make({record("one", 1), record("two", 2), record("three", 3)});
  const struct {
    long n;
    int tag;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {2, 2}, {3, 3}, {6, 3}, {40000, 3}, {-40000, 1}};
  for (const auto& c : cases) {
    rf.GoTo(c.n);
    EXPECT_EQ(buf.Tag, c.tag) << c.n;
    EXPECT_EQ(rf.RecNo(), c.tag) << c.n;
  }
  // Read and Write keep the position.
  rf.GoTo(2);
  buf.Name = "TWO";
  EXPECT_TRUE(rf.Write());
  EXPECT_EQ(rf.RecNo(), 2);
  rf.Read();
  EXPECT_EQ(buf.Name.str(), "TWO");
  EXPECT_EQ(names(file()), (std::vector<std::string>{"one", "TWO", "three"}));
}

TEST_F(RecordFileTest, EmptyFileAndTrailingFragment) {
  make({});
  buf.Name = "kept";
  rf.GoTo(1);
  rf.Read();
  EXPECT_EQ(buf.Name.str(), "kept") << "nothing to read: the buffer stays";
  EXPECT_EQ(rf.Count(), 0);
  EXPECT_EQ(rf.RecNo(), 0);
  rf.ToggleDeleted();
  EXPECT_EQ(fs::file_size(file()), 0u);
  EXPECT_FALSE(rf.Find("kept", buf.Name));

  // A fragment shorter than a record is not counted; an append lands on whole-record bounds.
  rf.Done();
  make({record("a", 1), std::string(4, 'x')});
  EXPECT_EQ(rf.Count(), 1);
  buf.Name = "b";
  buf.Deleted = 1;
  rf.Append();
  EXPECT_EQ(rf.Count(), 2);
  EXPECT_EQ(rf.RecNo(), 2);
  EXPECT_EQ(buf.Deleted, 0) << "the appended flag is 0 whatever the buffer held";
  EXPECT_EQ(fs::file_size(file()), 2 * RecSize);
  EXPECT_EQ(names(file()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(readBytes(file())[2 * RecSize - 1], 0);
}

TEST_F(RecordFileTest, AFullFileRefusesAnAppend) {
  make({record("first", 1)});
  fs::resize_file(file(), 0xFFFE * RecSize);  // (sparse: the records after the first are zeros)
  buf.Name = "last";
  rf.Append();
  EXPECT_EQ(rf.Count(), 0xFFFF);
  EXPECT_THROW(rf.Append(), plat::FileError);
  EXPECT_EQ(fs::file_size(file()), 0xFFFFu * RecSize);
  rf.GoTo(0xFFFF);
  EXPECT_EQ(buf.Name.str(), "last");
}

TEST_F(RecordFileTest, DeletedFlags) {
  make({record("a", 1), record("b", 2, 2)});
  rf.GoTo(1);
  rf.ToggleDeleted();
  EXPECT_TRUE(rf.IsDeleted());
  rf.ToggleDeleted();
  EXPECT_FALSE(rf.IsDeleted());
  EXPECT_EQ(readBytes(file()).substr(0, RecSize), record("a", 1));
  rf.GoTo(2);
  EXPECT_FALSE(rf.IsDeleted()) << "a flag of 2 counts as live";
  rf.ToggleDeleted();
  EXPECT_EQ(readBytes(file())[RecSize + 12], 1);
}

TEST_F(RecordFileTest, LengthBytesBeyondTheFieldAreCut) {
  std::string r = record("abcdefghij", 1);
  r[0] = static_cast<char>(200);
  make({r});
  rf.First();
  EXPECT_EQ(buf.Name.str(), "abcdefghij");
}

TEST_F(RecordFileTest, Pack) {
  // Nothing marked: the same bytes, 0 dropped.
  make({record("a", 1), record("b", 2, 2), record("c", 3)});
  const std::string before = readBytes(file());
  EXPECT_EQ(rf.Pack(), 0);
  EXPECT_EQ(readBytes(file()), before);
  EXPECT_EQ(buf.Name.str(), "a");
  // A flag of 2 toggles to 1 and is then dropped with the other marked record.
  rf.GoTo(2);
  rf.ToggleDeleted();
  rf.GoTo(3);
  rf.ToggleDeleted();
  EXPECT_EQ(rf.Pack(), 2);
  EXPECT_EQ(names(file()), (std::vector<std::string>{"a"}));
}

TEST_F(RecordFileTest, PackDropsMarkedRecords) {
  make({record("a", 1, 1), record("b", 2), record("c", 3, 1), record("d", 4)});
  EXPECT_EQ(rf.Pack(), 2);
  EXPECT_EQ(names(file()), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(rf.RecNo(), 1);
  EXPECT_EQ(buf.Name.str(), "b");
  EXPECT_TRUE(rf.Opened);
  buf.Name = "e";
  rf.Append();
  EXPECT_EQ(names(file()), (std::vector<std::string>{"b", "d", "e"})) << "the reopened file is the new one";
  // All marked: an empty file, a cleared buffer, RecNo 0.
  for (long i = 1; i <= 3; ++i) {
    rf.GoTo(i);
    rf.ToggleDeleted();
  }
  EXPECT_EQ(rf.Pack(), 3);
  EXPECT_EQ(fs::file_size(file()), 0u);
  EXPECT_EQ(rf.RecNo(), 0);
  EXPECT_TRUE(buf.Name.empty());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"records.lst"}));
}

TEST_F(RecordFileTest, SortByComparesJoinedKeysBytewise) {
  const struct {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"bob", "Alice", "alice", "Bob"}, {"Alice", "Bob", "alice", "bob"}},
      // 'Ann' of record 3 is 'Ann00003', after 'Ann Lee00001' (a blank is below "0").
      {{"Ann Lee", "Zed", "Ann"}, {"Ann Lee", "Ann", "Zed"}},
      // Bytes above 127 sort after every ASCII letter; an empty name first.
      {{"\xC9mile", "Zoe", ""}, {"", "Zoe", "\xC9mile"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> recs;
    for (std::size_t i = 0; i < c.in.size(); ++i) recs.push_back(record(c.in[i], static_cast<std::uint8_t>(i)));
    rf.Done();
    make(recs);
    rf.SortBy(buf.Name);
    EXPECT_EQ(names(file()), c.out);
    EXPECT_EQ(rf.RecNo(), 1);
    EXPECT_EQ(buf.Name.str(), c.out[0]);
  }
  // Equal names keep their order; flags travel with their records.
  rf.Done();
  make({record("x", 1), record("b", 2, 1), record("x", 3), record("a", 4), record("x", 5)});
  rf.SortBy(buf.Name);
  EXPECT_EQ(readBytes(file()), record("a", 4) + record("b", 2, 1) + record("x", 1) + record("x", 3) + record("x", 5));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"records.lst"}));
}

// The buffer goes in as a new record or over one, and the set is sorted as SortBy sorts it: an
// equal name behind the ones of lower record numbers, the new record counted last.
TEST_F(RecordFileTest, StoreSortedAddsOrReplacesInOneSortedRewrite) {
  const struct {
    long over;
    std::string name;
    std::vector<std::string> out;
  } cases[] = {
      {0, "b", {record("a", 2, 1), record("b", 9), record("c", 1), record("c", 3)}},
      {0, "c", {record("a", 2, 1), record("c", 1), record("c", 3), record("c", 9)}},
      {0, "", {record("", 9), record("a", 2, 1), record("c", 1), record("c", 3)}},
      {2, "z", {record("c", 1), record("c", 3), record("z", 9)}},  // the flag of the new text is 0
      {3, "b", {record("a", 2, 1), record("b", 9), record("c", 1)}},
      {1, "c", {record("a", 2, 1), record("c", 9), record("c", 3)}},  // keeps its place among equals
  };
  for (const auto& c : cases) {
    rf.Done();
    make({record("c", 1), record("a", 2, 1), record("c", 3)});
    rf.GoTo(2);
    rf.ClearBuffer();
    buf.Name = c.name;
    buf.Tag = 9;
    buf.Deleted = 1;
    rf.StoreSorted(buf.Name, c.over);
    std::string want;
    for (const auto& r : c.out) want += r;
    EXPECT_EQ(readBytes(file()), want) << c.over << " " << c.name;
    EXPECT_EQ(rf.RecNo(), 1);
    EXPECT_EQ(readBytes(file()).substr(0, RecSize), record(buf.Name.str(), buf.Tag, buf.Deleted));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"records.lst"}));
  }
  // No record to replace: nothing is written.
  const std::string before = readBytes(file());
  EXPECT_THROW(rf.StoreSorted(buf.Name, 4), plat::FileError);
  EXPECT_EQ(readBytes(file()), before);
}

TEST_F(RecordFileTest, FindAndZap) {
  make({record("a", 1), record("b", 2), record("c", 3)});
  rf.GoTo(3);
  EXPECT_TRUE(rf.Find("b", buf.Name));
  EXPECT_EQ(rf.RecNo(), 2);
  EXPECT_FALSE(rf.Find("B", buf.Name)) << "exact bytes only";
  EXPECT_EQ(rf.RecNo(), 2);
  EXPECT_EQ(buf.Name.str(), "b");
  rf.Zap();
  EXPECT_EQ(rf.Count(), 0);
  EXPECT_EQ(rf.RecNo(), 0);
  EXPECT_TRUE(buf.Name.empty());
}

TEST_F(RecordFileTest, CutBackTakesBackWhatWasAppended) {
  make({record("a", 1), record("b", 2)});
  buf.Name = "c";
  buf.Tag = 3;
  rf.Append();
  ASSERT_EQ(rf.Count(), 3);
  EXPECT_TRUE(rf.CutBack(2));
  EXPECT_EQ(names(file()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rf.RecNo(), 2);  // the position stays within the file
  EXPECT_TRUE(rf.CutBack(5)) << "a file already shorter stays as it is";
  EXPECT_EQ(rf.Count(), 2);
  maildesk::fileio::setFaultHook([](Step step, const fs::path&) { return step == Step::Truncate ? EIO : 0; });
  EXPECT_FALSE(rf.CutBack(1));
  maildesk::fileio::setFaultHook({});
  EXPECT_EQ(rf.Count(), 2);
  EXPECT_TRUE(rf.CutBack(0));
  EXPECT_EQ(rf.Count(), 0);
  EXPECT_EQ(rf.RecNo(), 0);
  rf.Done();
  EXPECT_FALSE(rf.CutBack(0));
}

// Sort and a search that finds nothing read each record once (and the record they end on).
TEST_F(RecordFileTest, SortAndFindReadEachRecordOnce) {
  std::vector<std::string> recs;
  for (int i = 0; i < 40; ++i) recs.push_back(record("n" + std::to_string(139 - i), static_cast<std::uint8_t>(i)));
  make(recs);
  rf.GoTo(7);
  buf.loads = 0;
  EXPECT_FALSE(rf.Find("missing", buf.Name));
  EXPECT_LE(buf.loads, 41);
  EXPECT_EQ(rf.RecNo(), 7);
  EXPECT_EQ(buf.Tag, 6);
  buf.loads = 0;
  rf.SortBy(buf.Name);
  EXPECT_LE(buf.loads, 41);
  const std::vector<std::string> sorted = names(file());
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  EXPECT_EQ(sorted.size(), 40u);
  EXPECT_EQ(rf.RecNo(), 1);
  EXPECT_EQ(buf.Name.str(), "n100");
  EXPECT_EQ(buf.Tag, 39);
}

TEST_F(RecordFileTest, NotOpen) {
  rf.Open((dir / "missing.lst").string());
  EXPECT_FALSE(rf.Opened);
  EXPECT_FALSE(fs::exists(dir / "missing.lst"));
  EXPECT_EQ(rf.Count(), 0);
  EXPECT_EQ(rf.RecNo(), 0);
  EXPECT_FALSE(rf.Write());
  rf.GoTo(1);
  EXPECT_THROW(rf.Append(), plat::FileError);
  EXPECT_THROW(rf.ToggleDeleted(), plat::FileError);
  EXPECT_THROW(rf.Pack(), plat::FileError);
  EXPECT_THROW(rf.SortBy(buf.Name), plat::FileError);
  EXPECT_THROW(rf.Zap(), plat::FileError);
  EXPECT_THROW(rf.Create((dir / "no" / "x.lst").string()), plat::FileError);
  // Create empties an existing file.
  writeBytes(dir / "full.lst", record("a", 1));
  rf.Create((dir / "full.lst").string());
  EXPECT_TRUE(rf.Opened);
  EXPECT_EQ(fs::file_size(dir / "full.lst"), 0u);
}

// The file is named relative to the working directory of its opening; a later change of the
// working directory neither moves it nor puts a temporary file there.
TEST_F(RecordFileTest, WorkingDirectoryDoesNotMatter) {
  scratch::TempDir elsewhere;
  const fs::path old = fs::current_path();
  writeBytes(file(), record("b", 1) + record("a", 2, 1));
  fs::current_path(dir.path);
  rf.Open("records.lst");
  fs::current_path(elsewhere.path);
  rf.SortBy(buf.Name);
  EXPECT_EQ(rf.Pack(), 1);
  fs::current_path(old);
  EXPECT_EQ(names(file()), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(elsewhere.names().empty());
}

// A failure at any step of a rewrite leaves the old file whole, still open, and no temporary file.
// A rewrite goes through a temporary file beside the record file, also for a name near the
// limit of 255 bytes.
TEST(RecordFileNames, ANameNearTheLimitIsRewrittenToo) {
  for (std::size_t length : {250u, 255u}) {
    scratch::TempDir dir;
    const fs::path f = dir / std::string(length, 'r');
    writeBytes(f, record("a", 1, 1) + record("b", 2));
    Rec buf;
    TRecordFile rf{buf, RecSize - 1};
    rf.Open(f.string());
    ASSERT_TRUE(rf.Opened) << length;
    EXPECT_EQ(rf.Pack(), 1) << length;
    EXPECT_EQ(names(f), (std::vector<std::string>{"b"})) << length;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{f.filename().string()})) << length;
  }
}

TEST_F(RecordFileTest, FailedRewritesKeepTheOldFile) {
  const struct {
    const char* op;
    Step step;
    int err;
  } cases[] = {
      {"pack", Step::Write, ENOSPC}, {"pack", Step::Sync, EIO}, {"pack", Step::Rename, EXDEV},
      {"sort", Step::Write, ENOSPC}, {"sort", Step::Sync, EIO}, {"sort", Step::Rename, EXDEV},
      {"add", Step::Write, ENOSPC},  {"add", Step::Sync, EIO},  {"add", Step::Rename, EXDEV},
      {"over", Step::Write, ENOSPC}, {"over", Step::Sync, EIO}, {"over", Step::Rename, EXDEV},
  };
  for (const auto& c : cases) {
    rf.Done();
    make({record("c", 1), record("b", 2, 1), record("a", 3)});
    const std::string before = readBytes(file());
    maildesk::fileio::setFaultHook([&](Step s, const fs::path&) { return s == c.step ? c.err : 0; });
    const std::string op = c.op;
    buf.Name = "new";
    if (op == "pack") EXPECT_THROW(rf.Pack(), plat::FileError) << c.op;
    else if (op == "sort") EXPECT_THROW(rf.SortBy(buf.Name), plat::FileError) << c.op;
    else EXPECT_THROW(rf.StoreSorted(buf.Name, op == "over" ? 2 : 0), plat::FileError) << c.op;
    maildesk::fileio::setFaultHook({});
    EXPECT_EQ(readBytes(file()), before) << c.op << " " << static_cast<int>(c.step);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"records.lst"}));
    EXPECT_TRUE(rf.Opened);
    EXPECT_EQ(rf.Count(), 3);
  }
}

TEST_F(RecordFileTest, FailedWritesAreReported) {
  make({record("a", 1)});
  maildesk::fileio::setFaultHook([](Step s, const fs::path&) { return s == Step::Write ? ENOSPC : 0; });
  rf.First();
  EXPECT_FALSE(rf.Write());
  EXPECT_THROW(rf.Append(), plat::FileError);
  EXPECT_THROW(rf.ToggleDeleted(), plat::FileError);
  maildesk::fileio::setFaultHook([](Step s, const fs::path&) { return s == Step::Truncate ? EIO : 0; });
  EXPECT_THROW(rf.Zap(), plat::FileError);
  maildesk::fileio::setFaultHook({});
  EXPECT_EQ(readBytes(file()), record("a", 1));
  EXPECT_TRUE(rf.Sync());
}

TEST_F(RecordFileTest, RealFullDiskDuringSortAndPack) {
  scratch::SmallDisk disk(dir / "disk", "64k");
  if (!disk.mounted) GTEST_SKIP() << "no file system can be mounted here";
  const fs::path f = disk.dir / "big.lst";
  std::string s;
  for (int i = 0; i < 2000; ++i) s += record("n" + std::to_string(i % 97), static_cast<std::uint8_t>(i), i % 3 == 0);
  writeBytes(f, s);
  rf.Open(f.string());
  ASSERT_TRUE(rf.Opened);
  {  // The rest of the disk is filled.
    std::ofstream fill(disk.dir / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && fill; ++i) fill << block;
  }
  EXPECT_THROW(rf.SortBy(buf.Name), plat::FileError);
  EXPECT_THROW(rf.Pack(), plat::FileError);
  EXPECT_EQ(readBytes(f), s);
  EXPECT_EQ(rf.Count(), 2000);
  fs::remove(disk.dir / "filler");
  EXPECT_EQ(rf.Pack(), 667);
  EXPECT_EQ(rf.Count(), 1333);
}

}  // namespace
