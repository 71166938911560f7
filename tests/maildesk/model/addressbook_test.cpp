/*
 * Checks how an address book is created, filled from an older text list, sorted and packed, and
 * how photo names are stored. OpenAddressBook works on the global AddressBook, whose records pass
 * through the global AddressBuffer: a test fills the buffer and then calls Append, or calls GoTo
 * and then reads the buffer. File contents are read back as raw bytes or through Python, so a
 * wrong layout cannot hide behind the code that wrote it.
 */
#include "addressbook.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "errors.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace maildesk;
using scratch::python;
using scratch::readBytes;
using scratch::writeBytes;


// The entries of an address book as "name|address|notes|photo" lines, read by Python.
std::string entries(const fs::path& file) {
  // A record is 81+81+256+81+256+1 = 756 bytes; a text field starts with its length byte, so t()
  // takes s[0] characters from s[1] on. The comma in print puts a blank, not a bar, before the
  // flag, hence the lines ending in "unknown.bmp 0".
  return python(
      "import struct\n"
      "b=open(\"" + file.string() + "\",\"rb\").read()\n"
      "t=lambda s:s[1:1+s[0]].decode(\"latin-1\")\n"
      "for i in range(0,len(b),756):\n"
      "  f=struct.unpack(\"<81s81s256s81s256sB\",b[i:i+756])\n"
      "  print(\"|\".join([t(f[0]),t(f[1]),t(f[2]),t(f[3])]),f[5])\n");
}

class AddressBookTest : public ::testing::Test {
 protected:
  // The book is global and outlives the test; TearDown closes it before the fixture's folder
  // object is destroyed.
  void TearDown() override { AddressBook.Done(); }
  fs::path book() const { return dir / "address.lst"; }
  scratch::TempDir dir;
};

TEST_F(AddressBookTest, NewBookHoldsExactlyTheDefaultEntry) {
  const AddressBookOpening r = OpenAddressBook(dir.path, DefaultContact{});
  EXPECT_TRUE(r.created);
  EXPECT_FALSE(r.imported);
  const std::string bytes = readBytes(book());
  ASSERT_EQ(bytes.size(), 756u);
  // The text fields start at 0, 81, 162 and 418, each with its length first: 6, 0, 16 (hex 10) and
  // 11 (hex 0B). All other bytes, the flag at 755 included, must be zero.
  std::string expected(756, '\0');
  expected.replace(0, 7, "\x06VELDAN");
  expected[81] = 0;
  expected.replace(162, 17, "\x10" "Author of VELDAN");
  expected.replace(418, 12, "\x0Bunknown.bmp");
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(entries(book()), "VELDAN||Author of VELDAN|unknown.bmp 0\n");
  EXPECT_EQ(AddressBook.Count(), 1);
}

TEST_F(AddressBookTest, DefaultContactFromTheSettings) {
  writeBytes(dir / "veldan.ini", "[SETUP]\r\nDefault Contact Name=Ann Lee\r\nDefault Contact Address=ann@example.org\r\n");
  const DefaultContact c = ReadDefaultContact(dir / "veldan.ini");
  EXPECT_EQ(c.Name, "Ann Lee");
  EXPECT_EQ(c.Address, "ann@example.org");
  const DefaultContact none = ReadDefaultContact(dir / "missing.ini");
  EXPECT_EQ(none.Name, "VELDAN");
  EXPECT_EQ(none.Address, "");
  OpenAddressBook(dir.path, c);
  EXPECT_EQ(entries(book()), "Ann Lee|ann@example.org|Author of VELDAN|unknown.bmp 0\n");
}

TEST_F(AddressBookTest, OldListIsImportedOnceAfterTheDefaultEntry) {
  writeBytes(dir / "veldan.lst",
             "Ann Lee ; ann@example.org\r\n"
             "Bob,bob@example.org\r\n"
             "Carl, C. ; carl@example.org  \n"
             "no separator here\r\n"
             "  ;odd\r\n"
             "\r\n" +
                 std::string(90, 'n') + ";far@example.org\r\n");
  const AddressBookOpening r = OpenAddressBook(dir.path, DefaultContact{});
  EXPECT_TRUE(r.imported);
  // The line without a separator and the blank one are skipped and the default entry is not
  // counted: 5 here, 6 in Count() below. The 90 letters are cut to the 80 the name field holds.
  EXPECT_EQ(r.importedEntries, 5);
  EXPECT_EQ(entries(book()),
            "VELDAN||Author of VELDAN|unknown.bmp 0\n"
            "Ann Lee| ann@example.org|Imported|unknown.bmp 0\n"
            "Bob|bob@example.org|Imported|unknown.bmp 0\n"
            "Carl, C.| carl@example.org|Imported|unknown.bmp 0\n"
            " |odd|Imported|unknown.bmp 0\n" +
                std::string(80, 'n') + "|far@example.org|Imported|unknown.bmp 0\n");
  EXPECT_TRUE(fs::exists(dir / "veldan.lst")) << "the old list stays";
  // The next start opens the book as it is.
  const AddressBookOpening again = OpenAddressBook(dir.path, DefaultContact{});
  EXPECT_FALSE(again.created);
  EXPECT_FALSE(again.imported);
  EXPECT_EQ(AddressBook.Count(), 6);
}

