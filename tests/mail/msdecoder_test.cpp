#include "msdecoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files.h"
#include "mscoding.h"
#include "msencoder.h"
#include "mstext.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using mail::TmsMessage;

using testsupport::TempDir;

// Each call decodes into a fresh message, so no case sees leftovers of another. A failed decode is
// not reported here; callers recognise it by the recovery attachment and body lines.
TmsMessage read(std::string_view bytes) {
  TmsMessage m;
  mail::DecodeMessage(bytes, m);
  return m;
}

// Lines joined with CR LF after each.
std::string crlf(std::initializer_list<std::string> lines) {
  // An empty string in the list gives a bare CR LF, which is how the tests end a header block or
  // put an empty line in a body.
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Looks for the marks a failed decode leaves at the end of the message: a last attachment holding
// the exact input bytes and three last body lines with the error in the middle. Whatever was
// parsed earlier may stand in front of both. The size check must come first, because size() - 3
// would wrap around on a shorter body.
bool recovered(const TmsMessage& m, std::string_view input, const std::string& error) {
  const int n = m.Attachments.Count();
  if (n == 0 || m.Body.size() < 3) return false;
  const auto& a = m.Attachments.GetItem(n - 1);
  return a.FileName == "original.eml" && a.ContentType == "message/rfc822" && a.Encoding == mail::ae7Bit &&
         a.Data == input && m.Body[m.Body.size() - 3] == mail::kRecoveryLine1 &&
         m.Body[m.Body.size() - 2] == error && m.Body.back() == mail::kRecoveryLine3;
}

// Ends without the empty line that closes a header block, so callers can append more fields and
// then supply an empty string themselves.
const std::string kHead = crlf({"From: Ann <ann@x>", "To: bob@y", "Subject: s", "MIME-Version: 1.0"});

// The boundary is fixed as BB, so the rest passed in must use --BB before each part and --BB-- as
// the close. The empty string after Content-Type ends the header block, and the rest starts at the
// first body byte.
std::string multipart(const std::string& type, const std::string& rest) {
  return kHead + crlf({"Content-Type: " + type + "; boundary=\"BB\"", ""}) + rest;
}

TEST(Reader, HeaderFields) {
  // The To field spans two lines and has a comma inside quotes. The reader has to join the lines
  // first and split only at the unquoted comma, giving two recipients rather than three.
  TmsMessage m = read(crlf({"From: ann@x (Ann Lee)", "To: \"Lee, Bob\" <bob@y>,", "    carl@z", "Cc: Dora <d@x>",
                            "Subject: Hello", "X-Priority: 1", "Return-Receipt-To: <ann@x>", "", "text"}));
  EXPECT_EQ(m.Sender, (mail::TmsMailAddress{"Ann Lee", "ann@x"}));
  ASSERT_EQ(m.Recipients.Count(), 2);
  EXPECT_EQ(m.Recipients.GetItem(0), (mail::TmsMailAddress{"Lee, Bob", "bob@y"}));
  EXPECT_EQ(m.Recipients.GetItem(1), (mail::TmsMailAddress{"", "carl@z"}));
  EXPECT_EQ(m.CC.GetItem(0), (mail::TmsMailAddress{"Dora", "d@x"}));
  EXPECT_EQ(m.Subject, "Hello");
  EXPECT_EQ(m.Priority, mail::ptHigh);
  EXPECT_TRUE(m.ReturnReceipt);
  // Six fields but seven entries: the indented second line of To is kept as a line of its own.
  EXPECT_EQ(m.Headers.size(), 7u);
  EXPECT_EQ(m.Body, mail::TStringList{"text"});
  // The input has no MIME-Version, yet the result is meMIME; a uuencoded block is what turns it
  // into meUU in a later test.
  EXPECT_EQ(m.Encoding, mail::meMIME);

  // Just the bare values 1 and 5 change the priority. A value with text after the digit, such as
  // "1 (Highest)", counts as normal.
  struct Case {
    std::string priority;
    mail::TPriority want;
  } cases[] = {{"1", mail::ptHigh}, {"5", mail::ptLow}, {"1 (Highest)", mail::ptNormal}, {"3", mail::ptNormal}};
  for (const auto& c : cases)
    EXPECT_EQ(read(crlf({"From: a@x", "X-Priority: " + c.priority, "", ""})).Priority, c.want) << c.priority;
  // An address without a name leaves Name empty instead of repeating the address there.
  EXPECT_EQ(read(crlf({"From: a@x", "", ""})).Sender, (mail::TmsMailAddress{"", "a@x"}));
}

TEST(Reader, BodiesWithoutMultipart) {
  // No MIME-Version: everything after the header block is the text, boundaries and all.
  TmsMessage m = read(crlf({"From: a@x", "Content-Type: multipart/mixed; boundary=\"BB\"", "", "--BB", "x", "--BB--"}));
  EXPECT_EQ(m.Body, (mail::TStringList{"--BB", "x", "--BB--"}));
  EXPECT_EQ(m.Attachments.Count(), 0);
  // A version with a comment counts as 1.0.
  m = read(crlf({"From: a@x", "MIME-Version: 1.0 (produced by x)", "Content-Type: text/plain", "", "t"}));
  EXPECT_EQ(m.Body, mail::TStringList{"t"});
  // A MIME message without Content-Type is one text part; base64 and quoted-printable text.
  EXPECT_EQ(read(kHead + crlf({"", "a", "", "b", ""})).Body, (mail::TStringList{"a", "", "b", ""}));
  // The decoded text ends with CR LF, which closes the second line and must not add an empty third
  // entry.
  m = read(kHead + crlf({"Content-Transfer-Encoding: base64", "", mail::Base64EncodeLine("one\r\ntwo\r\n", 255)}));
  EXPECT_EQ(m.Body, (mail::TStringList{"one", "two"}));
  // Traces three rules at once: =E9 becomes a single byte, =3D an equals sign, and an equals sign
  // at the line end joins the next line, so "soft=" and "end" give "softend".
  m = read(kHead + crlf({"Content-Transfer-Encoding: quoted-printable", "", "caf=E9 =3D", "soft=", "end"}));
  EXPECT_EQ(m.Body, (mail::TStringList{"caf\xE9 =", "softend"}));
  // No charset parameter is given; the quoted-printable encoding is enough to select csISO8859.
  EXPECT_EQ(m.CharSet, mail::csISO8859);
  // A message without a body is legal, with or without the empty line.
  m = read(crlf({"From: a@x", "Subject: only headers"}));
  EXPECT_EQ(m.Subject, "only headers");
  EXPECT_TRUE(m.Body.empty());
  EXPECT_EQ(m.Attachments.Count(), 0);
}

TEST(Reader, SinglePartBodies) {
  // A line with a lone dot ends the base64 data. Without that rule the QUJD after it would be
  // decoded too and Data would be "abcABC".
  TmsMessage m = read(kHead + crlf({"Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64", "",
                                    mail::Base64EncodeLine("abc", 255), ".", "QUJD"}));
  ASSERT_EQ(m.Attachments.Count(), 1);
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "att.0");
  EXPECT_EQ(m.Attachments.GetItem(0).Data, "abc");
  // The name is cut to its last path component, and the encoding word is matched whatever its
  // case, here "Base64".
  m = read(kHead + crlf({"Content-Type: application/octet-stream; name=\"C:\\games\\g.vld\"",
                         "Content-Transfer-Encoding: Base64", "", "QUJD"}));
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "g.vld");
  EXPECT_EQ(m.Attachments.GetItem(0).Encoding, mail::aeBase64);
  m = read(kHead + crlf({"Content-Type: text/html; name=\"p.htm\"", "Content-Transfer-Encoding: quoted-printable", "",
                         "<p>=E9</p>"}));
  // In a single-part message no delimiter follows the data, so the last CR LF belongs to it.
  EXPECT_EQ(m.Attachments.GetItem(0).Data, "<p>\xE9</p>\r\n");
  EXPECT_EQ(m.Attachments.GetItem(0).ContentType, "text/html");
}

