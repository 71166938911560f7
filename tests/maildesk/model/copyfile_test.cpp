/*
 * Pins down what CopyFileChecked returns and leaves on disk: 0 for a copy made, 1 when source and
 * target are the same file, 2 for an unusable source, 3 for a target that cannot be put in place,
 * 4 for a full disk, and an exception for other write errors. The content goes to a temporary file
 * beside the target and is then renamed over it, so a failure up to the rename leaves the old
 * target whole. Tests provoke such failures with a fault hook that sees each step and returns 0 or
 * the errno to fail with.
 */
#include "copyfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "errors.h"
#include "files.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using maildesk::CopyFileChecked;
using maildesk::fileio::Step;
using scratch::readBytes;
using scratch::writeBytes;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // i * 7 alone repeats every 256 bytes and would make all 2048-byte blocks alike; i / 251 shifts
  // them, so byte 0 is 0 but byte 2048 is 8, and a swapped block shows.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST(CopyFileChecked, CopiesEveryByteAcrossBlockBoundaries) {
  for (std::size_t size : {0u, 1u, 2047u, 2048u, 2049u, 10000u}) {
    scratch::TempDir d;
    const std::string data = pattern(size);
    writeBytes(d / "src", data);
    writeBytes(d / "dst", "an older and longer target text that must go entirely");
    EXPECT_EQ(CopyFileChecked((d / "src").string(), (d / "dst").string()), 0) << size;
    EXPECT_EQ(readBytes(d / "dst"), data) << size;
    EXPECT_EQ(d.names(), (std::vector<std::string>{"dst", "src"})) << "no temporary file left";
  }
}

TEST(CopyFileChecked, SameFileUnderAnyNameIsLeftAlone) {
  scratch::TempDir d;
  fs::create_directory(d / "sub");
  writeBytes(d / "x", "keep me");
  fs::create_symlink(d / "x", d / "link");
  const std::string x = (d / "x").string();
  const struct {
    std::string source, target;
  } cases[] = {
      {x, x},
      {x, (d.path / "." / "x").string()},
      {x, (d.path / "sub" / ".." / "x").string()},
      {(d / "link").string(), x},
      {x, (d / "link").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CopyFileChecked(c.source, c.target), 1) << c.source << " -> " << c.target;
    EXPECT_EQ(readBytes(d / "x"), "keep me");
  }
  // Equal names of a missing file: 1, and nothing is created.
  EXPECT_EQ(CopyFileChecked((d / "none").string(), (d / "none").string()), 1);
  // There is no file on disk to compare, so the two spellings can only be matched by resolving the
  // paths.
  EXPECT_EQ(CopyFileChecked((d / "none").string(), (d.path / "sub/../none").string()), 1);
  EXPECT_FALSE(fs::exists(d / "none"));
}

TEST(CopyFileChecked, SourceAndTargetFailures) {
  scratch::TempDir d;
  writeBytes(d / "src", "data");
  fs::create_directory(d / "folder");
  EXPECT_EQ(CopyFileChecked((d / "missing").string(), (d / "dst").string()), 2);
  EXPECT_EQ(CopyFileChecked((d / "folder").string(), (d / "dst").string()), 2);
  EXPECT_FALSE(fs::exists(d / "dst")) << "a failed source creates nothing";
  EXPECT_EQ(CopyFileChecked((d / "src").string(), (d / "nofolder" / "dst").string()), 3);
  EXPECT_EQ(CopyFileChecked((d / "src").string(), (d / "folder").string()), 3);
  EXPECT_TRUE(fs::is_directory(d / "folder"));
  EXPECT_EQ(d.names(), (std::vector<std::string>{"folder", "src"}));
}

// A full disk or a failing rename at any point leaves the old target whole and no temporary file.
TEST(CopyFileChecked, FailuresLeaveTheTargetUntouched) {
  const struct {
    Step step;
    int err;
    int nth;  // the step's n-th occurrence fails
    int result;
  } cases[] = {
      {Step::Write, ENOSPC, 1, 4},
      {Step::Write, ENOSPC, 3, 4},
      {Step::Sync, ENOSPC, 1, 4},
      {Step::Rename, EXDEV, 1, 3},
  };
  for (const auto& c : cases) {
    scratch::TempDir d;
    // The data must take at least three writes; with fewer, the third-write case would not fire
    // and the copy would return 0.
    writeBytes(d / "src", pattern(9000));
    writeBytes(d / "dst", "old target");
    int seen = 0;
    // The counter moves only when the step matches, so just the nth step of that kind fails and
    // the others pass.
    maildesk::fileio::setFaultHook([&](Step s, const fs::path&) { return s == c.step && ++seen == c.nth ? c.err : 0; });
    EXPECT_EQ(CopyFileChecked((d / "src").string(), (d / "dst").string()), c.result);
    // The hook holds references to locals of this round, so it must be gone before they are.
    maildesk::fileio::setFaultHook({});
    EXPECT_EQ(readBytes(d / "dst"), "old target");
    EXPECT_EQ(d.names(), (std::vector<std::string>{"dst", "src"}));
  }
}

