/*
 * Checks the message object, the rules for attachment names, the saving of attachments, the
 * temporary file stream and the line reader that cuts data into lines. Most tests run a table of
 * inputs through one check, and those that touch the disk work with real files in a temporary
 * folder. The reader's tests collect lines until its Eof flag is set and compare them for several
 * block sizes, because the place where a block ends must not show in the result.
 */
#include "msmsg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "files.h"
#include "mstext.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

std::unique_ptr<mail::TmsAttItem> att(const std::string& name, const std::string& data = "x") {
  auto a = std::make_unique<mail::TmsAttItem>();
  a->SetFileName(name);
  a->Data = data;
  return a;
}

TEST(TmsMessage, ContentTypeFollowsTextAndAttachments) {
  // Body text counts as a part: text with game.vld is mixed, while game.vld alone gives its own
  // type. Alternative needs every leaf name to start with "_alt.", whatever its case or folder;
  // one other name makes the message mixed.
  struct Case {
    bool body;
    std::vector<std::string> names;
    std::string want;
  } cases[] = {
      {false, {}, "text/plain"},
      {true, {}, "text/plain"},
      {true, {"game.vld"}, "multipart/mixed"},
      {false, {"game.vld"}, "application/octet-stream"},
      {false, {"photo.gif"}, "image/gif"},
      {false, {"a.vld", "b.vld"}, "multipart/mixed"},
      {false, {"_ALT.1", "c:\\x\\_alt.2"}, "multipart/alternative"},
      {true, {"_ALT.1", "/home/p/_alt.2"}, "multipart/alternative"},
      {true, {"_alt.1", "game.vld"}, "multipart/mixed"},
  };
  for (const auto& c : cases) {
    mail::TmsMessage m;
    if (c.body) m.Body = {"text"};
    for (const auto& n : c.names) m.Attachments.Add(att(n));
    EXPECT_EQ(m.ContentType(), c.want);
    // The type is worked out at each call, so changing the encoding of the same message is enough
    // to empty it.
    m.Encoding = mail::meUU;
    EXPECT_EQ(m.ContentType(), "");
  }
  mail::TmsMessage m;
  // A type set from outside does not override the one derived from the parts, and this message has
  // none.
  m.SetContentType("Multipart/Mixed");
  EXPECT_EQ(m.ContentType(), "text/plain");
}

TEST(TmsMessage, CheckMessageNeedsSenderAndOneAddress) {
  mail::TmsMessage m;
  m.Recipients.AddAddress("a@x", "");
  try {
    m.CheckMessage();
    // Reached only when nothing was thrown; FAIL then leaves the test.
    FAIL();
  } catch (const mail::EMessageError& e) {
    EXPECT_STREQ(e.what(), "The address of sender is required");
  }
  m.Sender.Address = "me@x";
  EXPECT_NO_THROW(m.CheckMessage());
  m.Recipients.Clear();
  // A name without an address does not count as a recipient. Further down, a single hidden
  // recipient is enough.
  m.Recipients.AddAddress("", "Name only");
  try {
    m.CheckMessage();
    FAIL();
  } catch (const mail::EMessageError& e) {
    EXPECT_STREQ(e.what(), "At least one Recipient, CC or BCC must be entered");
  }
  m.BCC.AddAddress("hidden@x", "");
  EXPECT_NO_THROW(m.CheckMessage());
}

// Gives the fields recognisable values so that one forgotten by Assign, or wrongly emptied by
// Clear, shows in a comparison.
mail::TmsMessage fullMessage() {
  mail::TmsMessage m;
  m.Sender = {"Me", "me@x"};
  m.Recipients.AddAddress("to@x", "To");
  m.CC.AddAddress("cc@x", "");
  m.BCC.AddAddress("bcc@x", "");
  m.Subject = "Move 12";
  m.Encoding = mail::meUU;
  m.CharSet = mail::csISO8859;
  m.Body = {"a", "b"};
  m.Headers = {"X-Thing: 1"};
  m.Priority = mail::ptHigh;
  m.ReturnReceipt = true;
  m.Attachments.Add(att("one.vld", "1111"));
  m.Attachments.Add(att("two.txt", "2222"));
  m.Tag = 7;
  return m;
}