TEST(Reader, MultipartParts) {
  // Text first, then an unnamed part: "att.0"; the line end before each delimiter is dropped.
  TmsMessage m = read(multipart("multipart/mixed",
                                crlf({"preamble", "--BB", "Content-Type: text/plain", "", "hello", "", "", "--BB",
                                      "Content-Type: text/plain", "", "seven", "", "--BB",
                                      "Content-Type: image/gif", "Content-Transfer-Encoding: base64",
                                      "Content-Disposition: attachment; filename=\"b.gif\"", "", "QUJD", "", "--BB--",
                                      "epilogue"})));
  // Two empty lines follow hello. The line end just before the delimiter is not part of the text,
  // so one empty line remains.
  EXPECT_EQ(m.Body, (mail::TStringList{"hello", ""}));
  // Two parts follow the text. The preamble and the epilogue stand outside the delimiters and show
  // up in neither the body nor the attachments.
  ASSERT_EQ(m.Attachments.Count(), 2);
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "att.0");
  EXPECT_EQ(m.Attachments.GetItem(0).Data, "seven\r\n");
  // A part without Content-Transfer-Encoding is reported as 7 bit, although setting a .txt name on
  // an attachment would select quoted-printable.
  EXPECT_EQ(m.Attachments.GetItem(0).Encoding, mail::ae7Bit);
  EXPECT_EQ(m.Attachments.GetItem(1).FileName, "b.gif");
  EXPECT_EQ(m.Attachments.GetItem(1).Encoding, mail::aeBase64);
  EXPECT_EQ(m.Attachments.GetItem(1).Data, "ABC");

  // A base64 first part is the first attachment; the next unnamed one is "att.1".
  m = read(multipart("multipart/mixed", crlf({"--BB", "Content-Type: application/x", "Content-Transfer-Encoding: base64",
                                              "", "QUJD", "--BB", "Content-Type: text/plain", "", "t", "--BB--"})));
  // The second part is plain text, but text becomes the body only as the first part, so the body
  // stays empty and the text is an attachment.
  EXPECT_TRUE(m.Body.empty());
  ASSERT_EQ(m.Attachments.Count(), 2);
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "att.0");
  EXPECT_EQ(m.Attachments.GetItem(1).FileName, "att.1");

  // In an alternative message unnamed parts are "_alt." + n; a quoted-printable text sets the
  // character set; a missing close delimiter ends the last part at the end of the input.
  m = read(multipart("multipart/alternative", crlf({"--BB", "Content-Transfer-Encoding: quoted-printable",
                                                    "Content-Type: text/plain", "", "a=3D", "", "--BB",
                                                    "Content-Type: text/html", "", "<b>x</b>"})));
  EXPECT_EQ(m.Body, mail::TStringList{"a="});
  EXPECT_EQ(m.CharSet, mail::csISO8859);
  ASSERT_EQ(m.Attachments.Count(), 1);
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "_alt.0");
  // The input ends without a delimiter, so there is no line end to give up and the CR LF stays in
  // the data.
  EXPECT_EQ(m.Attachments.GetItem(0).Data, "<b>x</b>\r\n");

  // A multipart holding only its text.
  m = read(multipart("multipart/mixed", crlf({"--BB", "Content-Type: text/plain", "", "only", "", "--BB--", ""})));
  EXPECT_EQ(m.Body, mail::TStringList{"only"});
  EXPECT_EQ(m.Attachments.Count(), 0);
}

TEST(Reader, NestedGroupEndings) {
  // The inner boundary stands on a continuation line, so the part's header lines have to be joined
  // before it can be found. The group ends after --IN-- and an empty line; what follows is left to
  // each case below.
  const std::string group = crlf({"--BB", "Content-Type: multipart/alternative;", "\tboundary=\"IN\"", "", "--IN",
                                  "Content-Type: text/plain", "", "text", "", "--IN", "Content-Type: text/html", "",
                                  "<p>", "", "--IN--", ""});
  // Followed by the close delimiter of the enclosing multipart: the reading ends.
  TmsMessage m = read(multipart("multipart/mixed", group + crlf({"--BB--"})));
  EXPECT_EQ(m.Body, mail::TStringList{"text"});
  ASSERT_EQ(m.Attachments.Count(), 1);
  // The part is named by the inner alternative group, not by the enclosing mixed multipart, which
  // would have given "att.0".
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "_alt.0");
  // Followed by its delimiter: the next part is an ordinary, named attachment.
  m = read(multipart("multipart/mixed",
                     group + crlf({"--BB", "Content-Type: text/plain; name=\"n.txt\"", "", "note", "", "--BB--"})));
  ASSERT_EQ(m.Attachments.Count(), 2);
  EXPECT_EQ(m.Attachments.GetItem(1).FileName, "n.txt");
  EXPECT_EQ(m.Attachments.GetItem(1).Data, "note\r\n");
  EXPECT_EQ(m.Attachments.GetItem(1).Encoding, mail::ae7Bit);
  // Followed by neither: the group's attachments stay, and the whole input is kept.
  const std::string input = multipart("multipart/mixed", group + crlf({"trailing"}));
  m = read(input);
  // One attachment from the group plus the recovered original.
  EXPECT_EQ(m.Attachments.Count(), 2);
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "_alt.0");
  EXPECT_TRUE(recovered(m, input, mail::kNoClosingBoundary));
}

