/*
 * Exercises the mailbox index stored in mail.lst: its byte layout, its day-number dates, the
 * naming of message files, and the check and rebuild that tie the index to the files beside it.
 * Tests that need an open index share the globals MailIndex and MailIndexBuffer: OpenMailIndex
 * attaches them to a directory, fields are set in the buffer, Append stores them as an entry, and
 * GoTo or First loads an entry back into the buffer. Because these objects outlive a test, Done
 * closes the index before the next mailbox is used. Python serves as an independent reference for
 * the record layout and the day numbers.
 */
#include "mailstore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "copyfile.h"
#include "errors.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace maildesk;
using scratch::python;
using scratch::readBytes;
using scratch::writeBytes;


// Pins the on-disk record, so a field that is moved, resized or padded differently fails here even
// if StoreRecord and LoadRecord still agree with each other.
TEST(MailIndexEntry, LayoutReadByPythonStruct) {
  scratch::TempDir d;
  MailIndexEntry e;
  e.From = "Ann Lee, a sender with a very long name";  // cut to 25
  e.To = "Bob";
  e.Subject = std::string(70, 's');                  // cut to 60
  e.FileName = "12345678.002";
  // This is a count, not a flag: the 3 must come back as 3.
  e.HasAttachments = 3;
  e.Date = IndexDate(1997, 1, 5, 12, 0, 0);
  e.SaveCopy = 1;
  std::uint8_t bytes[MailIndexEntry::RecSize];
  e.StoreRecord(bytes);
  writeBytes(d / "mail.lst", std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
  // The "<" asks for little-endian values without padding, and unpack raises an error unless the
  // file is exactly 26+26+61+13+1+2+8+1+19+1 = 158 bytes. Each text field starts with a length
  // byte, which t() uses to slice out the characters; that is why a 26-byte field holds at most
  // 25. The two bytes(n) comparisons require the filler bytes to be zero.
  const std::string out = python(
      "import struct,datetime\n"
      "b=open(\"" + (d / "mail.lst").string() + "\",\"rb\").read()\n"
      "f=struct.unpack(\"<26s26s61s13sB2sdB19sB\",b)\n"
      "t=lambda s:s[1:1+s[0]].decode(\"latin-1\")\n"
      "print(len(b),t(f[0]),t(f[1]),len(t(f[2])),t(f[3]),f[4],f[5]==bytes(2),f[6],f[7],f[8]==bytes(19),f[9])\n"
      "print(datetime.date(1997,1,5).toordinal()+0.5)");
  // The cut name ends in a space and print adds its own separator, hence the two spaces before
  // Bob.
  EXPECT_EQ(out, "158 Ann Lee, a sender with a  Bob 60 12345678.002 3 True 729029.5 1 True 0\n729029.5\n");

  // Read back, field by field.
  MailIndexEntry r;
  r.LoadRecord(bytes);
  EXPECT_EQ(r.From.str(), "Ann Lee, a sender with a ");
  EXPECT_EQ(r.Subject.size(), 60u);
  EXPECT_EQ(r.FileName.str(), "12345678.002");
  EXPECT_EQ(r.Date, e.Date);
  EXPECT_EQ(r.SaveCopy, 1);

  // Noon of 1 January of the year 1 is 1.5, stored as 00 00 00 00 00 00 F8 3F.
  e.Date = IndexDate(1, 1, 1, 12);
  e.StoreRecord(bytes);
  // The date starts at offset 26+26+61+13+1+2 = 129. The explicit length 8 is needed because the
  // expected bytes begin with NULs, which would otherwise end the string at once.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 129), 8), std::string("\0\0\0\0\0\0\xF8\x3F", 8));
}

// Checks both directions of the conversion: date to day number against Python's toordinal, and day
// number back to calendar fields.
TEST(IndexDates, DaysCountFromTheFirstOfJanuaryOfYearOne) {
  // The dates sit around leap-year edges: 1600 and 2000 have a 29 February, while 1 March 1900
  // follows a 28-day one. The first and last rows are the limits of Python's date range.
  const int dates[][3] = {{1, 1, 1}, {1, 1, 2}, {1, 3, 1}, {1600, 2, 29}, {1899, 12, 30}, {1900, 3, 1},
                          {1970, 1, 1}, {1997, 1, 5}, {2000, 2, 29}, {2026, 12, 27}, {9999, 12, 31}};
  std::string program = "import datetime\n";
  std::string ours;
  for (const auto& d : dates) {
    program += "print(datetime.date(" + std::to_string(d[0]) + "," + std::to_string(d[1]) + "," +
               std::to_string(d[2]) + ").toordinal())\n";
    // With no time given the result is a whole number, midnight, so the cast to an integer below
    // loses nothing.
    const double v = IndexDate(d[0], d[1], d[2]);
    ours += std::to_string(static_cast<long long>(v)) + "\n";
    // Three quarters of a day is 18:00, so the fraction must turn into hours without moving the
    // date.
    const CivilDate c = CivilFromIndexDate(v + 0.75);
    EXPECT_EQ((std::vector<int>{c.year, c.month, c.day, c.hour, c.minute}),
              (std::vector<int>{d[0], d[1], d[2], 18, 0}));
  }
  EXPECT_EQ(python(program), ours);
  // A moment in local time; a file's date is its last-modified time.
  std::tm tm {};
  tm.tm_year = 97;
  tm.tm_mon = 0;
  tm.tm_mday = 5;
  tm.tm_hour = 6;
  // A negative value lets mktime work out whether daylight saving applies; 0 would assert that it
  // does not.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  EXPECT_DOUBLE_EQ(IndexDateFromTime(t), IndexDate(1997, 1, 5, 6));
  scratch::TempDir d;
  writeBytes(d / "12345678.001", "x");
  fs::last_write_time(d / "12345678.001", fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t)));
  EXPECT_DOUBLE_EQ(IndexDateOfFile(d / "12345678.001"), IndexDate(1997, 1, 5, 6));
  // A missing file yields 0 rather than an exception. No real date collides with it, as the first
  // day of year 1 is already 1.
  EXPECT_EQ(IndexDateOfFile(d / "missing"), 0);
}

