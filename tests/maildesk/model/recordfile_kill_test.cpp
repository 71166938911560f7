// A child process packs and sorts a record file in a loop and is killed (SIGKILL) at random
// moments: after every kill the file must be whole, holding every record once, as before or
// after the rewrite that was under way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>

#include "recordfile.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using maildesk::TRecordFile;

// A record of the address book's size: two keys to sort by, the record's id, the flag last.
constexpr std::size_t RecSize = 756;
constexpr int Records = 200;

struct Rec : maildesk::RecordBuffer {
  plat::ShortString<10> KeyA, KeyB;
  std::uint16_t Id = 0;
  std::uint8_t Deleted = 0;
  void LoadRecord(const std::uint8_t* b) override {
    std::memcpy(KeyA.raw().data(), b, 11);
    std::memcpy(KeyB.raw().data(), b + 11, 11);
    Id = static_cast<std::uint16_t>(b[22] | (b[23] << 8));
    Deleted = b[RecSize - 1];
  }
  void StoreRecord(std::uint8_t* b) const override {
    std::memset(b, 0, RecSize);
    std::memcpy(b, KeyA.raw().data(), 11);
    std::memcpy(b + 11, KeyB.raw().data(), 11);
    b[22] = static_cast<std::uint8_t>(Id & 0xFF);
    b[23] = static_cast<std::uint8_t>(Id >> 8);
    // The rest of the record repeats the id, so that a torn record shows.
    for (std::size_t i = 24; i < RecSize - 1; ++i) b[i] = static_cast<std::uint8_t>((Id + i) & 0xFF);
    b[RecSize - 1] = Deleted;
  }
  void fill(int id) {
    Id = static_cast<std::uint16_t>(id);
    KeyA = std::to_string((id * 7919) % 1000 + 1000);
    KeyB = std::to_string((id * 104729) % 1000 + 1000);
  }
};

std::string recordBytes(int id, std::uint8_t flag) {
  Rec r;
  r.fill(id);
  r.Deleted = flag;
  std::string s(RecSize, '\0');
  r.StoreRecord(reinterpret_cast<std::uint8_t*>(s.data()));
  return s;
}

// The child: sort by one key, by the other, mark one record, pack it away, append it again. It
// ends only by the kill; a failure ends it at once with a code of its own, never back in the
// forked test program.
[[noreturn]] void churn(const fs::path& file) {
  try {
    Rec buf;
    TRecordFile rf(buf, RecSize - 1);
    rf.Open(file.string());
    if (!rf.Opened) ::_exit(3);
    for (int round = 0;; ++round) {
      rf.SortBy(buf.KeyA);
      rf.SortBy(buf.KeyB);
      rf.GoTo(1 + round % Records);
      const int id = buf.Id;
      rf.ToggleDeleted();
      rf.Pack();
      rf.ClearBuffer();
      buf.fill(id);
      rf.Append();
    }
  } catch (...) {
    ::_exit(4);
  }
}

// What the file holds: true when it is whole; `missing` counts ids absent, `marked` marked records.
bool wholeFile(const std::string& s, int& missing, int& marked, std::string& why) {
  missing = marked = 0;
  if (s.size() % RecSize != 0) {
    why = "size " + std::to_string(s.size());
    return false;
  }
  std::map<int, int> seen;
  for (std::size_t at = 0; at < s.size(); at += RecSize) {
    const int id = static_cast<unsigned char>(s[at + 22]) | (static_cast<unsigned char>(s[at + 23]) << 8);
    const std::uint8_t flag = static_cast<std::uint8_t>(s[at + RecSize - 1]);
    if (id >= Records || s.compare(at, RecSize, recordBytes(id, flag)) != 0 || flag > 1) {
      why = "a damaged record at " + std::to_string(at);
      return false;
    }
    if (++seen[id] > 1) {
      why = "record " + std::to_string(id) + " twice";
      return false;
    }
    marked += flag;
  }
  missing = Records - static_cast<int>(seen.size());
  // At most the one record that is being cycled is marked or away.
  if (missing + marked > 1) {
    why = std::to_string(missing) + " missing, " + std::to_string(marked) + " marked";
    return false;
  }
  return true;
}

TEST(RecordFileKill, PackAndSortSurviveAKillAtAnyMoment) {
  scratch::TempDir d;
  const fs::path file = d / "records.lst";
  {
    std::string s;
    for (int i = 0; i < Records; ++i) s += recordBytes(i, 0);
    scratch::writeBytes(file, s);
  }
  std::mt19937 rng(20261227);
  const int trials = 400;
  int midRewrite = 0, withOneAway = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) churn(file);
    const long delayUs = static_cast<long>(rng() % 30000);
    timespec ts{0, delayUs * 1000};
    ::nanosleep(&ts, nullptr);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child stopped by itself: " << status;
    // A rewrite that was under way leaves its temporary file; the record file is whole anyway.
    bool temp = false;
    for (const auto& e : fs::directory_iterator(d.path))
      if (e.path().filename() != "records.lst") {
        temp = true;
        fs::remove(e.path());
      }
    midRewrite += temp;
    int missing = 0, marked = 0;
    std::string why;
    ASSERT_TRUE(wholeFile(scratch::readBytes(file), missing, marked, why)) << "trial " << trial << ": " << why;
    withOneAway += missing + marked;
    // The next child starts from a file that holds every record, live.
    if (missing || marked) {
      Rec buf;
      TRecordFile rf(buf, RecSize - 1);
      rf.Open(file.string());
      rf.Pack();
      std::string s = scratch::readBytes(file);
      std::map<int, bool> have;
      for (std::size_t at = 0; at < s.size(); at += RecSize)
        have[static_cast<unsigned char>(s[at + 22]) | (static_cast<unsigned char>(s[at + 23]) << 8)] = true;
      for (int i = 0; i < Records; ++i)
        if (!have[i]) {
          rf.ClearBuffer();
          buf.fill(i);
          rf.Append();
        }
    }
  }
  RecordProperty("trials", trials);
  RecordProperty("kills_during_a_rewrite", midRewrite);
  std::printf("kill test: %d trials, %d killed while a rewrite was under way, %d between mark and append\n", trials,
              midRewrite, withOneAway);
  EXPECT_GT(midRewrite, 0) << "no kill landed inside a rewrite; the test did not test";
}

}  // namespace