TEST(Reader, RecoveryKeepsTheWholeInput) {
  // attachmentsBefore and bodyBefore tell what was read before the failure and must be kept. With
  // the blank inside "QU JD" the second attachment is bad, so the first one stays and original.eml
  // follows it: two in all, and attachmentsBefore is 1.
  struct Case {
    const char* what;
    std::string input;
    std::string error;
    int attachmentsBefore;
    mail::TStringList bodyBefore;
  } cases[] = {
      {"no line end at all", "Subject: x", mail::kNoHeaders, 0, {}},
      {"empty input", "", mail::kNoHeaders, 0, {}},
      {"lines that are no fields", "hello world\r\nsecond line\r\n", mail::kNoHeaders, 0, {}},
      {"part without Content-Type",
       multipart("multipart/mixed", crlf({"--BB", "Content-Type: text/plain", "", "read so far", "--BB", "X-Other: y", "",
                                          "data", "--BB--"})),
       mail::kNoContentType, 0, {"read so far"}},
      {"no first delimiter", multipart("multipart/mixed", crlf({"--XX", "text"})), mail::kNoBoundary, 0, {}},
      {"text part never ends",
       multipart("multipart/mixed", crlf({"--BB", "Content-Type: text/plain", "", "t"})), mail::kNoBoundary, 0, {"t"}},
      {"bad base64 after a good attachment",
       multipart("multipart/mixed", crlf({"--BB", "Content-Type: a/b", "Content-Transfer-Encoding: base64", "", "QUJD",
                                          "--BB", "Content-Type: a/b", "Content-Transfer-Encoding: base64", "",
                                          "QU JD", "--BB--"})),
       mail::kBadAttachment, 1, {}},
      {"part header block cut off", multipart("multipart/mixed", crlf({"--BB", "Content-Type: text/plain"})),
       mail::kNoHeaders, 0, {}},
  };
  for (const auto& c : cases) {
    TmsMessage m = read(c.input);
    EXPECT_TRUE(recovered(m, c.input, c.error)) << c.what;
    EXPECT_EQ(m.Attachments.Count(), c.attachmentsBefore + 1) << c.what;
    // Drops the three recovery lines to get the body as it was before the failure. The minimum
    // keeps the end iterator valid when the expectation above has already failed on a shorter
    // body, since EXPECT does not stop the test.
    mail::TStringList before(m.Body.begin(), m.Body.end() - std::min<std::size_t>(3, m.Body.size()));
    EXPECT_EQ(before, c.bodyBefore) << c.what;
  }
}

TEST(Reader, UuencodedBlocksInPlainText) {
  const std::string data(90, 'u');
  std::string input = crlf({"From: a@x", "", "before", "", "begin 644 /tmp/x.bin"});
  // A uuencoded line carries at most 45 data bytes here, so 90 bytes make two full lines. The lone
  // backquote added next is the zero-length line that closes the data.
  for (std::size_t i = 0; i < data.size(); i += 45) input += mail::UUEncodeLine(std::string_view(data).substr(i, 45)) + "\r\n";
  input += crlf({"`", "end", "after"});
  TmsMessage m = read(input);
  EXPECT_EQ(m.Encoding, mail::meUU);
  // Neither the empty line in front of begin nor the text after end is part of the body.
  EXPECT_EQ(m.Body, mail::TStringList{"before"});
  ASSERT_EQ(m.Attachments.Count(), 1);
  // The block was named /tmp/x.bin; the folder part is dropped.
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "x.bin");
  EXPECT_EQ(m.Attachments.GetItem(0).Data, data);
}

TEST(Reader, HostileAttachmentNamesStayInsideTheFolder) {
  // An empty want means that the exact name is left open and just the general conditions in the
  // loop are checked. Names that come out empty or consist of dots or blanks are replaced by the
  // default "att.0".
  struct Case {
    std::string name, want;
  } cases[] = {
      {"../x", "x"},
      {"..\\x", "x"},
      {"/etc/passwd", "passwd"},
      {"C:\\x", "x"},
      {"a\x01\x1f" "b.txt", "ab.txt"},
      {"", "att.0"},
      {".", "att.0"},
      {"..", "att.0"},
      {"    ", "att.0"},
      {"\x01\x02", "att.0"},
      {std::string(300, 'n') + ".vld", ""},  // some name of at most 255 bytes
  };
  // Attachments are saved into a subfolder, so that a name leading upwards would leave a second
  // entry in the outer folder, where the last check looks for it.
  TempDir d;
  const fs::path folder = d.path / "attach";
  fs::create_directory(folder);
  for (const auto& c : cases) {
    for (const std::string field : {"Content-Type: application/octet-stream; name=\"",
                                    "Content-Disposition: attachment; filename=\""}) {
      // Tries each name in both places a mailer can put it. The Content-Disposition form needs a
      // Content-Type line in front, because a part without one is treated as unreadable and would
      // end in the recovery path.
      std::string part = field.starts_with("Content-Type") ? field + c.name + "\""
                                                           : "Content-Type: application/octet-stream\r\n" + field + c.name + "\"";
      TmsMessage m = read(multipart("multipart/mixed", "--BB\r\n" + part + "\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--BB--\r\n"));
      // ASSERT stops the test here, because the next line asks for item 0 and a missing item
      // raises.
      ASSERT_EQ(m.Attachments.Count(), 1) << c.name;
      const std::string got = m.Attachments.GetItem(0).FileName;
      if (!c.want.empty()) EXPECT_EQ(got, c.want) << c.name;
      EXPECT_FALSE(mail::IsUnusableFileName(got));
      EXPECT_LE(got.size(), 255u);
      // The returned path must be the folder joined with the name already seen in FileName, so
      // saving neither renames the file nor leaves the folder.
      EXPECT_EQ(m.SaveAttachment(0, folder.string()), folder / got);
    }
  }
  // A uuencoded block's name goes the same way.
  TmsMessage m = read(crlf({"From: a@x", "", "begin 644 ../../../etc/cron.d/x", "#86)C", "`", "end"}));
  ASSERT_EQ(m.Attachments.Count(), 1);
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "x");
  // One entry is the attach folder itself; anything more would have been written beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

// ---- what Python's email package writes (policy SMTP)

std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string r;
  // The bytes are taken as unsigned, since a negative char would give a negative index after the
  // shift. Byte 0xE9 gives d[14] and d[9], that is "e9".
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  // An empty string becomes a dot, which is no hex digit, so each blank-separated place in a dump
  // line stays filled and an empty value can be told from a missing one.
  return r.empty() ? "." : r;
}

// Writes a message as text in a fixed order, with strings in hex so that line breaks and control
// bytes cannot disturb the layout. The result is compared as a whole with the .want files, so a
// change of order or format here needs the same change in the script.
std::string describe(const TmsMessage& m) {
  std::ostringstream o;
  o << "from " << hex(m.Sender.Name) << ' ' << hex(m.Sender.Address) << '\n';
  for (int i = 0; i < m.Recipients.Count(); ++i)
    o << "to " << hex(m.Recipients.GetItem(i).Name) << ' ' << hex(m.Recipients.GetItem(i).Address) << '\n';
  for (int i = 0; i < m.CC.Count(); ++i) o << "cc " << hex(m.CC.GetItem(i).Name) << ' ' << hex(m.CC.GetItem(i).Address) << '\n';
  // Character set and encoding are written as enumerator numbers, so renumbering those enums
  // changes the dump as well.
  o << "subject " << hex(m.Subject) << '\n' << "charset " << int(m.CharSet) << '\n' << "encoding " << int(m.Encoding) << '\n';
  for (const auto& l : m.Body) o << "body " << hex(l) << '\n';
  for (int i = 0; i < m.Attachments.Count(); ++i) {
    const auto& a = m.Attachments.GetItem(i);
    o << "att " << hex(a.FileName) << ' ' << int(a.Encoding) << ' ' << hex(a.Data) << '\n';
  }
  return o.str();
}

// Both statics are set up on the first call, so the script runs once per process and the folder
// stays until the process ends. The folder must be declared before the flag, because the lambda
// uses its path. If the script fails, each caller records the failure again.
const TempDir& pythonMessages() {
  static TempDir d;
  static bool built = [] {
    // VELDAN_SOURCE_DIR has to be a string literal, as it is joined to its neighbours at compile
    // time. The quotes keep a folder path with blanks together as one shell argument.
    const std::string cmd = "/usr/bin/python3 " VELDAN_SOURCE_DIR "/tests/mail/mimebuild.py '" + d.path.string() + "'";
    return std::system(cmd.c_str()) == 0;
  }();
  EXPECT_TRUE(built);
  return d;
}

