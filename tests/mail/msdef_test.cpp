/*
 * Checks the header functions, the attachment and address types and their hooks in the mail
 * library, mostly through tables of literal header lines. A header block is a TStringList with one
 * line per string, and a line that starts with a blank or a tab continues the field above it. The
 * functions that remove fields edit the caller's list in place, so their tables hold the state
 * before and after. The warning handler and the address dialog are process-wide: a test that
 * installs one sets it back to nullptr at its end, or later tests would run with it.
 */
#include "msdef.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using mail::TStringList;

// The name matches in either case but has to stand directly before the colon, and a miss gives an
// empty string. A continued line is trimmed of blanks and joined with a single blank: "To: a@b,"
// followed by "    c@d" gives "a@b, c@d". The last row is patched by its index 9 after the table,
// so a row inserted above it has to move that index.
TEST(GetHeaderValue, FindsTheFirstFieldOfThatName) {
  struct Case {
    TStringList headers;
    const char* name;
    std::string want;
  } cases[] = {
      {{"Subject: Hello"}, "subject", "Hello"},
      {{"SUBJECT:Hello"}, "subject", "Hello"},
      {{"Subject : Hello"}, "subject", ""},  // a blank before the colon is another name
      {{}, "subject", ""},
      {{"From: a"}, "Subject:", ""},
      {{"Subject: one", "Subject: two"}, "Subject", "one"},
      {{"To: a@b,", "    c@d", "Cc: e@f"}, "To", "a@b, c@d"},
      {{"Date: Mon", " 10:15 +0100"}, "Date", "Mon"},      // a continuation with a colon ends it
      {{"X-A:  \tvalue  ", "\tmore"}, "X-A", "\tvalue \tmore"},  // only blanks are trimmed
      {{"Subject: a\rb", "\tc\0d"}, "Subject", "a b \tc d"},       // no CR, LF or NUL comes out
  };
  // The NUL above needs an explicit length.
  cases[9].headers[1] = std::string("\tc\0d", 4);
  for (const auto& c : cases) EXPECT_EQ(mail::GetHeaderValue(c.name, c.headers), c.want) << c.name;
}

// The limit applies to the joined value, not to one line: 200 bytes, the joining blank and 54
// bytes of the second line make 255.
TEST(GetHeaderValue, CutsAt255) {
  TStringList h = {"Subject: " + std::string(200, 'a'), " " + std::string(200, 'b')};
  std::string v = mail::GetHeaderValue("Subject", h);
  EXPECT_EQ(v, std::string(200, 'a') + " " + std::string(54, 'b'));
}

// A parameter of a field: as ParamValue reads GetHeaderValue's value, except that a name in the
// starred form keeps the pieces that stand past the value's first 255 bytes.
TEST(GetHeaderParam, ReadsAStarredNameFromTheWholeField) {
  mail::TStringList h = {"Content-Type: application/octet-stream", "Content-Disposition: attachment;"};
  std::string want;
  // Twelve pieces with 18 characters of escapes each are 216 characters before names and
  // separators are counted, so the field runs well past 255 bytes.
  for (int i = 0; i < 12; ++i) {
    h.push_back(" filename*" + std::to_string(i) + "*=" + (i == 0 ? "utf-8''" : "") + "%D0%96%D0%96%D0%96;");
    want += "\xD0\x96\xD0\x96\xD0\x96";
  }
  // Without the second star the piece is taken literally, with no escapes to undo. It comes last,
  // so a result ending in ".vld" proves that the whole field was read.
  h.push_back(" filename*12*=.vld");
  h.push_back("X-Next: 1");
  // Proves that the plain value really is cut. If the field were shorter, the next check would
  // pass without reading past the cut.
  ASSERT_EQ(mail::GetHeaderValue("Content-Disposition", h).size(), 255u);
  EXPECT_EQ(mail::GetHeaderParam("content-disposition", "filename", h), want + ".vld");
  EXPECT_EQ(mail::GetHeaderParam("Content-Type", "name", h), "");
  EXPECT_EQ(mail::GetHeaderParam("Content-Length", "x", h), "");

  // plain parameters, and values with an encoded word, read as GetHeaderValue gives them
  const mail::TStringList plain = {"Content-Type: text/plain; name=\"" + std::string(300, 'n') + ".vld\""};
  // The text up to and including the opening quote takes 18 bytes, so 237 of the 300 letters fit
  // into 255. The closing quote is lost with the cut, and the value then runs to the end.
  EXPECT_EQ(mail::GetHeaderParam("Content-Type", "name", plain), std::string(237, 'n'));
  const mail::TStringList word = {"Content-Type: text/plain; name=\"=?utf-8?B?w7w=?=.vld\""};
  EXPECT_EQ(mail::GetHeaderParam("Content-Type", "name", word), "\xC3\xBC.vld");
}