TEST(TmsMessage, ClearKeepsTheSettings) {
  mail::TmsMessage m = fullMessage();
  m.Clear();
  // Counts are not negative, so a sum of zero means that each list is empty.
  EXPECT_EQ(m.Recipients.Count() + m.CC.Count() + m.BCC.Count() + m.Attachments.Count(), 0);
  EXPECT_TRUE(m.Body.empty());
  EXPECT_TRUE(m.Headers.empty());
  EXPECT_EQ(m.Sender, mail::TmsMailAddress{});
  // The subject stays with the settings although sender, body and header lines go, so a caller
  // that reuses a message must set it anew.
  EXPECT_EQ(m.Subject, "Move 12");
  EXPECT_EQ(m.Encoding, mail::meUU);
  EXPECT_EQ(m.CharSet, mail::csISO8859);
  EXPECT_EQ(m.Priority, mail::ptHigh);
  EXPECT_TRUE(m.ReturnReceipt);
}

TEST(TmsMessage, AssignCopiesEverythingDeeply) {
  auto src = std::make_unique<mail::TmsMessage>(fullMessage());
  mail::TmsMessage copy;
  copy.Assign(*src);
  const mail::TmsAttItem* srcItem = &src->Attachments.GetItem(0);
  // Has to run before the source is destroyed, while both items exist and must have different
  // addresses.
  EXPECT_NE(&copy.Attachments.GetItem(0), srcItem);
  // With the source gone, the comparisons below work only if the copy owns its data. The wanted
  // values come from a freshly built message for the same reason.
  src.reset();
  mail::TmsMessage want = fullMessage();
  EXPECT_EQ(copy.Sender, want.Sender);
  EXPECT_EQ(copy.Recipients, want.Recipients);
  EXPECT_EQ(copy.CC, want.CC);
  EXPECT_EQ(copy.BCC, want.BCC);
  EXPECT_EQ(copy.Attachments, want.Attachments);
  EXPECT_EQ(copy.Body, want.Body);
  EXPECT_EQ(copy.Headers, want.Headers);
  EXPECT_EQ(copy.Subject, want.Subject);
  EXPECT_EQ(copy.Encoding, want.Encoding);
  EXPECT_EQ(copy.CharSet, want.CharSet);
  EXPECT_EQ(copy.Priority, want.Priority);
  EXPECT_EQ(copy.ReturnReceipt, want.ReturnReceipt);
  EXPECT_EQ(copy.Tag, 7);
}

TEST(FileNames, OneLeafRuleForEveryName) {
  // The name starts behind the last slash, backslash or colon, and control characters drop out. At
  // most 255 bytes stay, and the extension is saved first: 300 + 4 becomes 251 + 4. The literal
  // with \x7f is split because the c behind it would be read as another hex digit.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"C:\\DIR\\Spielstand.VLD", "Spielstand.VLD"},  // no 8.3 cut
      {"/home/player/games/my game file.vld", "my game file.vld"},
      {"../x", "x"},
      {"..\\x", "x"},
      {"C:x", "x"},
      {"a\tb\x01\x7f" "c.txt", "abc.txt"},
      {"dir/", ""},
      {"report", "report"},
      {std::string(300, 'n') + ".vld", std::string(251, 'n') + ".vld"},
      {std::string(300, 'n'), std::string(255, 'n')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mail::LeafName(c.in), c.want) << c.in;
    EXPECT_EQ(mail::ShortFileName(c.in), c.want) << c.in;
  }
  // Empty, blank and dot names cannot name a file in a folder. Three dots, or a dot with more
  // text, are ordinary names.
  for (const char* bad : {"", ".", "..", "   "}) EXPECT_TRUE(mail::IsUnusableFileName(bad)) << bad;
  for (const char* good : {"...", ". x", "a"}) EXPECT_FALSE(mail::IsUnusableFileName(good)) << good;
}

