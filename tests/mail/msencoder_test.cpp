/*
 * Checks the text that the mail encoder writes for a message: against exact strings, line by line,
 * and by letting Python's email package parse the result. The helpers build messages in memory,
 * cut the output at CR LF and fix the encoder's seed, so that a second encoder with the same seed
 * foretells the multipart boundaries. For the Python checks a message is saved to a temporary
 * directory, a script prints what it parsed, and that print must equal the listing which
 * expected() derives from the same message. The last test also sends a saved file through the
 * loader and the writer again before parsing it.
 */
#include "msencoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "files.h"
#include "mstext.h"
#include "mscoding.h"

namespace {

namespace fs = std::filesystem;

// Sets no content type or transfer encoding itself: a test that needs particular ones overwrites
// them on the item after adding it.
std::unique_ptr<mail::TmsAttItem> att(const std::string& name, const std::string& data) {
  auto a = std::make_unique<mail::TmsAttItem>();
  a->SetFileName(name);
  a->Data = data;
  return a;
}

// Repeatable test data that runs through the whole byte range. With seed 1 it starts 17, 148, 23
// (2 * 131 + 17 = 279, less 256). The i >> 3 term shifts the pattern by 32 every 256 bytes, so it
// repeats only after 2048 and a swapped or lost piece shows.
std::string bytes(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 3)) & 0xFF);
  return s;
}

// Empty lines are kept: "a\r\n\r\n" gives "a" and "". Text behind the last CR LF is not returned
// but fails the check below.
std::vector<std::string> lines(const std::string& file) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t p; (p = file.find("\r\n", start)) != std::string::npos; start = p + 2)
    out.push_back(file.substr(start, p - start));
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile in
  // a function that returns one.
  EXPECT_EQ(start, file.size()) << "the file ends with CR LF";
  return out;
}

// The seed goes in before Encode, which draws the boundaries. Its default must stay equal to the
// one of boundaries(), or the foretold values no longer match.
std::string encode(const mail::TmsMessage& m, std::uint32_t seed = 5) {
  mail::TmsMessageEncoder e(m);
  e.SetSeed(seed);
  return e.Encode();
}

// The boundaries the writer draws from this seed.
std::pair<std::string, std::string> boundaries(const mail::TmsMessage& m, std::uint32_t seed = 5) {
  mail::TmsMessageEncoder e(m);
  e.SetSeed(seed);
  // The declarators run from left to right, so a is the first draw, which the tests take as the
  // outer boundary, and b the second, taken as the inner one.
  std::string a = e.NewBoundary(), b = e.NewBoundary();
  while (b == a) b = e.NewBoundary();
  return {a, b};
}

// Puts one example of each header rule into a message: a recipient without a name, a hidden
// recipient, a receipt request, a priority and stored header lines of both kinds, those kept and
// those replaced.
mail::TmsMessage headerMessage() {
  mail::TmsMessage m;
  m.Sender = {"Ann Lee", "ann@example.org"};
  m.Recipients.AddAddress("bob@example.org", "Bob");
  m.Recipients.AddAddress("carl@example.org", "");
  m.Recipients.AddAddress("dora@example.org", "Dora D");
  m.CC.AddAddress("eve@example.org", "Eve");
  m.BCC.AddAddress("hidden@example.org", "Hidden");
  m.ReturnReceipt = true;
  m.Priority = mail::ptHigh;
  m.Subject = "Move 12";
  // Of these lines the test expects Received with its folded line, X-Mailer and X-Last. Both
  // Subject lines, Mime-Version, the Content-Type with its folded boundary and the empty line must
  // go, since the writer makes its own or, for the empty line, the header would end early.
  m.Headers = {"Received: from a", "\tby b", "Subject: stored", "Subject: second", "X-Mailer: x",
               "Content-Type: multipart/mixed;", " boundary=\"q\"", "Mime-Version: 1.0", "", "X-Last: y"};
  // Lines of dots must come out undoubled, and the blank behind a dot must stay. The empty last
  // entry gives one more CR LF.
  m.Body = {"1. e4 e5", ".", "..", ". ", ""};
  return m;
}