TEST(SplitAddressHeader, SplitsEveryFieldOfThatName) {
  struct Case {
    TStringList headers;
    TStringList want;
  } cases[] = {
      {{"To: \"Lee, Ann\" <ann@x>, bob@y"}, {"\"Lee, Ann\" <ann@x>", "bob@y"}},
      {{"Topic: a, b"}, {}},
      {{"To: a@x", "Cc: c@x", "TO: b@x"}, {"a@x", "b@x"}},
      {{"To: a@x,,b@x"}, {"a@x", "", "b@x"}},
      {{"To: a@x,"}, {"a@x"}},       // a comma at the end of the line adds nothing
      {{"To: a@x, "}, {"a@x", ""}},  // a blank after it adds an empty entry
      {{"To: a@x,", "  \"c, d\" <e@x>"}, {"a@x", "\"c", "d\" <e@x>"}},  // quotes protect only on the first line
      {{"To: a@x,", "  b@x", "Subject: s"}, {"a@x", "b@x"}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards: the results replace the list, they are not appended
    // to it.
    TStringList got = {"stale"};
    // "TO" has to find "To:" as well, while "Topic:" must not match just because it starts with
    // the same letters.
    mail::SplitAddressHeader("TO", got, c.headers);
    EXPECT_EQ(got, c.want) << c.headers[0];
  }
}

TEST(SplitAddressHeader, ResultsCarryNoLineBreaks) {
  TStringList got;
  // The length 22 is given because the literal holds a NUL, where a plain conversion would stop.
  // CR and LF become one blank apiece, which explains the two blanks in the first entry.
  mail::SplitAddressHeader("To", got, {std::string("To: a\r\nRCPT TO:<x>\0, b", 22)});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "a  RCPT TO:<x>");
  EXPECT_EQ(got[1], "b");
}

// The name may be given with or without its colon, and a second field of the same name stays.
// Indented lines go with their field, since they would otherwise attach themselves to the field
// before it.
TEST(RemoveHeader, RemovesTheFirstFieldWithItsIndentedLines) {
  struct Case {
    const char* name;
    TStringList headers;
    TStringList want;
  } cases[] = {
      {"Content-Type", {"From: a", "Content-Type: multipart/mixed;", "\tboundary=\"x\""}, {"From: a"}},
      {"Subject", {"Subject: one", "X: y", "Subject: two"}, {"X: y", "Subject: two"}},
      {"Date:", {"Date: Mon", " 10:15", "\tmore", "To: a"}, {"To: a"}},
      {"Missing", {"A: b", " c"}, {"A: b", " c"}},
      {"A", {}, {}},
  };
  // The reference is not const because the list inside the row is the one being edited.
  for (auto& c : cases) {
    mail::RemoveHeader(c.name, c.headers);
    EXPECT_EQ(c.headers, c.want) << c.name;
  }
}

// An empty line ends a field, so the indented line behind it stays, yet the search goes on and
// still removes "Subject: two" further down.
TEST(RemoveEveryHeader, RemovesEachFieldOfTheNameWithItsIndentedLines) {
  struct Case {
    const char* name;
    TStringList headers;
    TStringList want;
  } cases[] = {
      {"To", {"To: b@y", "Subject: s", "to: c@z", " d@w", "\te@v", "X: y"}, {"Subject: s", "X: y"}},
      {"Content-Type:", {"Content-Type: text/plain", "Content-Type: multipart/mixed;", " boundary=\"x\"", "A: b", " c"},
       {"A: b", " c"}},
      {"Subject", {"Subject: one", "", " after an empty line", "Subject: two"}, {"", " after an empty line"}},
      {"To", {"X: y", " z", "Tox: kept"}, {"X: y", " z", "Tox: kept"}},
      {"A", {}, {}},
  };
  for (auto& c : cases) {
    mail::RemoveEveryHeader(c.name, c.headers);
    EXPECT_EQ(c.headers, c.want) << c.name;
  }
}

TEST(TmsAttItem, SetFileNameDerivesTypeAndEncoding) {
  mail::TmsAttItem a;
  a.SetFileName("C:\\A\\NOTES.TXT");
  EXPECT_EQ(a.ContentType, "text/plain");
  EXPECT_EQ(a.Encoding, mail::aeQuotedPrintable);
  a.SetFileName("game.vld");
  EXPECT_EQ(a.ContentType, "application/octet-stream");
  EXPECT_EQ(a.Encoding, mail::aeBase64);
  a.SetFileName("page.htm");
  EXPECT_EQ(a.Encoding, mail::aeQuotedPrintable);
  a.SetFileName("");  // an empty name keeps type and encoding
  EXPECT_EQ(a.FileName, "");
  EXPECT_EQ(a.ContentType, "text/html");
  EXPECT_EQ(a.Encoding, mail::aeQuotedPrintable);
  EXPECT_STREQ(mail::EncodingNames[0], "7 bit");
  EXPECT_STREQ(mail::EncodingNames[1], "Base64");
  EXPECT_STREQ(mail::EncodingNames[2], "Quoted-Printable");
}