TEST(SaveAttachment, WritesIntoTheFolderWithOrWithoutSeparator) {
  TempDir d;
  mail::TmsMessage m;
  m.Attachments.Add(att("C:\\MAIL\\game.vld", "one"));
  m.Attachments.Add(att("notes.txt", "two"));
  EXPECT_EQ(m.SaveAttachment(0, d.path.string()), d.path / "game.vld");
  EXPECT_EQ(m.SaveAttachment(1, d.path.string() + "/"), d.path / "notes.txt");
  std::string s;
  ASSERT_TRUE(plat::readFile(d.path / "game.vld", s));
  EXPECT_EQ(s, "one");
  ASSERT_TRUE(plat::readFile(d.path / "notes.txt", s));
  EXPECT_EQ(s, "two");
  // Saving under a name that exists replaces the old file and raises nothing.
  m.Attachments.GetItem(0).Data = "replaced";
  m.SaveAttachment(0, d.path.string());
  ASSERT_TRUE(plat::readFile(d.path / "game.vld", s));
  EXPECT_EQ(s, "replaced");

  // An empty folder means the current directory. That is a setting of the whole process, so it is
  // put back before the checks and before the temporary folder goes away.
  const fs::path old = fs::current_path();
  fs::current_path(d.path);
  fs::create_directory("here");
  fs::current_path("here");
  m.SaveAttachment(1, "");
  fs::current_path(old);
  EXPECT_TRUE(fs::is_regular_file(d.path / "here" / "notes.txt"));
  EXPECT_THROW(m.SaveAttachment(2, d.path.string()), mail::EListError);
  // Only the two saved files and the folder: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 3);
}

TEST(SaveAttachment, HostileNamesStayInsideTheFolder) {
  TempDir d;
  // The target is a level below the temporary folder, so a name such as "../x" that got out would
  // leave a second entry there, which the count at the end would find.
  const fs::path folder = d.path / "attach";
  fs::create_directory(folder);
  struct Case {
    std::string name;
    std::string savedAs;  // empty: refused
  } cases[] = {
      {"../x", "x"},
      {"..\\y", "y"},
      {"/etc/passwd", "passwd"},
      {"C:\\z", "z"},
      {"a\r\nb\x1b.txt", "ab.txt"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"   ", ""},
      {"\x01\x02", ""},
      {"dir/..", ""},
      {std::string(300, 'L') + ".dat", std::string(251, 'L') + ".dat"},
  };
  for (const auto& c : cases) {
    mail::TmsMessage m;
    auto a = std::make_unique<mail::TmsAttItem>();
    // Sets the field directly and not through SetFileName, so the raw name reaches SaveAttachment,
    // which has to reduce it itself.
    a->FileName = c.name;
    a->Data = "data";
    m.Attachments.Add(std::move(a));
    if (c.savedAs.empty()) {
      EXPECT_THROW(m.SaveAttachment(0, folder.string()), mail::EMessageError) << c.name;
    } else {
      EXPECT_EQ(m.SaveAttachment(0, folder.string()), folder / c.savedAs) << c.name;
      EXPECT_TRUE(fs::is_regular_file(folder / c.savedAs));
    }
  }
  // Nothing left the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

TEST(SaveAttachment, DoesNotWriteThroughAPlantedLink) {
  TempDir d;
  const fs::path outside = d.path / "outside.txt";
  // The unnamed stream is destroyed at the end of this statement, which writes and closes the file
  // before it is used.
  std::ofstream(outside) << "precious";
  fs::create_directory(d.path / "attach");
  fs::create_symlink(outside, d.path / "attach" / "game.vld");
  mail::TmsMessage m;
  m.Attachments.Add(att("game.vld", "received"));
  m.SaveAttachment(0, (d.path / "attach").string());
  std::string s;
  ASSERT_TRUE(plat::readFile(outside, s));
  EXPECT_EQ(s, "precious");
  // The link itself is replaced by a regular file. Opening it for writing would have followed it
  // and overwritten its target.
  EXPECT_FALSE(fs::is_symlink(d.path / "attach" / "game.vld"));
  ASSERT_TRUE(plat::readFile(d.path / "attach" / "game.vld", s));
  EXPECT_EQ(s, "received");
}

TEST(SaveAttachment, AFolderThatCannotTakeTheFileRaises) {
  TempDir d;
  mail::TmsMessage m;
  m.Attachments.Add(att("game.vld"));
  EXPECT_THROW(m.SaveAttachment(0, (d.path / "missing").string()), plat::FileError);
}

TEST(TTempFileStream, RemovesItsFile) {
  std::string name;
  {
    mail::TTempFileStream t;
    // The name is copied out because the stream object is gone when the file's absence is checked.
    name = t.FileName;
    EXPECT_TRUE(fs::path(name).filename().string().starts_with("ms"));
    t.Stream() << "abc";
    // Without the flush the bytes could still sit in the stream's buffer when the file is read by
    // name.
    t.Stream().flush();
    std::string s;
    ASSERT_TRUE(plat::readFile(name, s));
    EXPECT_EQ(s, "abc");
  }
  EXPECT_FALSE(fs::exists(name));
  {
    mail::TTempFileStream t;
    fs::remove(t.FileName);  // removed already: going away raises nothing
  }
}

// The limit turns a reader that never reports its end into a failed test and not an endless loop.
std::vector<std::string> allLines(mail::TLineStream& ls, std::size_t limit = 1000000) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < limit; ++i) {
    std::string l = ls.ReadLine();
    // The read that finds no more data sets Eof, so the flag is tested after each call and before
    // the line is used. Comparing with the marker would not do, as the same bytes may occur in the
    // data.
    if (ls.Eof) {
      EXPECT_EQ(l, mail::TLineStream::EndMarker);
      EXPECT_EQ(ls.ReadLine(), mail::TLineStream::EndMarker);  // and again past the end
      EXPECT_TRUE(ls.Eof);
      return out;
    }
    out.push_back(l);
  }
  ADD_FAILURE() << "no end";
  return out;
}