TEST(CopyFileChecked, OtherWriteErrorsRaiseAndLeaveNothingBehind) {
  scratch::TempDir d;
  writeBytes(d / "src", "data");
  maildesk::fileio::setFaultHook([](Step s, const fs::path&) { return s == Step::Write ? EIO : 0; });
  // Unlike ENOSPC, EIO has no result code and comes out as a FileError.
  EXPECT_THROW(CopyFileChecked((d / "src").string(), (d / "dst").string()), plat::FileError);
  EXPECT_EQ(d.names(), (std::vector<std::string>{"src"}));
}

TEST(CopyFileChecked, RealFullDiskKeepsTheOldTarget) {
  scratch::TempDir d;
  scratch::SmallDisk disk(d / "disk", "64k");
  if (!disk.mounted) GTEST_SKIP() << "no file system can be mounted here";
  writeBytes(d / "big", pattern(200000));
  writeBytes(disk.dir / "dst", "old target");
  EXPECT_EQ(CopyFileChecked((d / "big").string(), (disk.dir / "dst").string()), 4);
  EXPECT_EQ(readBytes(disk.dir / "dst"), "old target");
  // One entry means that only dst remains and the partly written temporary has been removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(disk.dir), fs::directory_iterator()), 1);
}

TEST(CopyFileChecked, PermissionsAndLinks) {
  scratch::TempDir d;
  writeBytes(d / "prog", "#!/bin/sh\n");
  fs::permissions(d / "prog", fs::perms(0755));
  writeBytes(d / "old", "x");
  fs::permissions(d / "old", fs::perms(0600));
  ASSERT_EQ(CopyFileChecked((d / "prog").string(), (d / "new").string()), 0);
  EXPECT_EQ(fs::status(d / "new").permissions(), fs::perms(0755)) << "a new target takes the source's bits";
  ASSERT_EQ(CopyFileChecked((d / "prog").string(), (d / "old").string()), 0);
  EXPECT_EQ(fs::status(d / "old").permissions(), fs::perms(0600)) << "an existing target keeps its own";
  // A target that is a link: the file it points to gets the copy, the link stays.
  writeBytes(d / "real", "before");
  // The link text is relative and resolves against the link's own folder. The copy has to follow
  // it before renaming, because a rename onto alias would replace the link itself.
  fs::create_symlink("real", d / "alias");
  ASSERT_EQ(CopyFileChecked((d / "prog").string(), (d / "alias").string()), 0);
  EXPECT_TRUE(fs::is_symlink(d / "alias"));
  EXPECT_EQ(readBytes(d / "real"), "#!/bin/sh\n");
}

// A target whose name is near the limit of 255 bytes is copied onto like any other, and the
// temporary file beside it is one that start-up knows for the program's own.
TEST(CopyFileChecked, LongTargetNamesAndTheTemporaryBesideThem) {
  // Adding a suffix to a 255-byte name would pass the limit, so the temporary's name cannot simply
  // be the target's name made longer.
  for (std::size_t length : {8u, 247u, 248u, 250u, 255u}) {
    scratch::TempDir d;
    const std::string name(length, 't');
    writeBytes(d / "src", "new");
    writeBytes(d / name, "old");
    std::vector<std::string> beforeRename;
    maildesk::fileio::setFaultHook([&](Step s, const fs::path&) {
      // The temporary is gone once the rename is done, so the folder is listed just before it;
      // returning 0 lets the copy go on.
      if (s == Step::Rename) beforeRename = d.names();
      return 0;
    });
    EXPECT_EQ(CopyFileChecked((d / "src").string(), (d / name).string()), 0) << length;
    maildesk::fileio::setFaultHook({});
    EXPECT_EQ(readBytes(d / name), "new") << length;
    EXPECT_EQ(d.names(), (std::vector<std::string>{"src", name})) << length;
    ASSERT_EQ(beforeRename.size(), 3u) << length;
    // Index 0 relies on the temporary's name sorting before "src" and the row of t's.
    EXPECT_TRUE(plat::isReplacementTempName(beforeRename[0])) << beforeRename[0];
  }
}

}  // namespace