TEST(Writer, ExactHeaderBlockAndTextOnlyForm) {
  // There is no BCC line. Further recipients start in column 11 below the first, and as a name is
  // followed by a blank even when it is empty, the nameless one has 11 blanks before its address.
  // The receipt line takes the sender's address.
  const std::string want =
      "From:     Ann Lee <ann@example.org>\r\n"
      "To:       Bob <bob@example.org>,\r\n"
      "           <carl@example.org>,\r\n"
      "          Dora D <dora@example.org>\r\n"
      "CC:       Eve <eve@example.org>\r\n"
      "Return-Receipt-To: <ann@example.org>\r\n"
      "X-Priority: 1\r\n"
      "Received: from a\r\n"
      "\tby b\r\n"
      "X-Mailer: x\r\n"
      "X-Last: y\r\n"
      "Subject:  Move 12\r\n"
      "Mime-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "\r\n"
      "1. e4 e5\r\n.\r\n..\r\n. \r\n\r\n";
  EXPECT_EQ(encode(headerMessage()), want);
}

TEST(Writer, HeaderEdgeCases) {
  mail::TmsMessage m;
  m.Priority = mail::ptLow;
  // An empty message still gets its From line, with an empty name and address, but no To, CC or
  // Subject line. Without body lines the text ends right after the empty line that closes the
  // header.
  EXPECT_EQ(encode(m),
            "From:      <>\r\nX-Priority: 5\r\nMime-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n");
  m.Priority = mail::ptNormal;
  m.Sender = {std::string(200, 'n'), std::string(100, 'a')};
  std::vector<std::string> l = lines(encode(m));
  // A header line is cut at 255 bytes: 10 for the field, 200 for the name and 2 for " <" leave
  // room for 43 of the 100 address bytes, and the closing bracket is lost. Normal priority writes
  // no line, so Mime-Version follows at once.
  EXPECT_EQ(l[0], ("From:     " + std::string(200, 'n') + " <" + std::string(100, 'a')).substr(0, 255));
  EXPECT_EQ(l[1], "Mime-Version: 1.0");

  // Line breaks in any header piece become blanks: nothing can add a header line.
  m.Sender = {"A\r\nBcc: x", "a@x\n"};
  m.Recipients.AddAddress(std::string("b@x\r\nRCPT", 9), "B\0c");
  m.Subject = "s\r\n\r\nbody";
  m.Headers = {"X-A: 1\r\nX-B: 2"};
  l = lines(encode(m));
  // CR and LF each become a blank of their own, so one CR LF gives two blanks and the two pairs in
  // the subject give four.
  EXPECT_EQ(l[0], "From:     A  Bcc: x <a@x >");
  EXPECT_EQ(l[1], "To:       B <b@x  RCPT>");
  EXPECT_EQ(l[2], "X-A: 1  X-B: 2");
  EXPECT_EQ(l[3], "Subject:  s    body");
}

TEST(Writer, LongBodyLinesAreBrokenNotCut) {
  mail::TmsMessage m;
  const std::string para = std::string(200, 'a') + " " + std::string(100, 'b') + " " + std::string(300, 'c');
  m.Body = {para};
  std::vector<std::string> l = lines(encode(m));
  // Skips the From line, three MIME lines and the empty line; this message has no recipients,
  // subject or priority that would add more.
  std::vector<std::string> body(l.begin() + 5, l.end());
  // A line over 255 bytes breaks before the last blank that fits, and the blank moves to the next
  // line: 200, then 1 + 100. The run of c has no blank to break at, so it is cut at 255 (1 + 254)
  // and the other 46 follow. Together that is all 602 bytes.
  EXPECT_EQ(body, (std::vector<std::string>{std::string(200, 'a'), " " + std::string(100, 'b'),
                                             " " + std::string(254, 'c'), std::string(46, 'c')}));
}