TEST_F(AddressBookTest, SplittingTheOldLines) {
  // A semicolon wins over a comma, as "a,b;c" shows. Trailing blanks go, a leading one stays, and
  // a part made only of blanks keeps one of them. Without a separator the line is refused and the
  // outputs are not looked at.
  const struct {
    const char* line;
    bool ok;
    const char* name;
    const char* address;
  } cases[] = {
      {"a ; b", true, "a", " b"},      {"a,b;c", true, "a,b", "c"}, {"a,b", true, "a", "b"},
      {"ab", false, "", ""},           {";", true, "", ""},         {"  ;  ", true, " ", " "},
  };
  for (const auto& c : cases) {
    std::string n, a;
    EXPECT_EQ(SplitOldAddressLine(c.line, n, a), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(n, c.name) << c.line;
      EXPECT_EQ(a, c.address) << c.line;
    }
  }
}

TEST_F(AddressBookTest, ABookThatCannotBeOpenedIsLeftAlone) {
  // A directory under the book's name makes the open fail although the name exists; it must not be
  // taken for a missing book.
  fs::create_directory(book());
  writeBytes(dir / "veldan.lst", "Ann;ann@example.org\r\n");
  EXPECT_THROW(OpenAddressBook(dir.path, DefaultContact{}), plat::FileError);
  EXPECT_FALSE(AddressBook.Opened);
  EXPECT_TRUE(fs::is_directory(book()));
  EXPECT_EQ(AddressBook.Count(), 0);
  EXPECT_THROW(AddressBook.Append(), plat::FileError);
}

TEST_F(AddressBookTest, EntriesSortByNameAndPack) {
  OpenAddressBook(dir.path, DefaultContact{});
  for (const char* n : {"Zed", "adam", "Adam", "Zed"}) {
    AddressBook.ClearBuffer();
    AddressBuffer.Name = n;
    AddressBuffer.Notes = std::string(n) + " notes";
    AddressBook.Append();
    // Sorting goes back to the first record and reloads the buffer, so the next round has to clear
    // and refill it.
    AddressBook.SortBy(AddressBuffer.Name);
  }
  std::vector<std::string> names;
  for (long i = 1; i <= AddressBook.Count(); ++i) {
    AddressBook.GoTo(i);
    names.push_back(AddressItemText(AddressBuffer));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Adam |Adam notes", "VELDAN |Author of VELDAN", "Zed |Zed notes",
                                             "Zed |Zed notes", "adam |adam notes"}));
  // Capitals sort before small letters, so record 2 is VELDAN; four of five records remain.
  AddressBook.GoTo(2);
  AddressBook.ToggleDeleted();
  AddressBook.Pack();
  EXPECT_EQ(fs::file_size(book()), 4u * 756);
  EXPECT_EQ(AddressBuffer.Name.str(), "Adam");
}

TEST(AddressPhotos, StoredRelativeToTheProgramFolder) {
  scratch::TempDir d;
  std::string s;
  EXPECT_TRUE(PhotoNameToStore(d.path, (d / "unknown.bmp").string(), s));
  EXPECT_EQ(s, "unknown.bmp");
  EXPECT_TRUE(PhotoNameToStore(d.path, (d.path / "photos" / "ann.bmp").string(), s));
  EXPECT_EQ(s, "photos/ann.bmp");
  EXPECT_TRUE(PhotoNameToStore(d.path, "/usr/share/pixmaps/x.png", s));
  EXPECT_EQ(s, "/usr/share/pixmaps/x.png");
  EXPECT_TRUE(PhotoNameToStore(d.path, "", s));
  EXPECT_EQ(s, "");
  // The name has 11 + 80 + 4 = 95 characters, more than the 80 that fit the field, and a shortened
  // path would name another file.
  EXPECT_FALSE(PhotoNameToStore(d.path, "/elsewhere/" + std::string(80, 'p') + ".bmp", s)) << "never cut";
  EXPECT_EQ(PhotoFile(d.path, "unknown.bmp"), d / "unknown.bmp");
  EXPECT_EQ(PhotoFile(d.path, "/abs/x.bmp"), fs::path("/abs/x.bmp"));
}

}  // namespace