TEST(MailFolders, NamesAndExtensions) {
  // Folder numbers start at 1 and extensions at 000, so folder 4 is "003"; a number past the last
  // folder gives an empty string.
  EXPECT_EQ(MailFolderExtension(1), "000");
  EXPECT_EQ(MailFolderExtension(4), "003");
  EXPECT_EQ(MailFolderExtension(5), "");
  // A match needs the dot and the exact extension: "123456780002" ends in the right digits but has
  // no dot, "12345678.0022" has one digit too many, and a bare "002" has no name before it. The
  // length of the name does not matter, as "x.002" shows.
  const struct {
    const char* name;
    const char* ext;
    bool in;
  } cases[] = {
      {"12345678.002", "002", true}, {"12345678.001", "002", false}, {"123456780002", "002", false},
      {"12345678.0022", "002", false}, {"x.002", "002", true}, {"002", "002", false}, {"", "000", false},
  };
  for (const auto& c : cases) EXPECT_EQ(InMailFolder(c.name, c.ext), c.in) << c.name;
  EXPECT_EQ(MailFolderOf("12345678.003"), ".003");
  EXPECT_EQ(MessageFilePath("/mb", "12345678.000"), fs::path("/mb/12345678.000"));
  // Only the last component of the name is used, with both slash and backslash as separators, so a
  // name taken from an index entry cannot lead out of the mailbox directory.
  EXPECT_EQ(MessageFilePath("/mb", "../x.000"), fs::path("/mb/x.000"));
  EXPECT_EQ(MessageFilePath("/mb", "..\\x.000"), fs::path("/mb/x.000"));
}

TEST(MailFolders, CountsOnlyMessageFiles) {
  scratch::TempDir d;
  for (const char* n : {"12345678.000", "22345678.001", "32345678.002", "42345678.003", "52345678.00A", "mail.lst",
                        "notes.txt", "12345678.004", "12345678.0001"})
    writeBytes(d / n, "x");
  fs::create_directory(d / "folder.001");
  // "*.00?" takes any last character: ".00A" and ".004" count, as the folders' pattern says; so
  // does a folder in a message's place, which a rebuild then meets as a message it cannot read.
  EXPECT_EQ(CountMessageFiles(d.path), 7);
  // The list is sorted by name, digits before letters, which gives a rebuild a repeatable order.
  EXPECT_EQ(MessageFiles(d.path).front(), "12345678.000");
  EXPECT_EQ(MessageFiles(d.path).back(), "folder.001");
  EXPECT_EQ(CountMessageFiles(d / "missing"), 0);
  // The name has eight characters, a dot and the extension, 12 in all. Only a name is returned: no
  // file is created, so the caller has to write it.
  const std::string name = NewMessageFileName(d.path, "002");
  EXPECT_EQ(name.size(), 12u);
  EXPECT_TRUE(InMailFolder(name, "002"));
  EXPECT_FALSE(fs::exists(d / name));
}