// AddAddress takes the address first, while TmsMailAddress in braces takes the name first. Both
// are strings, so a mix-up compiles. The result is the index of the new entry.
TEST(TmsAddressList, AddAddressTakesTheAddressFirst) {
  mail::TmsAddressList l;
  EXPECT_EQ(l.AddAddress("ann@x", "Ann"), 0);
  EXPECT_EQ(l.AddAddress(std::string(300, 'a'), ""), 1);
  EXPECT_EQ(l.GetItem(0).Name, "Ann");
  EXPECT_EQ(l.GetItem(0).Address, "ann@x");
  EXPECT_EQ(l.GetItem(1).Address.size(), 255u);
}

TEST(TmsAddressList, BadIndexWarnsAndAnswersAnEmptyScratchAddress) {
  std::vector<std::string> warnings;
  mail::setMailWarning([&](const std::string& t) { warnings.push_back(t); });
  mail::TmsAddressList l;
  l.AddAddress("a@x", "A");
  // Index 1 is one past the only entry. The caller still gets a reference it can write to, and the
  // checks below show that the write does not reach the list.
  mail::TmsMailAddress& s = l.GetItem(1);
  EXPECT_EQ(s.Address, "");
  s.Address = "written by a caller";
  EXPECT_EQ(l.GetItem(-1).Address, "");  // emptied again
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetItem(0).Address, "a@x");
  EXPECT_EQ(warnings, (std::vector<std::string>(2, "Error in message header, mail address confuse or incompleted")));
  // The handler refers to the local vector, so it has to go before the vector does.
  mail::setMailWarning(nullptr);
}

TEST(TmsAttList, CopiesAreIndependentAndBadIndexRaises) {
  auto l = std::make_unique<mail::TmsAttList>();
  auto a = std::make_unique<mail::TmsAttItem>();
  a->Data = std::string("\0\1data", 6);
  a->FileName = "x.bin";
  a->ContentType = "kept/as-is";
  a->Encoding = mail::ae7Bit;
  l->Add(std::move(a));
  // The original list is destroyed before the copy is read, so the copy must own its items rather
  // than share them.
  mail::TmsAttList copy = *l;
  l.reset();
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.GetItem(0).Data, std::string("\0\1data", 6));
  EXPECT_EQ(copy.GetItem(0).ContentType, "kept/as-is");  // nothing derived from the name
  EXPECT_EQ(copy.GetItem(0).Encoding, mail::ae7Bit);
  EXPECT_THROW(copy.GetItem(1), mail::EListError);
  EXPECT_THROW(copy.GetItem(-1), mail::EListError);
}

TEST(TmsAttList, AddFileReadsTheFileOrAddsNothing) {
  namespace fs = std::filesystem;
  fs::path p = fs::temp_directory_path() / "msdef_test_notes.txt";
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before
  // AddFile reads them. Binary mode keeps CR LF as written.
  std::ofstream(p, std::ios::binary) << "line\r\n";
  mail::TmsAttList l;
  EXPECT_EQ(l.AddFile(p.string()), 0);
  EXPECT_EQ(l.GetItem(0).Data, "line\r\n");
  EXPECT_EQ(l.GetItem(0).FileName, p.string());
  EXPECT_EQ(l.GetItem(0).ContentType, "text/plain");
  fs::remove(p);
  EXPECT_THROW(l.AddFile(p.string()), plat::FileError);
  EXPECT_EQ(l.Count(), 1);
}

TEST(TmsMailAddress, EditGoesThroughTheInstalledDialog) {
  mail::TmsMailAddress a{"Ann", "ann@x"};
  EXPECT_FALSE(a.Edit());  // no dialog installed: nothing changes
  // The dialog's answer decides: true takes the edited fields over, with the name cut to 255
  // bytes, and false drops them.
  mail::setAddressEditor([](mail::TmsMailAddress& w) {
    w.Name = std::string(300, 'n');
    w.Address = "new@x";
    return true;
  });
  EXPECT_TRUE(a.Edit());
  EXPECT_EQ(a.Name, std::string(255, 'n'));
  EXPECT_EQ(a.Address, "new@x");
  mail::setAddressEditor([](mail::TmsMailAddress& w) {
    w.Name = "changed";
    return false;
  });
  EXPECT_FALSE(a.Edit());
  EXPECT_EQ(a.Address, "new@x");
  EXPECT_EQ(a.Name, std::string(255, 'n'));
  mail::setAddressEditor(nullptr);
}

}  // namespace