TEST(Writer, Base64PiecesAndUuencodedForm) {
  // Each base64 line takes 57 bytes and gives 76 characters. 100 bytes are 57 + 43, and 43 bytes
  // make 15 groups of four, so 60. The data ends with a piece shorter than 57, which is empty for
  // 0, 57 and 114 bytes and leaves an empty line.
  struct Case {
    std::size_t size;
    std::vector<std::size_t> lineLengths;
  } cases[] = {{0, {0}}, {57, {76, 0}}, {100, {76, 60}}, {114, {76, 76, 0}}};
  for (const auto& c : cases) {
    mail::TmsMessage m;
    m.Attachments.Add(att("/home/player/games/game.vld", bytes(c.size)));
    std::vector<std::string> l = lines(encode(m));
    // The first empty line ends the header. A lone attachment without body text is the message
    // itself and not a part of a multipart, so its three header lines stand right before it.
    auto blank = std::find(l.begin(), l.end(), "");
    ASSERT_NE(blank, l.end());
    EXPECT_EQ(*(blank - 3), "Content-Type: application/octet-stream; name=\"game.vld\"");
    EXPECT_EQ(*(blank - 2), "Content-Transfer-Encoding: Base64");
    EXPECT_EQ(*(blank - 1), "Content-Disposition: attachment; filename=\"game.vld\"");
    std::vector<std::size_t> got;
    for (auto it = blank + 1; it != l.end(); ++it) got.push_back(it->size());
    EXPECT_EQ(got, c.lineLengths) << c.size;
  }

  mail::TmsMessage m;
  m.Encoding = mail::meUU;
  m.Body = {"text", "."};
  m.Attachments.Add(att("C:\\GAMES\\game.vld", bytes(90)));
  std::vector<std::string> l = lines(encode(m));
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.starts_with("Mime-Version"); }), 0);
  // The ten last lines are an empty line, two of text, another empty line, "begin", two full data
  // lines, the line of a zero-length piece, "`" and "end". The zero-length piece comes from 90
  // being exactly 2 * 45, as with the empty base64 line above.
  std::vector<std::string> tail(l.end() - 10, l.end());
  EXPECT_EQ(tail[0], "");
  EXPECT_EQ(tail[1], "text");
  EXPECT_EQ(tail[2], ".");
  EXPECT_EQ(tail[3], "");
  EXPECT_EQ(tail[4], "begin 600 game.vld");
  // The view points into a temporary string that lives until the end of the full expression, so it
  // must not be kept in a variable.
  EXPECT_EQ(tail[5], mail::UUEncodeLine(std::string_view(bytes(90)).substr(0, 45)));
  EXPECT_EQ(tail[6], mail::UUEncodeLine(std::string_view(bytes(90)).substr(45, 45)));
  EXPECT_EQ(tail[7], mail::UUEncodeLine(""));
  EXPECT_EQ(*(l.end() - 2), "`");
  EXPECT_EQ(l.back(), "end");
}