std::vector<std::string> pythonNames() {
  return {"nested", "quoted",    "alternative", "attachments",  "uuencoded",
          "html",   "htmlmixed", "related",     "relatedgroup", "forwarded"};
}

TEST(Reader, ReadsWhatPythonsEmailPackageWrites) {
  const TempDir& d = pythonMessages();
  for (const std::string& name : pythonNames()) {
    std::string want;
    ASSERT_TRUE(plat::readFile(d.path / (name + ".want"), want)) << name;
    TmsMessage m;
    mail::LoadMessageFromFile((d.path / (name + ".eml")).string(), m);
    EXPECT_EQ(describe(m), want) << name;
  }
  TmsMessage m;
  // The stale line shows that the message is emptied even when the file cannot be opened and the
  // load throws.
  m.Body = {"stale"};
  EXPECT_THROW(mail::LoadMessageFromFile((d.path / "missing.eml").string(), m), plat::FileError);
  EXPECT_TRUE(m.Body.empty());
}

TEST(Reader, EveryTruncationReadsOrIsKeptWhole) {
  std::vector<std::string> inputs;
  const TempDir& d = pythonMessages();
  for (const std::string& name : {"nested", "uuencoded", "relatedgroup"}) {
    std::string s;
    ASSERT_TRUE(plat::readFile(d.path / (name + ".eml"), s));
    inputs.push_back(s);
  }
  TmsMessage w;
  w.Sender = {"A", "a@x"};
  w.Body = {"text"};
  w.Attachments.Add(std::make_unique<mail::TmsAttItem>());
  w.Attachments.GetItem(0).SetFileName("_alt.0");
  w.Attachments.GetItem(0).Data = "<p>\r\n";
  w.Attachments.Add(std::make_unique<mail::TmsAttItem>());
  w.Attachments.GetItem(1).SetFileName("notes.txt");
  w.Attachments.GetItem(1).Data = "q = 1\r\n";
  inputs.push_back(mail::EncodeMessage(w));
  for (const std::string& input : inputs) {
    for (std::size_t n = 0; n <= input.size(); ++n) {
      const std::string_view cut = std::string_view(input).substr(0, n);
      TmsMessage m;
      ASSERT_NO_THROW(mail::DecodeMessage(cut, m)) << n;
      const int k = m.Attachments.Count();
      if (k > 0 && m.Attachments.GetItem(k - 1).FileName == "original.eml")
        EXPECT_EQ(m.Attachments.GetItem(k - 1).Data, cut) << n;
    }
  }
}

// ---- written, read back, written again

TmsMessage canonical(int form) {
  TmsMessage m;
  m.Sender = {"Ann Lee", "ann@example.org"};
  m.Recipients.AddAddress("bob@example.org", "Bob");
  m.Recipients.AddAddress("carl@example.org", "");
  m.CC.AddAddress("dora@example.org", "Dora");
  m.Subject = "Game 3: move 12";
  m.Priority = mail::ptLow;
  m.ReturnReceipt = true;
  m.Headers = {"X-Game: 3", " continued"};
  auto add = [&](const std::string& name, const std::string& data) {
    auto a = std::make_unique<mail::TmsAttItem>();
    a->SetFileName(name);
    a->Data = data;
    m.Attachments.Add(std::move(a));
  };
  std::string bin;
  for (int i = 0; i < 500; ++i) bin += static_cast<char>(i * 7);
  switch (form) {
    case 0:
      m.Body = {"1. e4 e5", "", "   indented", "."};
      break;
    case 1:
      m.CharSet = mail::csISO8859;
      m.Body = {"Caf\xE9 = 1", std::string(100, 'w'), ""};
      break;
    case 2:
      add("game.vld", bin);
      break;
    case 3:
      m.Body = {"See attached.", ""};
      add("game.vld", bin);
      add("notes.txt", "a\r\nb = c\r\n\r\n");
      add("page.htm", "<p>\xE9</p>\r\n");
      break;
    case 4:
      m.Body = {"plain"};
      add("_alt.0", "<b>x</b>\r\n");
      add("_alt.1", bin);
      break;
    case 5:
      m.Body = {"plain"};
      add("_alt.0", "<b>x</b>\r\n");
      add("game.vld", bin);
      add("second.txt", "s\r\n");
      break;
    case 6:
      m.Encoding = mail::meUU;
      m.Body = {"Files:"};
      add("game.vld", bin);
      add("small.vld", "tiny");
      break;
    case 8:  // no text: the first part is a named text attachment
      add("notes.txt", "a\r\nb = c\r\n");
      add("game.vld", bin);
      break;
    case 9:  // the same in 7 bit
      add("notes.txt", "line one\r\nline two\r\n");
      m.Attachments.GetItem(0).Encoding = mail::ae7Bit;
      add("more.txt", "m\r\n");
      break;
    case 10:  // an alternative without text: its first part unnamed (read back as the text)
      add("_alt.0", "<b>x</b>\r\n");
      m.Attachments.GetItem(0).Encoding = mail::aeQuotedPrintable;
      add("_alt.1", bin);
      break;
    default:
      add("a.vld", bin.substr(0, 57));
      add("b.vld", bin.substr(0, 114));
      break;
  }
  return m;
}

TEST(Reader, AWrittenFileReadsBackIntoTheSameFile) {
  for (int form = 0; form < 10; ++form) {
    const TmsMessage m = canonical(form);
    mail::TmsMessageEncoder e1(m);
    e1.SetSeed(11);
    const std::string first = e1.Encode();
    TmsMessage back = read(first);
    EXPECT_EQ(back.Sender, m.Sender) << form;
    EXPECT_EQ(back.Recipients, m.Recipients) << form;
    EXPECT_EQ(back.CC, m.CC) << form;
    EXPECT_EQ(back.Subject, m.Subject) << form;
    EXPECT_EQ(back.Priority, m.Priority) << form;
    EXPECT_EQ(back.ReturnReceipt, m.ReturnReceipt) << form;
    EXPECT_EQ(back.Encoding, m.Encoding) << form;
    EXPECT_EQ(back.CharSet, m.CharSet) << form;
    EXPECT_EQ(back.Body, m.Body) << form;
    ASSERT_EQ(back.Attachments.Count(), m.Attachments.Count()) << form;
    for (int i = 0; i < m.Attachments.Count(); ++i) {
      EXPECT_EQ(back.Attachments.GetItem(i).Data, m.Attachments.GetItem(i).Data) << form << ' ' << i;
      EXPECT_EQ(back.Attachments.GetItem(i).FileName, m.Attachments.GetItem(i).FileName) << form << ' ' << i;
    }
    mail::TmsMessageEncoder e2(back);
    e2.SetSeed(11);
    EXPECT_EQ(e2.Encode(), first) << form;
  }
}

// Written, read, written and read again: every write after the first read is the same file,
// and the recipients stay the ones written.
struct Rounds {
  TmsMessage first, second;  // read from the first and the second write
  std::string secondWrite, thirdWrite;
};

