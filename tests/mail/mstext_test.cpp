/*
 * Pins down the text helpers of the mail library: cutting text into lines, reading header values
 * and addresses, and taking file names apart. Nearly all checks are tables of input and expected
 * output, so a new rule usually means a new row. SplitText cuts at CR LF and then breaks long
 * pieces as WrapLine does, which loses no byte of a piece. ParamValue has two paths: a plain
 * parameter is read from the first 255 bytes of the value, while the starred form is collected
 * from all of it, unescaped and converted to UTF-8.
 */
#include "mstext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines split(const std::string& text, std::size_t maxLen = 120) {
  // Starts with an entry so that each use also shows that SplitText replaces what the list held.
  Lines lines{"left over"};
  mail::SplitText(text, lines, maxLen);
  return lines;
}

// A text with n separators gives n + 1 lines. That is why a final CR LF leaves an empty last line
// and an empty text gives one empty line, not an empty list.
TEST(SplitText, CutsAtCrLfOnly) {
  EXPECT_EQ(split("a\r\nb"), (Lines{"a", "b"}));
  EXPECT_EQ(split("a\r\n"), (Lines{"a", ""}));
  EXPECT_EQ(split(""), (Lines{""}));
  EXPECT_EQ(split("\r\n\r\n"), (Lines{"", "", ""}));
  // a lone CR or LF stays inside its line, also a CR right before a CR LF
  EXPECT_EQ(split("a\rb\nc\r\r\nd"), (Lines{"a\rb\nc\r", "d"}));
  EXPECT_EQ(split("a\r"), (Lines{"a\r"}));
  EXPECT_EQ(split(std::string("x\0y\r\nz", 6)), (Lines{std::string("x\0y", 3), "z"}));
}

TEST(SplitText, WrapsLongPiecesAndKeepsEveryByte) {
  // The piece has 130 bytes with its blank at index 100. The break falls before that blank, so the
  // lines have 100 and 30 bytes and the blank opens the second one.
  const std::string longPiece = std::string(100, 'a') + " " + std::string(29, 'b');
  const Lines lines = split("x\r\n" + longPiece + "\r\ny");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "x");
  EXPECT_EQ(lines[1], std::string(100, 'a'));
  EXPECT_EQ(lines[2], " " + std::string(29, 'b'));
  EXPECT_EQ(lines[3], "y");
}

// The name becomes part of the test's name in GoogleTest, so it has to be made of letters and
// digits and be unique in the table.
struct WrapCase {
  const char* name;
  std::string piece;
  std::vector<std::size_t> lengths;  // of the lines made
  std::string secondStartsWith;      // empty: not checked
};

class WrapTable : public ::testing::TestWithParam<WrapCase> {};

// The search covers the first 120 bytes, and the character found starts the next line. Nothing is
// dropped or added, so joining the lines must give the piece back.
TEST_P(WrapTable, BreaksBeforeTheLastBlankOrHyphen) {
  const WrapCase& c = GetParam();
  Lines lines;
  mail::WrapLine(c.piece, 120, lines);
  std::vector<std::size_t> lengths;
  std::string joined;
  for (const auto& l : lines) {
    lengths.push_back(l.size());
    joined += l;
  }
  EXPECT_EQ(lengths, c.lengths);
  EXPECT_EQ(joined, c.piece);
  if (!c.secondStartsWith.empty()) {
    // Stops the test here if there is no second line, since the next statement reads it.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, c.secondStartsWith.size()), c.secondStartsWith);
  }
}