TEST(MailIndex, OpenedOrCreatedOnlyWhenMissing) {
  scratch::TempDir d;
  OpenMailIndex(d.path);
  EXPECT_TRUE(MailIndex.Opened);
  EXPECT_TRUE(fs::exists(d / "mail.lst"));
  EXPECT_TRUE(MailIndexConsistent(MailIndex, d.path)) << "an empty mailbox and an empty index agree";
  MailIndex.ClearBuffer();
  MailIndexBuffer.FileName = "12345678.000";
  MailIndexBuffer.SaveCopy = 1;
  MailIndex.Append();
  // One live entry without its file is enough to make the check fail; writing the file below
  // restores agreement.
  EXPECT_FALSE(MailIndexConsistent(MailIndex, d.path));
  writeBytes(d / "12345678.000", "x");
  EXPECT_TRUE(MailIndexConsistent(MailIndex, d.path));
  // Opened again: the entry is still there.
  OpenMailIndex(d.path);
  EXPECT_EQ(MailIndex.Count(), 1);
  MailIndex.First();
  EXPECT_EQ(MailIndexBuffer.SaveCopy, 1);

  // An index that exists but cannot be opened is reported and left alone.
  scratch::TempDir e;
  // The link's target does not exist, so a test that follows links would report mail.lst as
  // missing. Opening must still fail, without replacing the link or creating anything at its
  // target.
  fs::create_symlink(e / "elsewhere" / "mail.lst", e / "mail.lst");
  EXPECT_THROW(OpenMailIndex(e.path), plat::FileError);
  // The index was open on the first mailbox until now; a failed open does not leave it attached
  // there.
  EXPECT_FALSE(MailIndex.Opened);
  EXPECT_TRUE(fs::is_symlink(e / "mail.lst"));
  EXPECT_FALSE(fs::exists(e / "elsewhere"));
  fs::remove(e / "mail.lst");
  fs::create_directory(e / "mail.lst");
  EXPECT_THROW(OpenMailIndex(e.path), plat::FileError);
  EXPECT_TRUE(fs::is_directory(e / "mail.lst"));
  MailIndex.Done();
}

// What a send killed on its way leaves behind, with A sent without a copy (its entry marked,
// the pack not yet done) and B, kept in Sent Mail, part-way: the check must see every state in
// which a file has no live entry or a live entry no file, and only those. Marked entries are
// not messages: they are gone from every list.
TEST(MailIndex, CheckCountsLiveEntriesOnly) {
  const struct {
    const char* state;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, bool>> entries;  // file name, marked
    bool consistent;
  } cases[] = {
      {"B's copy written, its entry not yet rewritten",
       {"20000000.002", "20000000.003", "30000000.000"},
       {{"10000000.002", true}, {"20000000.002", false}, {"30000000.000", false}},
       false},
      {"B's entry rewritten, its queued file not yet removed",
       {"20000000.002", "20000000.003", "30000000.000"},
       {{"10000000.002", true}, {"20000000.003", false}, {"30000000.000", false}},
       false},
      {"B done, the pack not yet run",
       {"20000000.003", "30000000.000"},
       {{"10000000.002", true}, {"20000000.003", false}, {"30000000.000", false}},
       true},
      {"A's file removed, its entry not yet marked",
       {"20000000.002", "30000000.000"},
       {{"10000000.002", false}, {"20000000.002", false}, {"30000000.000", false}},
       false},
      {"every entry marked",
       {},
       {{"10000000.002", true}, {"20000000.002", true}},
       true},
  };
  for (const auto& c : cases) {
    scratch::TempDir d;
    for (const std::string& f : c.files) writeBytes(d / f, "x");
    OpenMailIndex(d.path);
    for (const auto& [name, marked] : c.entries) {
      MailIndex.ClearBuffer();
      MailIndexBuffer.FileName = name;
      MailIndex.Append();
      // Append leaves the new entry current, so the mark lands on the entry just added.
      if (marked) MailIndex.ToggleDeleted();
    }
    // The check leaves the current entry as it found it.
    MailIndex.GoTo(2);
    EXPECT_EQ(MailIndexConsistent(MailIndex, d.path), c.consistent) << c.state;
    EXPECT_EQ(MailIndex.RecNo(), 2) << c.state;
    EXPECT_EQ(MailIndexBuffer.FileName.str(), c.entries[1].first) << c.state;
    // Count includes marked entries, so it equals the full list even where the check ignores some
    // of them.
    EXPECT_EQ(MailIndex.Count(), c.entries.size()) << c.state << ": the check writes nothing";
    MailIndex.Done();
  }
}

}  // namespace