TEST(Writer, MultipartLayouts) {
  // Text, an "_alt." attachment and an ordinary one: the group holds the text and the "_alt."
  // part and closes before the named part.
  mail::TmsMessage m;
  m.Sender = {"A", "a@x"};
  m.Body = {"line"};
  m.Attachments.Add(att("_alt.0", "<p>x</p>\r\n"));
  m.Attachments.GetItem(0).ContentType = "text/html";
  m.Attachments.GetItem(0).Encoding = mail::ae7Bit;
  // Empty data still gives one empty base64 line. With the empty line before the next delimiter
  // that makes the two CR LF pairs before the closing boundary in the expected text.
  m.Attachments.Add(att("game.vld", "")); 
  // Uses the default seed, as encode(m) does below.
  auto [outer, inner] = boundaries(m);
  ASSERT_NE(outer, inner);
  EXPECT_EQ(outer.size(), 8u);
  // A boundary is made of eight digits from 0 to 8.
  EXPECT_EQ(outer.find_first_not_of("012345678"), std::string::npos);
  const std::string want =
      "From:     A <a@x>\r\nMime-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"" + outer + "\"\r\n"
      "X-Encoding: MIME\r\n\r\n"
      "This is a multipart message in MIME format\r\n\r\n"
      "--" + outer + "\r\n"
      "Content-Type:  multipart/alternative; boundary=\"" + inner + "\"\r\n"
      "Content-Transfer-Encoding: 7bit\r\n\r\n"
      "--" + inner + "\r\n"
      "Content-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
      "line\r\n\r\n"
      "--" + inner + "\r\n"
      "Content-Type: text/html\r\nContent-Transfer-Encoding: 7 bit\r\n\r\n"
      "<p>x</p>\r\n\r\n"
      "--" + inner + "--\r\n\r\n"
      "--" + outer + "\r\n"
      "Content-Type: application/octet-stream; name=\"game.vld\"\r\n"
      "Content-Transfer-Encoding: Base64\r\n"
      "Content-Disposition: attachment; filename=\"game.vld\"\r\n\r\n"
      "\r\n\r\n"
      "--" + outer + "--\r\n";
  EXPECT_EQ(encode(m), want);

  // Two "_alt." attachments: alternative outside, the group inside, both closed at the end.
  mail::TmsMessage alt;
  alt.Body = {"t"};
  alt.Attachments.Add(att("_alt.0", "a"));
  alt.Attachments.Add(att("_alt.1", "b"));
  // Seed 9 has to be given here and to encode(), or the names foretold here are not those in the
  // text.
  auto [o2, i2] = boundaries(alt, 9);
  std::vector<std::string> l = lines(encode(alt, 9));
  EXPECT_EQ(l[2], "Content-Type: multipart/alternative; boundary=\"" + o2 + "\"");
  EXPECT_EQ(std::vector<std::string>(l.end() - 3, l.end()),
            (std::vector<std::string>{"--" + i2 + "--", "", "--" + o2 + "--"}));
  // In a pure alternative message neither the content type nor a disposition line may carry a file
  // name.
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.find("name=") != std::string::npos; }), 0);

  // The ordinary attachment first: no group, both named, one empty line before each delimiter.
  mail::TmsMessage mixed;
  mixed.Body = {"t"};
  mixed.Attachments.Add(att("notes.txt", "n\r\n"));
  mixed.Attachments.Add(att("_alt.0", "a"));
  auto [o3, unused] = boundaries(mixed, 3);
  l = lines(encode(mixed, 3));
  // Three delimiters open the text and the two attachments. The closing one has "--" at its end,
  // so this exact comparison does not count it.
  EXPECT_EQ(std::count(l.begin(), l.end(), "--" + o3), 3);
  // The "_alt." attachment gets a disposition here because a group opens only when the first
  // attachment has such a name.
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.starts_with("Content-Disposition"); }), 2);
  auto second = std::find(l.begin(), l.end(), "Content-Type: application/octet-stream; name=\"_alt.0\"");
  ASSERT_NE(second, l.end());
  EXPECT_EQ(*(second - 1), "--" + o3);
  EXPECT_EQ(*(second - 2), "");
  EXPECT_EQ(*(second - 3), "n");
}

TEST(Writer, NestedBoundaryDiffersFromTheOuterOne) {
  mail::TmsMessage m;
  // A first "_alt." attachment with an ordinary one behind it opens a group even without body
  // text, so these messages have an inner boundary as well.
  m.Attachments.Add(att("_alt.0", "a"));
  m.Attachments.Add(att("x.vld", "b"));
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    std::vector<std::string> l = lines(encode(m, seed));
    const std::string outer = l[1].substr(l[1].find('"') + 1, 8);
    // The group's header line has two blanks after the colon, the message's own has one, so this
    // search cannot stop at the outer line.
    auto g = std::find_if(l.begin(), l.end(), [](const std::string& s) { return s.starts_with("Content-Type:  multipart/alternative"); });
    ASSERT_NE(g, l.end());
    EXPECT_NE(g->substr(g->find('"') + 1, 8), outer);
  }
}