// A hyphen at index 119 is the last place searched, giving 119 and 1 + 20 = 21 bytes. A blank at
// index 120 lies outside, so the line is cut hard at 120 and " h" remains. A blank at index 0 is
// not used, as it would make an empty first line: 130 bytes become 120 and 10. An empty piece
// still gives one line.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTable,
    ::testing::Values(
        WrapCase{"BlankAt100", std::string(100, 'a') + " " + std::string(29, 'b'), {100, 30}, " "},
        WrapCase{"NoBreakCharacter", std::string(250, 'c'), {120, 120, 10}, ""},
        WrapCase{"HyphenAt119", std::string(119, 'd') + "-" + std::string(20, 'e'), {119, 21}, "-"},
        WrapCase{"OnlyBlankFirst", " " + std::string(129, 'f'), {120, 10}, ""},
        WrapCase{"BlankAt120IsNotSearched", std::string(120, 'g') + " h", {120, 2}, " "},
        WrapCase{"ExactlyMaxLen", std::string(120, 'i'), {120}, ""},
        WrapCase{"Empty", "", {0}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A limit of 0 acts as 1 here. Taken literally it would cut off empty lines without end.
TEST(WrapLine, ZeroMaxLenStillMakesProgress) {
  Lines lines;
  mail::WrapLine("abc", 0, lines);
  EXPECT_EQ(lines, (Lines{"a", "b", "c"}));
}

// MainValue stops at the first blank or semicolon and leaves the case alone, so a leading blank
// gives an empty result. ParamValue ignores case in the name. Inside quotes, blanks and semicolons
// belong to the value; without them it ends at a blank, and a semicolon at its end is dropped.
TEST(HeaderValueReaders, MainValueAndParamValue) {
  EXPECT_EQ(mail::MainValue("text/plain; charset=us-ascii"), "text/plain");
  EXPECT_EQ(mail::MainValue("TEXT/PLAIN"), "TEXT/PLAIN");
  EXPECT_EQ(mail::MainValue("text/plain;charset=x"), "text/plain");
  EXPECT_EQ(mail::MainValue(" text/plain"), "");

  EXPECT_EQ(mail::ParamValue("boundary", "multipart/mixed; boundary=\"XYZ\""), "XYZ");
  EXPECT_EQ(mail::ParamValue("boundary", "multipart/mixed; BOUNDARY=\"a b;c\" x"), "a b;c");
  EXPECT_EQ(mail::ParamValue("charset", "text/plain; charset=us-ascii; x=y"), "us-ascii");
  EXPECT_EQ(mail::ParamValue("name", "text/plain"), "");
  // found anywhere, first occurrence: "name" inside "filename"
  EXPECT_EQ(mail::ParamValue("name", "attachment; filename=a.txt; name=b.txt"), "a.txt");
  // a value runs to the first blank, so a parameter glued on with ";" stays in it
  EXPECT_EQ(mail::ParamValue("boundary", "multipart/mixed; boundary=abc;charset=x"), "abc;charset=x");
  EXPECT_EQ(mail::ParamValue("boundary", "multipart/mixed; boundary=\"unclosed"), "unclosed");
  EXPECT_EQ(mail::ParamValue("boundary", "multipart/mixed; boundary"), "");
  // a header value is read as a short text of 255 bytes
  EXPECT_EQ(mail::ParamValue("late", std::string(255, 'x') + "; late=1"), "");
}

// Names outside US-ASCII as other mailers write them: the starred form, whole or in pieces,
// percent escapes undone, given as UTF-8.
TEST(HeaderValueReaders, ParamValueReadsTheStarredForm) {
  const std::string muller = "Partie gegen M\xC3\xBCller.vld";
  // The same word is expected from three character sets below, whose bytes for it all differ.
  const std::string kPartiya = "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F";
  // The character set is named in piece 0 and holds for the later ones: in the big5 row, piece 1
  // has no set of its own and is still converted. Conversion can lengthen a name, as the single
  // byte 80 of windows-1252 becomes the three bytes E2 82 AC. A starred value without apostrophes
  // has no set but is unescaped all the same.
  const struct {
    const char* name;
    std::string value, want;
  } cases[] = {
      {"filename", "attachment; filename*=utf-8''Partie%20gegen%20M%C3%BCller.vld", muller},
      {"filename", "attachment; FILENAME*=UTF-8'de'Partie%20gegen%20M%c3%bcller.vld", muller},
      {"filename", "attachment; filename*=iso-8859-1''Partie%20gegen%20M%FCller.vld", muller},
      {"filename", "attachment; filename*=windows-1252''%80%20Caf%E9.vld", "\xE2\x82\xAC Caf\xC3\xA9.vld"},
      {"filename", "attachment; filename*=us-ascii''game%201.vld", "game 1.vld"},
      // pieces, with and without escapes, in any order, up to the first one missing
      {"filename", "attachment; filename*0*=utf-8''%D0%9F%D0%B0%D1%80; filename*1*=%D1%82%D0%B8%D1%8F.vld",
       "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F.vld"},
      {"filename", "attachment; filename*1*=ller.vld; filename*0*=utf-8''M%C3%BC", "M\xC3\xBCller.vld"},
      {"filename", "attachment; filename*0*=utf-8''M%C3%BC; filename*1=\"ller 2.vld\"", "M\xC3\xBCller 2.vld"},
      {"filename", "attachment; filename*0=\"a long \"; filename*1=\"name.vld\"", "a long name.vld"},
      {"filename", "attachment; filename*0*=utf-8''a; filename*2*=c.vld", "a"},
      {"filename", "attachment; filename*1*=b.vld", ""},
      {"filename", "attachment; filename*0*=utf-8''a;filename*1*=b.vld;size=3", "ab.vld"},
      // Content-Type's "name" reads the same form; "name" is found inside "filename" too
      {"name", "application/octet-stream; name*=utf-8''%E5%AF%B9%E5%B1%80.vld", "\xE5\xAF\xB9\xE5\xB1\x80.vld"},
      {"name", "attachment; filename*=utf-8''x.vld", "x.vld"},
      // the names of other character sets, in UTF-8
      {"filename", "attachment; filename*=koi8-r''%F0%C1%D2%D4%C9%D1.vld", kPartiya + ".vld"},
      {"filename", "attachment; filename*=windows-1251'ru'%CF%E0%F0%F2%E8%FF.vld", kPartiya + ".vld"},
      {"filename", "attachment; filename*=ISO-8859-5''%BF%D0%E0%E2%D8%EF.vld", kPartiya + ".vld"},
      {"filename", "attachment; filename*=gb2312''%B6%D4%BE%D6%BC%C7%C2%BC.vld", "\xE5\xAF\xB9\xE5\xB1\x80\xE8\xAE\xB0\xE5\xBD\x95.vld"},
      {"filename", "attachment; filename*0*=big5''%B9%EF; filename*1*=%A7%BD.vld", "\xE5\xB0\x8D\xE5\xB1\x80.vld"},
      // escapes that are not escapes stay; a set not known here, or bytes that are not of the
      // set named, keep their bytes
      {"filename", "attachment; filename*=utf-8''100%25%zz%4", "100%%zz%4"},
      {"filename", "attachment; filename*=x-unknown''%F0%C1.vld", "\xF0\xC1.vld"},
      {"filename", "attachment; filename*=..%2Fkoi8-r''%F0%C1.vld", "\xF0\xC1.vld"},
      {"filename", "attachment; filename*=gb2312''%B6%FF.vld", "\xB6\xFF.vld"},
      {"filename", "attachment; filename*=us-ascii''%F0%C1.vld", "\xF0\xC1.vld"},
      {"filename", "attachment; filename*=plain%41", "plainA"},
      // a folder in the name comes back as written; the reader keeps only the leaf
      {"filename", "attachment; filename*=utf-8''..%2F..%2Fx.vld", "../../x.vld"},
      // the plain parameter is read as before, even when a starred one follows
      {"filename", "attachment; filename=\"=utf-8''a%20b\"", "=utf-8''a%20b"},
      {"filename", "attachment; filename=plain.vld; filename*=utf-8''x.vld", "plain.vld"},
      {"filename", "attachment; filename*x=1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mail::ParamValue(c.name, c.value), c.want) << c.value;

  // pieces past the first 255 bytes of the value are read too
  std::string value = "attachment; filename*0*=utf-8''";
  std::string want;
  for (int i = 0; i < 40; ++i) {
    // Piece 0 is already opened in the initial value, so the separator and the numbered name are
    // needed from piece 1 on.
    if (i > 0) value += "; filename*" + std::to_string(i) + "*=";
    value += "%D0%96";
    want += "\xD0\x96";
  }
  value += ".vld";
  ASSERT_GT(value.size(), 400u);
  EXPECT_EQ(mail::ParamValue("filename", value), want + ".vld");
}

// TrimSpaces removes blanks and stops at a tab. StripQuotes trims first and then takes off all the
// quotes at both ends, even when their numbers differ, while a quote inside the text stays.
TEST(HeaderValueReaders, TrimAndStripQuotes) {
  EXPECT_EQ(mail::TrimSpaces("   "), "");
  EXPECT_EQ(mail::TrimSpaces("\t a \t "), "\t a \t");
  EXPECT_EQ(mail::StripQuotes("  \"\"Ann Lee\"  "), "Ann Lee");
  EXPECT_EQ(mail::StripQuotes("a\"b"), "a\"b");
}

struct AddressCase {
  std::string text, name, address;
};

// Three forms are read: a name before angle brackets, a name in parentheses after the address, and
// a bare address. The bare one comes back with its blanks, so a caller that needs it trimmed has
// to do that itself.
TEST(HeaderValueReaders, ParseAddress) {
  const AddressCase cases[] = {
      {"Ann Lee <ann.lee>", "Ann Lee", "ann.lee"},
      {"\"Ann Lee\" <ann@example.org>", "Ann Lee", "ann@example.org"},
      {"ann.lee (Ann Lee)", "Ann Lee", "ann.lee"},
      {" ann@example.org ", "", " ann@example.org "},
      {"<ann@example.org>", "", "ann@example.org"},
      {"Ann <", "Ann", ""},
  };
  for (const auto& c : cases) {
    // Both outputs start filled, so a row that expects an empty text proves that it was written
    // and not just left alone.
    std::string name = "old", address = "old";
    mail::ParseAddress(c.text, name, address);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
}

// The extension is sought behind the last slash, backslash or colon, so the ".gif" of a folder
// does not count. Matching ignores case but is exact otherwise: ".jpg" is known, ".jpeg" falls
// back to the general type.
TEST(FileNames, ContentTypeOfFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"picture.gif", "image/gif"},
      {"PAGE.HTML", "text/html"},
      {"photo.jpeg", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"sound.au", "audio/basic"},
      {"x.Snd", "audio/basic"},
      {"a.aiff", "audio/aiff"},
      {"film.avi", "video/avi"},
      {"letter.rtf", "text/rtf"},
      {"notes.txt", "text/plain"},
      {"C:\\MAIL\\photo.JPG", "image/jpeg"},
      {"dir.gif/README", "application/octet-stream"},
      {"dir.gif\\README", "application/octet-stream"},
      {"A:README", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(mail::ContentTypeOfFile(name), type) << name;
}

// What follows the last slash, backslash or colon is kept, without control characters. "dir/"
// leaves an empty name and ".." comes back unchanged, so a caller has to be ready for both.
TEST(FileNames, LeafNameDropsFoldersAndControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"game.pgn", "game.pgn"},
      {"/home/player/mail/game.pgn", "game.pgn"},
      {"..\\..\\x", "x"},
      {"../x", "x"},
      {"C:\\x", "x"},
      {"C:x", "x"},
      {"a\tb\r\nc\x7f.txt", "abc.txt"},
      {"dir/", ""},
      {"..", ".."},
      {"", ""},
  };
  for (const auto& [name, leaf] : cases) EXPECT_EQ(mail::LeafName(name), leaf) << name;

  // The name has 304 bytes. The cut to 255 is made before the extension, so 251 letters and the
  // four bytes of ".pgn" remain.
  const std::string longName = std::string(300, 'n') + ".pgn";
  EXPECT_EQ(mail::LeafName("/tmp/" + longName), std::string(251, 'n') + ".pgn");
  EXPECT_EQ(mail::LeafName(std::string(300, 'n')), std::string(255, 'n'));
}

// Despite its name the function appends a forward slash, and it accepts either kind at the end. An
// empty path stays empty, since a lone slash would mean the root folder.
TEST(FileNames, AddBackslash) {
  EXPECT_EQ(mail::AddBackslash("/home/player/mail"), "/home/player/mail/");
  EXPECT_EQ(mail::AddBackslash("/home/player/mail/"), "/home/player/mail/");
  EXPECT_EQ(mail::AddBackslash("C:\\MAIL\\"), "C:\\MAIL\\");
  EXPECT_EQ(mail::AddBackslash(""), "");
}

}  // namespace