#include "msmsg.h"

namespace {

void writeMessage(const fs::path& file, const std::string& from, const std::string& to, const std::string& subject,
                  int attachments, std::time_t when) {
  mail::TmsMessage m;
  m.Sender.Name = from;
  m.Sender.Address = "sender@example.org";
  // An empty name adds no recipient at all, which the rebuild test expects to see as an empty To
  // field.
  if (!to.empty()) m.Recipients.AddAddress("to@example.org", to);
  m.Subject = subject;
  m.Body = {"1. e4 e5"};
  for (int i = 0; i < attachments; ++i) {
    auto a = std::make_unique<mail::TmsAttItem>();
    a->SetFileName("game" + std::to_string(i) + ".vld");
    a->Data = "data";
    m.Attachments.Add(std::move(a));
  }
  mail::SaveMessageToFile(file.string(), m);
  // The date has to be set after saving, since writing the file updates its modification time.
  fs::last_write_time(file, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(when)));
}

// A rebuild takes sender, recipient, subject, attachment count and date from the message files.
// SaveCopy alone is carried over from the old index, matched by file name and only from unmarked
// entries.
TEST(MailIndexRebuild, KeepsSaveCopyAndTakesTheFilesDates) {
  scratch::TempDir d;
  const std::time_t t0 = 852465600;  // January 1997
  writeMessage(d / "30000000.002", "Ann Lee", "Bob Stone", "Game 3 queued", 2, t0);
  writeMessage(d / "10000000.000", "A sender whose name is longer than the field", "", "New one", 0, t0 + 86400);
  writeMessage(d / "20000000.003", "Ann Lee", "Carl", "Sent and kept", 0, t0 + 2 * 86400);
  writeBytes(d / "notes.txt", "not a message");
  OpenMailIndex(d.path);
  // The old index: the queued message kept a copy, the sent one too; an entry for a file that is gone.
  for (const auto& [name, keep] : std::vector<std::pair<std::string, int>>{
           {"30000000.002", 1}, {"gone0000.001", 1}, {"20000000.003", 1}}) {
    MailIndex.ClearBuffer();
    MailIndexBuffer.FileName = name;
    MailIndexBuffer.SaveCopy = static_cast<std::uint8_t>(keep);
    MailIndexBuffer.Subject = "stale";
    MailIndex.Append();
  }
  // Entry 3 is 20000000.003, so its SaveCopy of 1 is dropped and the expected table has 0 for it,
  // while 30000000.002 keeps its 1.
  MailIndex.GoTo(3);
  MailIndex.ToggleDeleted();  // a marked entry keeps nothing
  std::vector<std::string> seen;
  const RebuildResult r = RebuildMailIndex(MailIndex, MailIndexBuffer, d.path,
                                           [&](int done, int total, const std::string& name) {
                                             seen.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + name);
                                           });
  EXPECT_EQ(r.indexed, 3);
  EXPECT_TRUE(r.unreadable.empty());
  // Progress is reported once per message, counting from 1 and in name order, not in the order the
  // files were written. The text file and the vanished message are not part of the total.
  EXPECT_EQ(seen, (std::vector<std::string>{"1/3 10000000.000", "2/3 20000000.003", "3/3 30000000.002"}));
  ASSERT_EQ(MailIndex.Count(), 3);
  EXPECT_TRUE(MailIndexConsistent(MailIndex, d.path));
  const struct {
    const char *file, *from, *to, *subject;
    int attachments, saveCopy;
    double date;
  } expected[] = {
      {"10000000.000", "A sender whose name is lo", "", "New one", 0, 0, IndexDateFromTime(t0 + 86400)},
      {"20000000.003", "Ann Lee", "Carl", "Sent and kept", 0, 0, IndexDateFromTime(t0 + 2 * 86400)},
      {"30000000.002", "Ann Lee", "Bob Stone", "Game 3 queued", 2, 1, IndexDateFromTime(t0)},
  };
  for (long i = 1; i <= 3; ++i) {
    MailIndex.GoTo(i);
    const auto& e = expected[i - 1];
    EXPECT_EQ(MailIndexBuffer.FileName.str(), e.file);
    EXPECT_EQ(MailIndexBuffer.From.str(), e.from);
    EXPECT_EQ(MailIndexBuffer.To.str(), e.to);
    EXPECT_EQ(MailIndexBuffer.Subject.str(), e.subject);
    EXPECT_EQ(MailIndexBuffer.HasAttachments, e.attachments) << e.file;
    EXPECT_EQ(MailIndexBuffer.SaveCopy, e.saveCopy) << e.file;
    EXPECT_DOUBLE_EQ(MailIndexBuffer.Date, e.date) << e.file;
    EXPECT_EQ(MailIndexBuffer.Deleted, 0);
  }
  MailIndex.Done();
}