TEST(SaveMessageToFile, ReplacesWholeOrKeepsTheOldFile) {
  // mkdtemp writes the final name over the X characters, so it needs this writable string and not
  // a literal.
  std::string t = (fs::temp_directory_path() / "msenc-XXXXXX").string();
  const fs::path dir = mkdtemp(t.data());
  const fs::path file = dir / "00000001.002";
  mail::TmsMessage m;
  m.Body = {"first"};
  mail::SaveMessageToFile(file.string(), m);
  std::string s;
  ASSERT_TRUE(plat::readFile(file, s));
  // A plain text message has no boundary, so two separate encodings can be compared byte for byte.
  EXPECT_EQ(s, mail::EncodeMessage(m));
  EXPECT_TRUE(s.ends_with("first\r\n"));
  // A writer failure (quoted-printable text beyond what the encoder takes) leaves the file whole.
  mail::TmsMessage big;
  big.CharSet = mail::csISO8859;
  big.Body = {std::string(100000, 'x')};
  EXPECT_THROW(mail::SaveMessageToFile(file.string(), big), plat::Exception);
  std::string after;
  ASSERT_TRUE(plat::readFile(file, after));
  EXPECT_EQ(after, s);
  // One entry means that neither the successful save nor the failed one left a temporary file
  // beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A missing folder is not created; the save raises instead.
  EXPECT_THROW(mail::SaveMessageToFile((dir / "missing" / "x.002").string(), m), plat::FileError);
  std::ostringstream os;
  mail::EncodeMessage(os, m);
  EXPECT_EQ(os.str(), s);
  fs::remove_all(dir);
}

// ---- Python's email package reads every form the writer makes

std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string r;
  // The loop variable must be unsigned: as a signed char, 0xE9 would be negative and c >> 4 would
  // index before the table.
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r.empty() ? "." : r;
}

// Python hands text payloads back with LF line ends.
std::string textPayload(std::string s) {
  // Only the CR of a pair goes, so "a\r\nb" becomes "a\nb", while a CR without LF behind it stays.
  for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) s.erase(p, 1);
  return s;
}

std::string joined(const mail::TStringList& body) {
  std::string s;
  for (const auto& l : body) s += l + "\r\n";
  return s;
}

// What the parser should see: addresses, subject, and each leaf part with its name and
// decoded payload (or the uuencoded blocks of a uuencoded message).
std::string expected(const mail::TmsMessage& m) {
  // The result is compared as one string, so the order of these lines is part of the check. Hidden
  // recipients are not listed, as the writer puts none into the header.
  std::ostringstream o;
  o << "from " << hex(m.Sender.Name) << ' ' << hex(m.Sender.Address) << '\n';
  for (int i = 0; i < m.Recipients.Count(); ++i)
    o << "to " << hex(m.Recipients.GetItem(i).Name) << ' ' << hex(m.Recipients.GetItem(i).Address) << '\n';
  for (int i = 0; i < m.CC.Count(); ++i)
    o << "cc " << hex(m.CC.GetItem(i).Name) << ' ' << hex(m.CC.GetItem(i).Address) << '\n';
  if (!m.Subject.empty()) o << "subject " << hex(m.Subject) << '\n';
  const std::string ct = m.ContentType();
  if (m.Encoding == mail::meUU) {
    for (int i = 0; i < m.Attachments.Count(); ++i)
      o << "uu " << hex(mail::LeafName(m.Attachments.GetItem(i).FileName)) << ' '
        << hex(m.Attachments.GetItem(i).Data) << '\n';
  } else {
    // A message without text and without attachments still counts as one empty text part.
    if (!m.Body.empty() || m.Attachments.Count() == 0) o << "part text/plain - " << hex(textPayload(joined(m.Body))) << '\n';
    const bool unnamedAlt = ct == "multipart/alternative";
    // Mirrors the writer's grouping: a multipart whose first leaf name starts with "_alt.", in
    // upper or lower case, begins inside a group.
    bool group = m.Attachments.Count() > 0 && ct.starts_with("multipart") &&
                 plat::lowerCase(mail::LeafName(m.Attachments.GetItem(0).FileName)).starts_with("_alt.");
    for (int i = 0; i < m.Attachments.Count(); ++i) {
      const auto& a = m.Attachments.GetItem(i);
      const std::string leaf = mail::LeafName(a.FileName);
      // The first other name closes the group for good. With _alt.0, game.vld and _alt.2.vld only
      // the first goes unnamed. This has to run before named is worked out, or game.vld itself
      // would lose its name.
      if (group && !plat::lowerCase(leaf).starts_with("_alt.")) group = false;
      const bool named = !unnamedAlt && !group;
      o << "part " << a.ContentType << ' ' << (named ? hex(leaf) : "-") << ' '
        << hex(a.ContentType.starts_with("text/") ? textPayload(a.Data) : a.Data) << '\n';
    }
  }
  // The writer's output must parse without a single complaint, even where the parser could
  // recover.
  o << "defects 0\n";
  return o.str();
}