std::string encodeSeeded(const TmsMessage& m) {
  // The same seed for each call makes the output depend on the message alone, which is what lets
  // roundTrips compare two writes.
  mail::TmsMessageEncoder e(m);
  e.SetSeed(11);
  return e.Encode();
}

// The bytes passed in count as the first write, so secondWrite is the first one produced here.
// Callers compare the third with the second, not with the input, because received mail may be laid
// out differently from what the encoder writes.
Rounds roundTrips(const std::string& bytes) {
  Rounds r;
  r.first = read(bytes);
  r.secondWrite = encodeSeeded(r.first);
  r.second = read(r.secondWrite);
  r.thirdWrite = encodeSeeded(r.second);
  return r;
}

// Each header line kept is a field or a continuation line of one.
bool fieldsOrContinuations(const mail::TmsHeaders& h) {
  for (const std::string& l : h) {
    const bool continuation = !l.empty() && (l[0] == ' ' || l[0] == '\t');
    const std::size_t colon = l.find(':');
    // A field needs a colon that is not the first character and has no blank before it. "Subject:
    // s" passes with its colon at 7 and blank at 8; a stray piece such as "rest of it: x" fails,
    // and so does an empty line.
    if (!continuation && (colon == 0 || colon == std::string::npos || l.find(' ') < colon)) return false;
  }
  return true;
}

TEST(Reader, HeaderLinesLongerThan120BytesReadAsWritten) {
  const std::string leaf = "2024-01-15_Smith-Jones_Sicilian_Najdorf_correspondence_game_round_3_final.vld";
  TmsMessage named;  // the single-attachment form: Content-Type and Content-Disposition are long
  named.Sender = {"Ann", "ann@x"};
  named.Recipients.AddAddress("bob@y", "Bob");
  auto a = std::make_unique<mail::TmsAttItem>();
  // The name is set with a folder, while the reader is expected to give back the leaf alone.
  a->SetFileName("/home/p/" + leaf);
  a->Data = "BIN";
  named.Attachments.Add(std::move(a));

  TmsMessage subject;  // broken at the blank after "Subject:", its rest before the hyphen
  subject.Sender = {"Ann", "ann@x"};
  subject.Recipients.AddAddress("bob@y", "Bob");
  // With "Subject: " in front the line has 9 + 110 + 1 + 60 = 180 bytes, well over 120, so it
  // takes more than one break.
  subject.Subject = std::string(110, 's') + "-" + std::string(60, 't');
  subject.Body = {"x"};

  for (const TmsMessage* m : {&named, &subject}) {
    const Rounds r = roundTrips(encodeSeeded(*m));
    // If the rest of a broken line were read as a field or an address of its own, it would show up
    // as an extra recipient here.
    EXPECT_EQ(r.first.Recipients, m->Recipients);
    EXPECT_EQ(r.second.Recipients, m->Recipients);
    EXPECT_EQ(r.second.CC.Count(), 0);
    EXPECT_TRUE(fieldsOrContinuations(r.first.Headers));
    EXPECT_TRUE(fieldsOrContinuations(r.second.Headers));
    // From the second write on the file must be stable, so repeated saving neither adds nor moves
    // line breaks.
    EXPECT_EQ(r.thirdWrite, r.secondWrite);
  }
  // The value reads as it was written.
  const Rounds s = roundTrips(encodeSeeded(subject));
  EXPECT_EQ(s.first.Subject, subject.Subject);
  EXPECT_EQ(s.second.Subject, s.first.Subject);
  const Rounds n = roundTrips(encodeSeeded(named));
  ASSERT_EQ(n.second.Attachments.Count(), 1);
  EXPECT_EQ(n.first.Attachments.GetItem(0).FileName, leaf);
  EXPECT_EQ(n.second.Attachments.GetItem(0).FileName, n.first.Attachments.GetItem(0).FileName);
  EXPECT_EQ(n.second.Attachments.GetItem(0).Data, "BIN");

  // Received mail: a long extra field broken at byte 120 keeps its rest with it, not in To.
  const Rounds x = roundTrips(crlf({"From: a@x", "To: b@y", "Xlong:" + std::string(150, 'q'), "Subject: s", "", "hi"}));
  // Four fields give four entries: the 156 bytes of Xlong stay one line, although they are more
  // than the reader takes in one piece.
  ASSERT_EQ(x.first.Headers.size(), 4u);
  EXPECT_EQ(x.first.Headers[2], "Xlong:" + std::string(150, 'q'));
  EXPECT_EQ(mail::GetHeaderValue("Xlong", x.first.Headers), std::string(150, 'q'));
  EXPECT_EQ(x.second.Recipients.Count(), 1);
  EXPECT_TRUE(fieldsOrContinuations(x.second.Headers));
  EXPECT_EQ(x.thirdWrite, x.secondWrite);
}

// Attachments as other mailers write them: base64 wrapped at any length (here 70 characters, so
// that a line ends inside a quantum), and text with a line longer than the reader's 120 bytes.
TEST(Reader, AttachmentDataArrivesWholeWhateverItsLineLengths) {
  std::string game;
  for (int i = 0; i < 512; ++i) game += static_cast<char>(i & 0xFF);
  std::string b64;
  // Since 57 is a multiple of 3, the encoded pieces can be joined without padding in between. 512
  // bytes make eight pieces of 57 and one of 56, and just that last one ends with padding.
  for (std::size_t at = 0; at < game.size(); at += 57) b64 += mail::Base64EncodeLine(game.substr(at, 57), 255);
  std::vector<std::string> wrapped;
  // 70 characters are 17 groups of four and two more, so the group begun at a line end is finished
  // on the next line. A decoder that treated each line by itself would lose or garble bytes there.
  for (std::size_t at = 0; at < b64.size(); at += 70) wrapped.push_back(b64.substr(at, 70));
  std::string wrappedText;
  for (const std::string& l : wrapped) wrappedText += l + "\r\n";
  const std::string longLine(130, 'x');
  const TmsMessage multi = read(multipart("multipart/mixed", crlf({
      "--BB", "Content-Type: text/plain", "", "see the game", "--BB",
      "Content-Type: application/octet-stream; name=\"g.vld\"", "Content-Transfer-Encoding: base64", ""}) +
      wrappedText + crlf({"--BB", "Content-Type: text/plain; name=\"p.pgn\"", "Content-Transfer-Encoding: 8bit", "",
                         longLine, "--BB--"})));
  ASSERT_EQ(multi.Attachments.Count(), 2);
  EXPECT_EQ(multi.Attachments.GetItem(0).Data, game);
  // The data has neither a break at byte 120 nor a line end at the back, since the last CR LF
  // belongs to the delimiter.
  EXPECT_EQ(multi.Attachments.GetItem(1).Data, longLine);
  // The same as a message of one part each.
  const TmsMessage single = read(kHead + crlf({"Content-Type: application/octet-stream; name=\"g.vld\"",
                                               "Content-Transfer-Encoding: base64", ""}) + wrappedText);
  ASSERT_EQ(single.Attachments.Count(), 1);
  EXPECT_EQ(single.Attachments.GetItem(0).Data, game);
  const TmsMessage text = read(kHead + crlf({"Content-Type: text/plain; name=\"p.pgn\"", "", longLine}));
  ASSERT_EQ(text.Attachments.Count(), 1);
  // The same line as a single-part message keeps its CR LF, because no delimiter follows.
  EXPECT_EQ(text.Attachments.GetItem(0).Data, longLine + "\r\n");
}