// A rebuild that fails at any step leaves the old index whole, with its Save-a-copy flags; one
// that gets through is the whole new index.
TEST(MailIndexRebuild, AFailureLeavesTheOldIndexWhole) {
  using fileio::Step;
  // Each row makes one step fail. A row whose nth step is never reached lets the rebuild succeed,
  // so both outcomes are accepted below and checked differently.
  const struct {
    Step step;
    int nth;  // the nth step of its kind on the index fails
  } faults[] = {{Step::Write, 1}, {Step::Write, 2}, {Step::Write, 3}, {Step::Sync, 1}, {Step::Rename, 1}};
  int failed = 0;
  for (const auto& f : faults) {
    scratch::TempDir d;
    const std::time_t t0 = 852465600;
    for (int i = 1; i <= 3; ++i)
      writeMessage(d / ("1000000" + std::to_string(i) + ".002"), "Ann", "Bob", "Game " + std::to_string(i), 0, t0);
    OpenMailIndex(d.path);
    for (int i = 1; i <= 3; ++i) {
      MailIndex.ClearBuffer();
      MailIndexBuffer.FileName = "1000000" + std::to_string(i) + ".002";
      MailIndexBuffer.Subject = "old";
      MailIndexBuffer.SaveCopy = 1;
      MailIndex.Append();
    }
    const std::string before = readBytes(d / "mail.lst");
    int seen = 0;
    // Installed after the old index is filled, so those writes are not counted. Returning 0 lets a
    // step through and an error code makes it fail: for {Write, 2} the first write of mail.lst
    // passes, the second gets ENOSPC and later ones pass again.
    fileio::setFaultHook([&](Step s, const fs::path& file) {
      if (s != f.step || file.filename() != "mail.lst") return 0;
      return ++seen == f.nth ? ENOSPC : 0;
    });
    bool threw = false;
    try {
      RebuildMailIndex(MailIndex, MailIndexBuffer, d.path);
    } catch (const plat::FileError&) {
      threw = true;
    }
    // The hook refers to locals of this loop pass, so it must be removed before they go, and
    // before the checks below touch the index.
    fileio::setFaultHook({});
    const std::string what = std::to_string(static_cast<int>(f.step)) + "#" + std::to_string(f.nth);
    if (threw) {
      ++failed;
      // The comparison is byte for byte, and the index must still be open, so a caller can carry
      // on with the old entries after a failure.
      EXPECT_EQ(readBytes(d / "mail.lst"), before) << what;
      EXPECT_TRUE(MailIndex.Opened) << what;
    }
    ASSERT_EQ(MailIndex.Count(), 3) << what;
    for (long i = 1; i <= 3; ++i) {
      MailIndex.GoTo(i);
      EXPECT_EQ(MailIndexBuffer.SaveCopy, 1) << what << " entry " << i;
      // The subject tells which index is in place: "old" after a failure, the message's own "Game
      // 1" to "Game 3" after a success.
      EXPECT_EQ(MailIndexBuffer.Subject.str(), threw ? "old" : "Game " + std::to_string(i)) << what;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path)) names.push_back(e.path().filename().string());
    // Three messages and mail.lst make four names.
    EXPECT_EQ(names.size(), 4u) << what << ": no temporary file is left";
    MailIndex.Done();
  }
  EXPECT_GE(failed, 3) << "the first write, the sync and the rename of the new index fail";
}

}  // namespace