TEST(TLineStream, GivesTheLinesOfTheData) {
  // Only CR LF ends a line; a lone CR or LF belongs to it. A CR LF at the very end opens no
  // further empty line. Longer lines come in pieces of 120: 300 gives 120, 120 and 60.
  struct Case {
    std::string data;
    std::vector<std::string> want;
  } cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"", {}},
      {"\r\n", {""}},
      {"A\r\n\r\n", {"A", ""}},
      {"a\rb\nc\r\n", {"a\rb\nc"}},
      {std::string(300, 'x'), {std::string(120, 'x'), std::string(120, 'x'), std::string(60, 'x')}},
      {"\xFF\xFF\xFF\xFF\r\nafter", {"\xFF\xFF\xFF\xFF", "after"}},  // the marker's text is data
  };
  for (const auto& c : cases) {
    mail::TLineStream ls;
    ls.Load(c.data);
    EXPECT_EQ(allLines(ls), c.want) << c.data;
  }
}

TEST(TLineStream, BlockBoundariesNeverChangeTheLines) {
  std::string data;
  std::vector<std::string> want;
  for (int i = 0; i < 500; ++i) {
    want.push_back(std::string(78, static_cast<char>('a' + i % 26)));
    data += want.back() + "\r\n";
  }
  mail::TLineStream ls;
  ls.Load(data);
  EXPECT_EQ(allLines(ls), want);

  // Random lines of up to 100 bytes, read in small blocks of many sizes.
  std::mt19937 rng(42);
  data.clear();
  want.clear();
  for (int i = 0; i < 300; ++i) {
    // At most 99 bytes, so these lines stay below the limit of 120, and with CR LF they take 101,
    // which fits the smallest block of 104.
    std::string l(rng() % 100, '\0');
    for (char& ch : l) ch = "ab \r\n-"[rng() % 6];
    while (!l.empty() && l.back() == '\r') l.pop_back();
    want.push_back(l);
    data += l + "\r\n";
  }
  mail::TLineStream whole;
  whole.Load(data);
  // A random line may contain CR LF and be split there, so the result at the default block size is
  // the reference and not the list of generated lines.
  const auto reference = allLines(whole);
  for (std::size_t block : {104u, 128u, 131u, 1000u, 4097u}) {
    mail::TLineStream small;
    small.BlockSize = block;
    small.Load(data);
    EXPECT_EQ(allLines(small), reference) << block;
  }
  // Goes back to the start of the loaded data, which had been read to its end above.
  ls.Reset();
  EXPECT_EQ(allLines(ls).size(), 500u);

  // A piece that fills its block with the CR LF right behind it, or with the CR as the block's
  // last byte: no empty line is made up between the blocks (in a header it would end the header).
  for (std::size_t length : {128u, 127u}) {
    mail::TLineStream edge;
    edge.BlockSize = 128;
    edge.Load(std::string(length, 'x') + "\r\ny\r\n");
    // The x run comes as 120 and the remaining 8 or 7, and "y" must follow directly.
    EXPECT_EQ(allLines(edge), (std::vector<std::string>{std::string(120, 'x'), std::string(length - 120, 'x'), "y"})) << length;
  }
}