TEST(Reader, AHeaderLineThatFillsTheFirstBlockKeepsTheFieldsAfterIt) {
  // The reader's first block of 16384 bytes ends right before the CR LF of a long field, or
  // with its CR: the header goes on to the fields after it, and the body after the empty line.
  for (std::size_t filled : {16384u, 16383u}) {
    const std::string head = "X-Long: ";
    // The first empty string ends the long field; it does not close the header. With 16384 bytes
    // filled, the CR LF falls into the next block; with 16383, the CR is the last byte of the
    // first block and the LF the first of the second.
    const TmsMessage m = read(head + std::string(filled - head.size(), 'a') +
                              crlf({"", "Subject: after the long line", "From: a@b.example", "", "body"}));
    EXPECT_EQ(m.Subject, "after the long line") << filled;
    EXPECT_EQ(m.Sender.Address, "a@b.example") << filled;
    // One body line shows that the split CR LF was not taken as an empty line, which would have
    // turned Subject and From into text.
    ASSERT_EQ(m.Body.size(), 1u) << filled;
    EXPECT_EQ(m.Body[0], "body");
  }
}

TEST(Reader, RepeatedFieldsAreWrittenOnce) {
  // Two To fields give two recipients, written in one To field and read back the same.
  const Rounds to = roundTrips(crlf({"From: a@x", "To: b@y", "To: c@z", "Subject: s", "", "hello"}));
  ASSERT_EQ(to.first.Recipients.Count(), 2);
  EXPECT_EQ(to.first.Recipients.GetItem(1).Address, "c@z");
  // The written file lists both recipients once; a leftover To line beside the writer's own would
  // double them on the second read.
  EXPECT_EQ(to.second.Recipients, to.first.Recipients);
  EXPECT_EQ(to.thirdWrite, to.secondWrite);

  // The first Content-Type is the one read; the second must not stand before the writer's own.
  const Rounds ct = roundTrips(crlf({"From: a@x", "To: b@y", "Subject: s", "MIME-Version: 1.0",
                                     "Content-Type: text/plain", "Content-Type: multipart/mixed; boundary=\"ZZ\"", "",
                                     "hello"}));
  EXPECT_EQ(ct.first.Body, mail::TStringList{"hello"});
  EXPECT_EQ(ct.second.Body, mail::TStringList{"hello"});
  // Had the multipart line with ZZ been written first, the second read would have looked for
  // delimiters that do not exist.
  EXPECT_EQ(ct.second.Attachments.Count(), 0);
  EXPECT_EQ(ct.thirdWrite, ct.secondWrite);
  // A message with an attachment: the written multipart reads back whole.
  TmsMessage withAtt = ct.first;
  auto a = std::make_unique<mail::TmsAttItem>();
  a->SetFileName("game.vld");
  a->Data = "BIN";
  withAtt.Attachments.Add(std::move(a));
  // Attaching a file makes the writer produce its own multipart, so the kept headers must not
  // bring in a second Content-Type with another boundary.
  const TmsMessage back = read(encodeSeeded(withAtt));
  EXPECT_EQ(back.Body, mail::TStringList{"hello"});
  ASSERT_EQ(back.Attachments.Count(), 1);
  EXPECT_EQ(back.Attachments.GetItem(0).Data, "BIN");
}

// ---- text read back as it was written, and as Python reads it

std::string repeated(std::string_view piece, std::size_t atLeast) {
  std::string r;
  while (r.size() < atLeast) r += piece;
  return r;
}

std::string unhex(std::string_view h) {
  std::string r;
  if (h == ".") return r;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) r += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return r;
}

// The payload of every leaf part as Python's email package reads the file (text parts with LF
// line ends), from tests/mail/mimeparse.py.
std::vector<std::string> pythonParts(const fs::path& file) {
  const std::string cmd = "/usr/bin/python3 " VELDAN_SOURCE_DIR "/tests/mail/mimeparse.py '" + file.string() + "' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  std::vector<std::string> parts;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("part ")) continue;
    parts.push_back(unhex(line.substr(line.rfind(' ') + 1)));
  }
  EXPECT_FALSE(parts.empty()) << out;
  return parts;
}