std::string python(const fs::path& file) {
  // VELDAN_SOURCE_DIR has to be a string literal, since the compiler joins it with its neighbours.
  // With 2>&1 a Python traceback lands in the compared text and so shows up in the failure.
  const std::string cmd = "/usr/bin/python3 " VELDAN_SOURCE_DIR "/tests/mail/mimeparse.py '" + file.string() + "' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  // The uuencoded message's text part is not compared: only its blocks.
  std::istringstream in(out);
  // The search for "uu" starts with a line feed so that it matches only at the start of a line.
  // One such line marks the whole output as a uuencoded message.
  std::string r;
  for (std::string line; std::getline(in, line);)
    if (!(line.starts_with("part text/plain") && out.find("\nuu ") != std::string::npos)) r += line + "\n";
  return r;
}

TEST(Writer, PythonsEmailPackageReadsEveryForm) {
  std::vector<std::pair<std::string, mail::TmsMessage>> cases;
  auto base = [] {
    mail::TmsMessage m;
    m.Sender = {"Ann Lee", "ann@example.org"};
    m.Recipients.AddAddress("bob@example.org", "Bob Brown");
    m.Recipients.AddAddress("carl@example.org", "");
    m.CC.AddAddress("dora@example.org", "Dora");
    // The last byte is above 0x7F and must survive as it is: the listing shows this name as
    // 52656ee9.
    m.CC.AddAddress("eve@example.org", "Ren\xE9");
    m.Subject = "Game 3: move 12";
    return m;
  };
  {
    auto m = base();
    m.Body = {"1. e4 e5", "", ".", ".hidden", "   indented"};
    cases.emplace_back("text us-ascii", m);
  }
  {
    auto m = base();
    m.CharSet = mail::csISO8859;
    // Hard cases for quoted-printable: a byte above 0x7F, the escape sign "=" itself, a tab at the
    // line's end, a line of 154 characters where 76 are allowed, and an empty last line.
    m.Body = {"Caf\xE9 = 1\t", std::string(150, 'w') + " end", "====", ""};
    cases.emplace_back("text iso-8859-1", m);
  }
  {
    auto m = base();
    cases.emplace_back("empty", m);
  }
  {
    auto m = base();
    m.Attachments.Add(att("/home/player/games/Spielstand.vld", bytes(1000)));
    cases.emplace_back("single attachment", m);
  }
  {
    auto m = base();
    m.Attachments.Add(att("C:\\MAIL\\notes.txt", "first line\r\nsecond = \xFC\r\n"));
    cases.emplace_back("single text attachment", m);
  }
  {
    auto m = base();
    m.Body = {"See attached."};
    m.Attachments.Add(att("game.vld", bytes(300, 2)));
    m.Attachments.Add(att("notes.txt", "a\r\nb=c\r\n"));
    m.Attachments.Add(att("page.htm", "<p>\xE9</p>\r\n"));
    m.Attachments.Add(att("empty.gif", ""));
    cases.emplace_back("mixed", m);
  }
  {
    auto m = base();
    // 57 and 114 bytes fill their base64 lines exactly, so both parts end in an empty line that
    // must add nothing to the decoded data.
    m.Attachments.Add(att("a.vld", bytes(57)));
    m.Attachments.Add(att("b.vld", bytes(114)));
    cases.emplace_back("mixed without text", m);
  }
  {
    auto m = base();
    m.Body = {"plain text"};
    m.Attachments.Add(att("_alt.0", "<b>rich</b>\r\n"));
    m.Attachments.GetItem(0).ContentType = "text/html";
    m.Attachments.GetItem(0).Encoding = mail::aeQuotedPrintable;
    m.Attachments.Add(att("_alt.1", bytes(80)));
    cases.emplace_back("alternative", m);
  }
  {
    auto m = base();
    m.Body = {"plain text"};
    m.Attachments.Add(att("_alt.0", "<b>rich</b>\r\n"));
    m.Attachments.GetItem(0).ContentType = "text/html";
    m.Attachments.Add(att("game.vld", bytes(200)));
    // Comes after an ordinary attachment, when the group is closed, so despite its prefix it must
    // appear with its name.
    m.Attachments.Add(att("_alt.2.vld", bytes(10)));
    cases.emplace_back("mixed with group", m);
  }
  {
    auto m = base();
    m.Encoding = mail::meUU;
    m.Body = {"Two files follow."};
    m.Attachments.Add(att("C:\\GAMES\\game.vld", bytes(90)));
    // 14 bytes are no multiple of three, so the last uuencoded group is padded, and the length
    // must come back as 14 and not 15.
    m.Attachments.Add(att("small.vld", bytes(14)));
    cases.emplace_back("uuencoded", m);
  }
  std::string t = (fs::temp_directory_path() / "msenc-py-XXXXXX").string();
  const fs::path dir = mkdtemp(t.data());
  for (const auto& [name, m] : cases) {
    // The same file serves every case, as each save replaces it whole.
    const fs::path file = dir / "msg.eml";
    mail::SaveMessageToFile(file.string(), m);
    EXPECT_EQ(python(file), expected(m)) << name;
  }
  fs::remove_all(dir);
}