TEST(TLineStream, ALongRunWithoutLineEndLosesNothing) {
  std::string run;
  std::mt19937 rng(7);
  // Gives characters from "!" to "z", so the run holds no CR, LF or blank at which it could be
  // broken.
  for (int i = 0; i < 40000; ++i) run += static_cast<char>('!' + rng() % 90);
  for (const std::string& data : {run, run + "\r\nend\r\n", "\r" + run + "\r"}) {
    mail::TLineStream ls;
    ls.Load(data);
    std::string joined;
    for (const auto& l : allLines(ls)) {
      EXPECT_LE(l.size(), 120u);
      joined += l;
    }
    std::string want = data;
    // Takes out only whole CR LF pairs; the lone CR at either end of the third input must come
    // back as data.
    for (std::size_t p; (p = want.find("\r\n")) != std::string::npos;) want.erase(p, 2);
    EXPECT_EQ(joined, want);
  }
}

TEST(TLineStream, TellsTheRestOfABrokenPieceFromALineOfItsOwn) {
  // "120 bytes" ends its piece; the 130 bytes after it are broken at 120, their rest continued.
  const std::string data = std::string(120, 'a') + "\r\n" + std::string(130, 'b') + "\r\nc\r\n";
  for (std::size_t block : {16384u, 254u}) {  // 254: the second line ends the first block
    mail::TLineStream ls;
    ls.BlockSize = block;
    ls.Load(data);
    std::vector<std::pair<std::string, bool>> got;
    // Continued belongs to the line just read, so it is stored before the next call changes it.
    for (std::string l = ls.ReadLine(); !ls.Eof; l = ls.ReadLine()) got.emplace_back(l, ls.Continued);
    EXPECT_FALSE(ls.Continued);
    const std::vector<std::pair<std::string, bool>> want = {
        {std::string(120, 'a'), false}, {std::string(120, 'b'), false}, {std::string(10, 'b'), true}, {"c", false}};
    EXPECT_EQ(got, want) << block;
  }
  // A run longer than a block without CR LF: every line after its first is continued.
  mail::TLineStream ls;
  ls.BlockSize = 128;
  ls.Load(std::string(400, 'x') + "\r\ny\r\n");
  std::vector<bool> flags;
  for (ls.ReadLine(); !ls.Eof; ls.ReadLine()) flags.push_back(ls.Continued);
  // 400 bytes need at least four pieces of 120 or fewer, and "y" is the fifth line. The exact
  // number depends on the block ends and is left open; the check also makes front() and back()
  // valid below.
  ASSERT_GE(flags.size(), 5u);  // broken at 120 and at each block's end
  EXPECT_EQ(flags, [&] {
    std::vector<bool> want(flags.size(), true);
    want.front() = want.back() = false;
    return want;
  }());
}

}  // namespace