std::string joinedLf(const mail::TStringList& lines) {
  std::string r;
  for (const std::string& l : lines) r += l + "\n";
  return r;
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

void addAttachment(TmsMessage& m, const std::string& name, const std::string& data) {
  auto a = std::make_unique<mail::TmsAttItem>();
  a->SetFileName(name);
  a->Data = data;
  m.Attachments.Add(std::move(a));
}

// Quoted-printable lines of dense 8-bit text reach 196 characters and are broken by the line
// reader at 120, also inside an "=XX"; the text reads back whole, with and without attachments.
TEST(Reader, QuotedPrintableTextReadsBackAsWrittenAndAsPythonReadsIt) {
  const struct {
    const char* what;
    mail::TStringList lines;
  } texts[] = {
      {"German, Windows-1252",
       {repeated("Gr\xFC\xDF" "e aus M\xFC" "nchen, B\xE4rbel schl\xE4" "ft; ", 180),
        repeated("\xE4\xF6\xFC\xC4\xD6\xDC\xDF", 210), "x" + repeated("\xFC", 140), "", "Bis bald"}},
      {"French, Windows-1252",
       {repeated("O\xF9 est la for\xEAt\xA0? \xC9l\xE8ve, gar\xE7on, c\x9Cur, d\xE9j\xE0 vu\x85 ", 200),
        "ab" + repeated("\xE9\xE8\xEA\xE0\xE7\xEE\xF4", 150), "= 3 \xA3"}},
      {"Russian, UTF-8",
       {repeated("Спасибо за партию! Ход конём на f3, ферзь бьёт. ", 230), repeated("ёжикЖЩЫ", 180),
        "Ответ"}},
      {"Chinese, UTF-8",
       {repeated("谢谢你的棋局。", 200), "a" + repeated("马走日", 150), "ab" + repeated("象走田", 150),
        "谢谢", ""}},
  };
  TempDir d;
  int n = 0;
  for (const auto& t : texts) {
    for (bool withGame : {false, true}) {
      TmsMessage m;
      m.Sender = {"Ann", "ann@example.org"};
      m.Recipients.AddAddress("bob@example.org", "Bob");
      m.Subject = "Partie";
      m.CharSet = mail::csISO8859;
      m.Body = t.lines;
      if (withGame) addAttachment(m, "game.vld", "BIN\x01\xFF");
      const fs::path file = d.path / (std::to_string(n++) + ".eml");
      mail::SaveMessageToFile(file.string(), m);
      TmsMessage back;
      mail::LoadMessageFromFile(file.string(), back);
      EXPECT_EQ(back.Body, t.lines) << t.what << ' ' << withGame;
      EXPECT_EQ(back.CharSet, mail::csISO8859) << t.what;
      const std::vector<std::string> python = pythonParts(file);
      ASSERT_EQ(python.size(), withGame ? 2u : 1u) << t.what;
      EXPECT_EQ(joinedLf(back.Body), python[0]) << t.what << ' ' << withGame;
    }
  }
}

// The road of a queued message: the editor writes it, the connection window reads it back and
// the SMTP client writes it again. Paragraphs of 121 to 255 characters (longer than the line
// reader's 120) go out as they were queued, in every form.
TEST(Reader, AQueuedMessageIsSentAsItWasQueued) {
  mail::TStringList body = {"Dear Bob,", ""};
  for (std::size_t n : {121u, 122u, 150u, 200u, 239u, 240u, 241u, 254u, 255u})
    body.push_back(repeated("my move is 12. Nf3, ", n).substr(0, n));
  body.push_back(std::string(255, 'z'));                            // no blank at all
  body.push_back(std::string(119, 'h') + "-" + std::string(60, 'k'));  // a hyphen at 119
  body.push_back(std::string(120, 'b') + " " + std::string(30, 'c'));  // a blank at 120
  body.push_back(" " + repeated("indented text ", 150));
  body.push_back("Regards");
  TempDir d;
  for (int form = 0; form < 3; ++form) {
    TmsMessage m;
    m.Sender = {"Ann", "ann@example.org"};
    m.Recipients.AddAddress("bob@example.org", "Bob");
    m.Subject = "Move";
    m.Headers.push_back("X-Mailer: VELDAN");
    m.Body = body;
    if (form > 0) addAttachment(m, "game.vld", std::string(100, '\x07'));
    if (form == 2) m.Encoding = mail::meUU;
    const fs::path file = d.path / (std::to_string(form) + ".002");
    const std::string queued = encodeSeeded(m);
    writeBytes(file, queued);
    TmsMessage sent;
    mail::LoadMessageFromFile(file.string(), sent);
    EXPECT_EQ(sent.Body, body) << form;
    EXPECT_EQ(sent.Encoding, m.Encoding) << form;
    EXPECT_EQ(encodeSeeded(sent), queued) << form;
  }
  // A text-only message goes the same way through the file functions themselves.
  TmsMessage m;
  m.Sender = {"Ann", "ann@example.org"};
  m.Recipients.AddAddress("bob@example.org", "Bob");
  m.Body = body;
  const fs::path file = d.path / "text.002";
  mail::SaveMessageToFile(file.string(), m);
  std::string queued;
  ASSERT_TRUE(plat::readFile(file, queued));
  TmsMessage sent;
  mail::LoadMessageFromFile(file.string(), sent);
  EXPECT_EQ(mail::EncodeMessage(sent), queued);
}

// The rest of a text line broken after 120 bytes is never taken for a delimiter, though it
// reads like one.
TEST(Reader, TheRestOfALongTextLineIsNeverADelimiter) {
  const std::string open = std::string(120, 'x') + "--BB", close = std::string(120, 'y') + "--BB--";
  for (const std::string cte : {"7bit", "quoted-printable"}) {
    const TmsMessage m = read(multipart(
        "multipart/mixed", crlf({"--BB", "Content-Type: text/plain", "Content-Transfer-Encoding: " + cte, "", open, close,
                                 "end", "", "--BB", "Content-Type: application/octet-stream; name=\"g.vld\"",
                                 "Content-Transfer-Encoding: base64", "", "QUJD", "--BB--"})));
    EXPECT_EQ(m.Body, (mail::TStringList{open, close, "end"})) << cte;
    ASSERT_EQ(m.Attachments.Count(), 1) << cte;
    EXPECT_EQ(m.Attachments.GetItem(0).FileName, "g.vld") << cte;
    EXPECT_EQ(m.Attachments.GetItem(0).Data, "ABC") << cte;
  }
}

// A base64 line padded with "=" ends its data: nothing of it goes on into the next line, in an
// attachment of a multipart, in a body of one attachment and in a base64 text.
TEST(Reader, APaddedBase64LineLeavesNothingForTheNextLine) {
  const mail::TStringList cases[] = {
      {"QUJD=", "QUJD"}, {"QU", "JD=", "QUJD"}, {"QUJD==", "QUJD"}, {"QUJD=", "QUJD="}, {"QUJD", "=", "QUJD"}};
  TempDir d;
  int n = 0;
  for (const auto& lines : cases) {
    std::string data;
    for (const std::string& l : lines) data += l + "\r\n";
    const std::string multi = multipart("multipart/mixed", crlf({"--BB", "Content-Type: text/plain", "", "see", "", "--BB",
                                                                 "Content-Type: application/octet-stream; name=\"g.vld\"",
                                                                 "Content-Transfer-Encoding: base64", ""}) +
                                                               data + crlf({"--BB--"}));
    const std::string single =
        kHead + crlf({"Content-Type: application/octet-stream; name=\"g.vld\"", "Content-Transfer-Encoding: base64", ""}) + data;
    const std::string text = kHead + crlf({"Content-Type: text/plain", "Content-Transfer-Encoding: base64", ""}) + data;
    for (const std::string* input : {&multi, &single, &text}) {
      const fs::path file = d.path / (std::to_string(n++) + ".eml");
      writeBytes(file, *input);
      const std::vector<std::string> python = pythonParts(file);
      ASSERT_FALSE(python.empty());
      EXPECT_EQ(python.back(), "ABCABC") << lines[0] << ' ' << lines[1];
      TmsMessage m;
      mail::LoadMessageFromFile(file.string(), m);
      if (input == &text) {
        EXPECT_EQ(m.Body, mail::TStringList{"ABCABC"}) << lines[0] << ' ' << lines[1];
        EXPECT_EQ(m.Attachments.Count(), 0);
      } else {
        ASSERT_EQ(m.Attachments.Count(), 1) << lines[0] << ' ' << lines[1];
        EXPECT_EQ(m.Attachments.GetItem(0).Data, python.back()) << lines[0] << ' ' << lines[1];
      }
    }
  }
}

// The first part of a multipart is the text unless it is in base64 or has a name, whatever its
// type.
TEST(Reader, AFirstPartWithoutANameIsTheTextWhateverItsType) {
  const struct {
    const char* what;
    std::vector<std::string> head;
    bool text;
  } cases[] = {
      {"HTML", {"Content-Type: text/html; charset=\"utf-8\""}, true},
      {"a forwarded message", {"Content-Type: message/rfc822", "Content-Disposition: inline"}, true},
      {"an unnamed octet stream", {"Content-Type: application/octet-stream", "Content-Transfer-Encoding: 7bit"}, true},
      {"no type", {}, true},
      {"named by its type", {"Content-Type: text/html; name=\"page.htm\""}, false},
      {"named by its disposition", {"Content-Type: text/plain", "Content-Disposition: attachment; filename=\"n.txt\""}, false},
      {"base64", {"Content-Type: text/html", "Content-Transfer-Encoding: base64"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> part = {"--BB"};
    part.insert(part.end(), c.head.begin(), c.head.end());
    for (const char* l : {"", "PGI+", "", "--BB", "Content-Type: image/gif", "Content-Transfer-Encoding: base64", "",
                          "QUJD", "--BB--"})
      part.push_back(l);
    std::string rest;
    for (const std::string& l : part) rest += l + "\r\n";
    const TmsMessage m = read(multipart("multipart/mixed", rest));
    if (c.text) {
      EXPECT_EQ(m.Body, mail::TStringList{"PGI+"}) << c.what;
      ASSERT_EQ(m.Attachments.Count(), 1) << c.what;
      EXPECT_EQ(m.Attachments.GetItem(0).FileName, "att.0") << c.what;
    } else {
      EXPECT_TRUE(m.Body.empty()) << c.what;
      ASSERT_EQ(m.Attachments.Count(), 2) << c.what;
      EXPECT_EQ(m.Attachments.GetItem(1).FileName, "att.1") << c.what;
    }
    EXPECT_EQ(m.Attachments.GetItem(m.Attachments.Count() - 1).Data, "ABC") << c.what;
  }
  // The writer's alternative without text: its unnamed first part comes back as the text.
  const TmsMessage written = canonical(10);
  const TmsMessage back = read(encodeSeeded(written));
  EXPECT_EQ(back.Body, mail::TStringList{"<b>x</b>"});
  EXPECT_EQ(back.CharSet, mail::csISO8859);
  ASSERT_EQ(back.Attachments.Count(), 1);
  EXPECT_EQ(back.Attachments.GetItem(0).Data, written.Attachments.GetItem(1).Data);
}

// A first part that is itself a multipart gives its own first text part as the text and its
// other parts as attachments, then the parts of the enclosing multipart follow.
TEST(Reader, AMultipartFirstPartGivesItsTextAndItsParts) {
  auto group = [](const std::string& type, const std::string& boundary, const std::vector<std::string>& inner) {
    std::vector<std::string> l = {"Content-Type: " + type + ";", "\tboundary=\"" + boundary + "\"", "", "--" + boundary};
    l.insert(l.end(), inner.begin(), inner.end());
    return l;
  };
  auto lines = [](std::initializer_list<std::vector<std::string>> pieces) {
    std::string r;
    for (const auto& p : pieces)
      for (const std::string& l : p) r += l + "\r\n";
    return r;
  };
  const std::vector<std::string> picture = {"Content-Type: image/png", "Content-Transfer-Encoding: base64",
                                            "Content-ID: <p@x>", "", "QUJD", ""};
  const std::vector<std::string> related =
      group("multipart/related", "RE", {"Content-Type: text/html", "", "<p>hi</p>", "", "--RE"});

  // mixed: related (the HTML and a picture), then a named game.
  TmsMessage m = read(multipart("multipart/mixed",
                                lines({{"--BB"}, related, picture, {"--RE--", "", "--BB"},
                                       {"Content-Type: application/octet-stream; name=\"g.vld\"",
                                        "Content-Transfer-Encoding: base64", "", "R0FNRQ==", "", "--BB--"}})));
  EXPECT_EQ(m.Body, mail::TStringList{"<p>hi</p>"});
  ASSERT_EQ(m.Attachments.Count(), 2);
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "att.0");
  EXPECT_EQ(m.Attachments.GetItem(0).Data, "ABC");
  EXPECT_EQ(m.Attachments.GetItem(1).FileName, "g.vld");
  EXPECT_EQ(m.Attachments.GetItem(1).Data, "GAME");

  // related holding an alternative group holding the text: three levels, each closed in turn.
  m = read(multipart("multipart/related",
                     lines({{"--BB"},
                            group("multipart/alternative", "AL",
                                  {"Content-Type: text/plain", "", "plain", "", "--AL", "Content-Type: text/html", "",
                                   "<p>rich</p>", "", "--AL--", "", "--BB"}),
                            picture, {"--BB--"}})));
  EXPECT_EQ(m.Body, mail::TStringList{"plain"});
  ASSERT_EQ(m.Attachments.Count(), 2);
  EXPECT_EQ(m.Attachments.GetItem(0).FileName, "_alt.0");
  EXPECT_EQ(m.Attachments.GetItem(0).Data, "<p>rich</p>\r\n");
  EXPECT_EQ(m.Attachments.GetItem(1).FileName, "att.1");
  EXPECT_EQ(m.Attachments.GetItem(1).Data, "ABC");

  // A group with only its text, closed together with the enclosing multipart.
  m = read(multipart("multipart/mixed",
                     lines({{"--BB"}, group("multipart/mixed", "IN", {"Content-Type: text/plain", "", "only", "", "--IN--"}),
                            {"", "--BB--"}})));
  EXPECT_EQ(m.Body, mail::TStringList{"only"});
  EXPECT_EQ(m.Attachments.Count(), 0);
  // A group whose first part is in base64: no text, the parts are attachments.
  m = read(multipart("multipart/mixed",
                     lines({{"--BB"}, group("multipart/related", "IN", picture), {"--IN--", "--BB--"}})));
  EXPECT_TRUE(m.Body.empty());
  ASSERT_EQ(m.Attachments.Count(), 1);
  EXPECT_EQ(m.Attachments.GetItem(0).Data, "ABC");

  // The enclosing multipart never goes on after the group: the group's parts stay, and the
  // whole input is kept.
  const std::string input = multipart("multipart/mixed", lines({{"--BB"}, related, picture, {"--RE--", "trailing"}}));
  m = read(input);
  EXPECT_EQ(m.Attachments.Count(), 2);
  EXPECT_EQ(m.Attachments.GetItem(0).Data, "ABC");
  EXPECT_TRUE(recovered(m, input, mail::kNoClosingBoundary));
}

// A plain message whose uuencoded block cannot be read is kept in MIME form, so that the
// recovered message keeps "original.eml" when it is written.
TEST(Reader, AFailedUuencodedBlockKeepsTheMessageInMime) {
  const std::string input = crlf({"From: a@x", "To: b@y", "", "Files:", "", "begin 644 x.bin", "#86)C", "bad line", "`", "end"});
  const TmsMessage m = read(input);
  EXPECT_EQ(m.Encoding, mail::meMIME);
  EXPECT_TRUE(recovered(m, input, mail::kBadAttachment));
  const TmsMessage again = read(mail::EncodeMessage(m));
  ASSERT_EQ(again.Attachments.Count(), m.Attachments.Count());
  EXPECT_EQ(again.Attachments.GetItem(again.Attachments.Count() - 1).Data, input);
  // A good block still makes it a uuencoded message, with its long text lines whole.
  const std::string line(200, 'w');
  const TmsMessage uu = read(crlf({"From: a@x", "", line, "", "begin 644 x.bin", "#86)C", "`", "end",
                                   // text between the blocks, whose rest after 120 bytes looks like a begin line
                                   std::string(120, 't') + "begin 644 not.bin", "begin 644 y.bin", "#86)C", "`", "end"}));
  EXPECT_EQ(uu.Encoding, mail::meUU);
  EXPECT_EQ(uu.Body, mail::TStringList{line});
  ASSERT_EQ(uu.Attachments.Count(), 2);
  EXPECT_EQ(uu.Attachments.GetItem(1).FileName, "y.bin");
}

// A message read into the object of the one before takes nothing of it, also when its header
// block cannot be read.
TEST(Reader, AnUnreadableMessageKeepsNoPriorityOfTheOneBefore) {
  for (const std::string input : {std::string("no header here"), std::string()}) {
    TmsMessage m = read(crlf({"From: a@x", "X-Priority: 1", "", "urgent"}));
    ASSERT_EQ(m.Priority, mail::ptHigh);
    m.Clear();
    mail::DecodeMessage(input, m);
    EXPECT_EQ(m.Priority, mail::ptNormal);
    EXPECT_EQ(mail::EncodeMessage(m).find("X-Priority"), std::string::npos);
  }
}

}  // namespace