// The connection window sends a queued message by reading its file and writing it again: header
// lines of 121 to 255 bytes (long names, subjects and file names) must come through as written.
TEST(Writer, AQueuedMessageReadBackIsSentAsWritten) {
  const std::string event = "ICCF World Correspondence Chess Championship 2024 Semifinal Group 7 Section B Board 12, Round 3";
  // Each case has lines beyond the 120 bytes at which the line reader breaks. The first subject is
  // 95 + 28 bytes, with its field 133. In the second case the To line is 121 bytes, so just the
  // closing bracket is left over. In the third the break falls inside the run of N, after 110 of
  // 112.
  struct Case {
    std::string subject, name, address, file;
  } cases[] = {
      {event + " Final Stage, Move : 23. Nf3", "Bob Opponent", "bob@example.org", "game.vld"},
      {"Move : 1. e4", "Internationale Fernschach-Vereinigung Landesverband Nordrhein-Westfalen e.V.",
       "turnierleitung@fernschach-nrw.de", "game.vld"},
      {"Move : 1. e4", std::string(112, 'N') + " Opponent", "bob@example.org",
       "Smith-Jones_ICCF_World_Championship_2024_Semifinal_Group_7_Board_12_round_3_final.vld"},
      {event + " Move 23 Nf3 and some more words here", "Bob", "bob@example.org",
       "Smith-Jones ICCF World Championship 2024 Semifinal Group 7 Board 12 round 3 final.vld"},
  };
  std::string t = (fs::temp_directory_path() / "msenc-q-XXXXXX").string();
  const fs::path dir = mkdtemp(t.data());
  for (const Case& c : cases) {
    mail::TmsMessage m;
    m.Sender = {"Ann Player", "ann@example.org"};
    m.Recipients.AddAddress(c.address, c.name);
    m.CC.AddAddress("club@example.org", c.name);
    m.Subject = c.subject;
    m.Body = {"12. Nf3", "", "Regards"};
    m.Attachments.Add(att("/home/ann/games/" + c.file, bytes(120)));
    mail::SaveMessageToFile((dir / "q.002").string(), m);
    mail::TmsMessage loaded;
    mail::LoadMessageFromFile((dir / "q.002").string(), loaded);
    mail::SaveMessageToFile((dir / "sent.eml").string(), loaded);
    // The listing comes from the original message and not from the loaded one, so anything the
    // loader lost or split shows up here.
    EXPECT_EQ(python(dir / "sent.eml"), expected(m)) << c.subject << " / " << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
