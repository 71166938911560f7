#include "mscoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using mail::detail::SimdLevel;

template <class E, class F>
std::string raisedText(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing raised)";
}

std::string bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

TEST(Bits, SizeAndBounds) {
  mail::TBits bits;
  EXPECT_EQ(bits.Size(), 65535);
  for (int i : {0, 1, 65534})
    EXPECT_EQ(raisedText<plat::Exception>([&] { bits.GetBit(i); }), "Index out of bounds");
  bits.SetSize(8);
  EXPECT_EQ(bits.Size(), 8);
  EXPECT_FALSE(bits.GetBit(7));
  bits.SetBit(7, true);
  EXPECT_TRUE(bits.GetBit(7));
  EXPECT_FALSE(bits.GetBit(6));
  bits.SetBit(7, false);
  EXPECT_FALSE(bits.GetBit(7));
  EXPECT_EQ(raisedText<plat::Exception>([&] { bits.SetBit(8, true); }), "Index out of bounds");
  EXPECT_EQ(raisedText<plat::Exception>([&] { bits.GetBit(-1); }), "Index out of bounds");
  bits.SetBit(0, true);
  bits.SetSize(4);  // new storage, every bit clear
  EXPECT_FALSE(bits.GetBit(0));
}

TEST(Base64, EncodeLine) {
  EXPECT_EQ(mail::Base64EncodeLine("A", 255), "QQ==");
  EXPECT_EQ(mail::Base64EncodeLine("AB", 255), "QUI=");
  EXPECT_EQ(mail::Base64EncodeLine("ABC", 255), "QUJD");
  EXPECT_EQ(mail::Base64EncodeLine("", 255), "");
  EXPECT_EQ(mail::Base64EncodeLine(std::string(57, '\xff'), 255), std::string(76, '/'));
  EXPECT_EQ(mail::Base64EncodeLine(bytes({0, 16, 131}), 255), "ABCD");
  EXPECT_EQ(mail::Base64EncodeLine("ABCABC", 5), "QUJDQ");
}

struct DecodeCase {
  const char* text;
  std::string result;
};

TEST(Base64, DecodeLineTable) {
  const DecodeCase cases[] = {
      {"QUJD", "ABC"},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"====", ""},
      {"", ""},
      // bits left over give no byte (no NUL is added)
      {"QQ", "A"},
      {"QUI", "AB"},
      {"Q", ""},
      {"QUJDQQ", "ABCA"},
      // the "=" at the end take no byte of the characters before them
      {"QUJD====", "ABC"},
      {"QQ=", "A"},
      // "=" inside the text gives six zero bits
      {"QQ==QUJD", std::string("A\0\0ABC", 6)},
  };
  for (const auto& c : cases) EXPECT_EQ(mail::Base64DecodeLine(c.text, 255), c.result) << c.text;
  EXPECT_EQ(mail::Base64DecodeLine(std::string(76, 'A'), 255), std::string(57, '\0'));
  EXPECT_EQ(mail::Base64DecodeLine("QUJD", 2), "AB");
}

TEST(Base64, DecodeCharAndErrors) {
  EXPECT_EQ(mail::Base64DecodeChar('A'), 0);
  EXPECT_EQ(mail::Base64DecodeChar('/'), 63);
  EXPECT_EQ(mail::Base64DecodeChar('='), 0);
  for (const char* bad : {"QU D", "QUJD\r", "-_", "QUJ\x80", "\t"})
    EXPECT_EQ(raisedText<mail::EInOutError>([&] { mail::Base64DecodeLine(bad, 255); }), "Invalid Character")
        << bad;
}

// Every kernel (AVX2, SSSE3, portable) gives the same bytes and refuses the same characters
// at every position of a line, also behind a long run of valid blocks.
TEST(Base64, KernelsAgreeOnEveryByteAtEveryPosition) {
  const SimdLevel best = mail::detail::Base64Simd();
  std::mt19937 rng(20261227);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::string> lines;
  for (std::size_t len : {76u, 100u, 31u, 64u}) {
    std::string base;
    for (std::size_t i = 0; i < len; ++i) base += alphabet[rng() % 64];
    lines.push_back(base);
    for (std::size_t pos = 0; pos < len; pos += 3)
      for (int code = 0; code < 256; code += 5) {
        std::string l = base;
        l[pos] = static_cast<char>(code);
        lines.push_back(l);
      }
  }
  auto decodeAll = [&](SimdLevel level) {
    mail::detail::SetBase64Simd(level);
    std::vector<std::string> results;
    for (const auto& l : lines) {
      std::string out = "prefix";
      try {
        mail::Base64DecodeLineTo(l, 255, out);
      } catch (const mail::EInOutError&) {
        EXPECT_EQ(out, "prefix");  // a failed line leaves the output as it was
        out = "(invalid)";
      }
      results.push_back(out);
    }
    return results;
  };
  const auto portable = decodeAll(SimdLevel::Portable);
  EXPECT_EQ(portable[0].size(), 6u + 57u);
  for (SimdLevel level : {SimdLevel::Ssse3, SimdLevel::Avx2}) {
    if (mail::detail::SetBase64Simd(level) != level) continue;  // not on this processor
    EXPECT_EQ(decodeAll(level), portable) << static_cast<int>(level);
  }
  mail::detail::SetBase64Simd(best);
}

TEST(EncodedWords, DecodeTable) {
  const DecodeCase cases[] = {
      {"Re: =?iso-8859-1?Q?=E9t=E9?= x", "Re: \xe9t\xe9 x"},
      {"=?us-ascii?Q?a_b?=", "a b"},
      {"a_b", "a_b"},
      // "_" is a blank only inside Q text; "=5F" is an underscore there
      {"file_1 =?us-ascii?B?QUJD?=", "file_1 ABC"},
      {"=?utf-8?Q?J=C3=B6rg?= <joerg_x@example.com>", "J\xc3\xb6rg <joerg_x@example.com>"},
      {"=?us-ascii?q?a=5Fb?=", "a_b"},
      {"=?us-ascii?b?QUJD?=", "ABC"},
      // only the first word is decoded
      {"=?x?B?QQ==?= =?x?B?QUI=?=", "A =?x?B?QUI=?="},
      // another letter: the text as it stands
      {"=?x?X?ab_c?=", "ab_c"},
      {"=?x?Q?" "?=", ""},
      // malformed or incomplete words are kept as they stand
      {"=?us-ascii?B?QU D?=", "=?us-ascii?B?QU D?="},
      {"=?us-ascii?B?QUJD", "=?us-ascii?B?QUJD"},
      {"=?us-ascii", "=?us-ascii"},
      {"=?us-ascii?B", "=?us-ascii?B"},
      {"=?us-ascii?BQUJD?=", "=?us-ascii?BQUJD?="},
      {"=?", "=?"},
      // decoded text never breaks the header line
      {"a =?x?B?QQ0KQmNjOiB4?= b", "a A  Bcc: x b"},
      {"=?x?B?AEE=?=", " A"},
      {"=?x?Q?a=0Db?=", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(mail::DecodeEncodedWord(c.text), c.result) << c.text;
  EXPECT_EQ(mail::DecodeEncodedWord(std::string(300, 'x')), std::string(255, 'x'));
}

TEST(EncodedWords, QPDecodeText) {
  EXPECT_EQ(mail::QPDecodeText("=E9t=E9", 255), "\xe9t\xe9");
  EXPECT_EQ(mail::QPDecodeText("ab=0D=0Acd", 255), "ab");
  EXPECT_EQ(mail::QPDecodeText("abcdef", 3), "abc");
  EXPECT_EQ(mail::QPDecodeText("abc=", 255), "abc");
  EXPECT_EQ(mail::QPDecodeText("=", 255), "=");  // nothing decoded: the text itself
  EXPECT_EQ(mail::QPDecodeText("", 255), "");
}

Lines encode(const std::string& data) {
  std::string stream = data;
  Lines lines;
  mail::TQuotedPrintable(stream, lines).Encode();
  EXPECT_EQ(stream, data);
  return lines;
}

std::string decode(const Lines& lines, std::string stream = {}) {
  Lines l = lines;
  mail::TQuotedPrintable(stream, l).Decode();
  EXPECT_EQ(l, lines);
  return stream;
}

struct EncodeCase {
  const char* name;
  std::string data;
  Lines lines;
};

class QuotedPrintableEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(QuotedPrintableEncode, GivesTheLines) { EXPECT_EQ(encode(GetParam().data), GetParam().lines); }

const std::string letters100 = std::string(100, 'q');

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedPrintableEncode,
    ::testing::Values(
        EncodeCase{"EscapesEquals", "x=1\r\n", {"x=3D1"}},
        EncodeCase{"HundredLettersNoBlank", letters100, {std::string(65, 'q') + "=", std::string(35, 'q')}},
        EncodeCase{"Blank66thBeginsNextLine", std::string(65, 'a') + " b",
                   {std::string(65, 'a') + "=", " b"}},
        EncodeCase{"CutAtLastBlank", std::string(30, 'a') + " " + std::string(30, 'b') + " " + std::string(30, 'c'),
                   {std::string(30, 'a') + " " + std::string(30, 'b') + "=", " " + std::string(30, 'c')}},
        EncodeCase{"Exactly65GivesASoftBreakAndAnEmptyLine", std::string(65, 'z'), {std::string(65, 'z') + "=", ""}},
        EncodeCase{"EmptyStream", "", {""}},
        EncodeCase{"EndsWithCrLf", "a\r\nb\r\n", {"a", "b"}},
        // a lone CR or LF is one line end each, also as the last byte
        EncodeCase{"LastLoneCr", "a\r", {"a"}},
        EncodeCase{"LastLoneLf", "a\nb\n", {"a", "b"}},
        EncodeCase{"EmptyLinesOfLfText", "a\n\nb", {"a", "", "b"}},
        EncodeCase{"LfCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
        EncodeCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
        EncodeCase{"OnlyLineEnds", "\r\n\n", {"", ""}},
        EncodeCase{"ControlsAndHighBytes", "\t\x7f\xe9=\x01 ", {"=09\x7f=E9=3D=01 "}},
        // escapes count as one character of the 65
        EncodeCase{"EscapedLineGrows", std::string(70, '\xe9'),
                   {[] {
                      std::string s;
                      for (int i = 0; i < 65; ++i) s += "=E9";
                      return s + "=";
                    }(),
                    "=E9=E9=E9=E9=E9"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuotedPrintable, ParagraphLimitOnEncode) {
  EXPECT_EQ(encode(std::string(24575, 'a')).size(), 24575u / 65 + 1);
  std::string big = "first\r\n" + std::string(24576, 'a');
  Lines lines;
  EXPECT_EQ(raisedText<plat::Exception>([&] { mail::TQuotedPrintable(big, lines).Encode(); }),
            "Paragraph is too large");
  EXPECT_EQ(lines, Lines{"first"});  // what came before stays
}

TEST(QuotedPrintable, DecodeTable) {
  const std::pair<Lines, std::string> cases[] = {
      {{"ab=", "cd"}, "abcd\r\n"},
      {{"x=3D1", ""}, "x=1\r\n\r\n"},
      {{"a=ZZb"}, "a=ZZb\r\n"},
      {{"end="}, "end"},
      {{}, ""},
      // the soft break is the raw last character: an escaped "=" at the end stays
      {{"=====3D", "next"}, "=====\r\nnext\r\n"},
      {{"=3D=3D"}, "==\r\n"},
      {{"=3d=e9"}, "=\xe9\r\n"},
      // a "=" before one last character takes it as one hexadecimal digit
      {{"a=A"}, "a\n\r\n"},
      {{"a=G"}, "a=G\r\n"},
      {{"a=F="}, "a=F"},
      {{"="}, ""},
      {{"=", "x"}, "x\r\n"},
      // a line ending with the byte 26 itself gets no line end; an escaped one is data
      {{"a\x1a", "b"}, "a\x1a" "b\r\n"},
      {{"a=1A"}, "a\x1a\r\n"},
  };
  for (const auto& [lines, data] : cases) EXPECT_EQ(decode(lines), data) << (lines.empty() ? "" : lines[0]);
  EXPECT_EQ(decode({"b"}, "a"), "ab\r\n");  // appended behind what the stream holds
}

TEST(QuotedPrintable, ParagraphLimitOnDecode) {
  // 24573 bytes and CR LF: 24575, too large; one byte fewer passes
  const Lines ok{std::string(24572, 'a')};
  EXPECT_EQ(decode(ok).size(), 24574u);
  Lines soft(3, std::string(8000, 'b') + "=");
  soft.push_back(std::string(571, 'b'));
  EXPECT_EQ(decode(soft).size(), 24573u);

  std::string stream;
  Lines tooLarge{"first", std::string(10000, 'c') + "=", std::string(14573, 'c')};
  EXPECT_EQ(raisedText<plat::Exception>([&] { mail::TQuotedPrintable(stream, tooLarge).Decode(); }),
            "Paragraph is too large");
  EXPECT_EQ(stream, "first\r\n");
}

TEST(QuotedPrintable, RoundTripKeepsCrLfText) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string data;
    const int n = static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
      const unsigned r = rng() % 20;
      if (r == 0)
        data += "\r\n";
      else if (r == 1)
        data += ' ';
      else
        data += static_cast<char>(rng() % 256 == 0 ? '=' : rng() % 256);
    }
    // bare CR and LF bytes are line ends: keep them out of the text itself
    std::string text;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
        text += "\r\n";
        ++i;
      } else if (data[i] != '\r' && data[i] != '\n') {
        text += data[i];
      }
    }
    const std::string expected = text.size() >= 2 && text.ends_with("\r\n") ? text : text + "\r\n";
    EXPECT_EQ(decode(encode(text)), expected);
  }
}

TEST(Uuencode, EncodeLine) {
  EXPECT_EQ(mail::UUEncodeLine(std::string(45, '\0')), "M" + std::string(60, '`'));
  EXPECT_EQ(mail::UUEncodeLine("Cat"), "#0V%T`");
  EXPECT_EQ(mail::UUEncodeLine("Ca"), "\"0V$");
  EXPECT_EQ(mail::UUEncodeLine(""), "``");
  EXPECT_EQ(mail::UUEncodeLine(std::string(50, 'x')).size(), 61u);
}

TEST(Uuencode, DecodeLine) {
  EXPECT_EQ(mail::UUDecodeLine("#0V%T`", 255), "Cat");
  EXPECT_EQ(mail::UUDecodeLine("#0V%T", 255), "Cat");  // trailing graves lost in transit
  EXPECT_EQ(mail::UUDecodeLine("#0V%T   ", 255), "Cat");
  EXPECT_EQ(mail::UUDecodeLine("#0V", 255), std::string("C`\0", 3));
  EXPECT_EQ(mail::UUDecodeLine("", 255), "");
  EXPECT_EQ(mail::UUDecodeLine("`", 255), "");
  EXPECT_EQ(mail::UUDecodeLine("#0V%T`", 2), "Ca");
  const std::string full = mail::UUEncodeLine(std::string(45, 'k'));
  EXPECT_EQ(mail::UUDecodeLine(full, 255), std::string(45, 'k'));
  EXPECT_EQ(mail::UUDecodeLine(full + "junk that is not read", 255), std::string(45, 'k'));
  // a count above 45 gives at most the 45 bytes a line can hold
  EXPECT_EQ(mail::UUDecodeLine("_" + full.substr(1), 255), std::string(45, 'k'));
  for (std::size_t n = 0; n <= 45; ++n) {
    std::string data;
    for (std::size_t i = 0; i < n; ++i) data += static_cast<char>(i * 37 + 11);
    EXPECT_EQ(mail::UUDecodeLine(mail::UUEncodeLine(data), 255), data) << n;
  }
}

TEST(Uuencode, DecodeErrors) {
  EXPECT_EQ(mail::UUDecodeChar('`'), 0);
  EXPECT_EQ(mail::UUDecodeChar(' '), 0);
  EXPECT_EQ(mail::UUDecodeChar('!'), 1);
  EXPECT_EQ(mail::UUDecodeChar('_'), 63);
  for (const char* bad : {"#0v%T", "#0V%T\r", "\x7f"})
    EXPECT_EQ(raisedText<mail::EInOutError>([&] { mail::UUDecodeLine(bad, 255); }), "Invalid Character") << bad;
  // 61 groups fill bits 0..365; only a set bit beyond the 361st raises
  const std::string head = "L" + std::string(60, '`');
  EXPECT_EQ(mail::UUDecodeLine(head + " ", 255), std::string(44, '\0'));
  EXPECT_EQ(mail::UUDecodeLine(head + "@", 255), std::string(44, '\0'));  // 32: bit 360 only
  EXPECT_EQ(raisedText<plat::Exception>([&] { mail::UUDecodeLine(head + "0", 255); }), "Index out of bounds");
  EXPECT_EQ(raisedText<plat::Exception>([&] { mail::UUDecodeLine(head + "`!", 255); }), "Index out of bounds");
}

TEST(Uuencode, BeginLines) {
  const std::pair<const char*, bool> lines[] = {
      {"begin 644 game.pgn", true}, {"BEGIN 600 x", true},  {"begin 64 x", false},
      {"beginning", false},          {"begin 600", true},    {"begin 60", false},
      {"BeGiN   755 a", true},       {"begin $1F x", true},  {"begin -12 x", true},
      {"begin abc x", false},        {"xbegin 600 x", false}, {"", false},
  };
  for (const auto& [line, isBegin] : lines) EXPECT_EQ(mail::IsUUBeginLine(line), isBegin) << line;

  const std::pair<const char*, const char*> names[] = {
      {"begin 600 game.pgn", "game.pgn"},
      {"begin 600 \"my game.pgn\" trailing", "my game.pgn"},
      {"begin 600 \"unclosed", ""},
      {"begin 600 a b", "a b"},  // the rest of the line, blanks included
      {"begin 644 Partie gegen M\xFCller.vld", "Partie gegen M\xFCller.vld"},
      {"begin 600 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xE5\xAF\xB9\xE5\xB1\x80.vld",
       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xE5\xAF\xB9\xE5\xB1\x80.vld"},
      {"begin 600 my \"best\" game.vld", "my \"best\" game.vld"},
      {"begin 600 ", ""},
      {"begin 600", ""},
      {"begin 600 ../../x", "../../x"},
  };
  for (const auto& [line, name] : names) EXPECT_EQ(mail::UUBeginFileName(line), name) << line;
}

// --- differential tests against Python's binascii, quopri and email.header ---
//
// Seeded random data goes through our codecs and through Debian's Python both ways. The
// intended differences, each held out of the random data and checked on its own above or
// applied to the expectation here:
//  - base64: leftover bits of an unpadded line decode without an error (Python: "Incorrect
//    padding"); "=" inside a line gives zero bits.
//  - quoted-printable: our short lines follow the cut at 65 characters and the paragraph
//    rules; trailing blanks are not encoded (Python strips them when decoding, so the data
//    here has none before a line end); every decoded hard line ends with CR LF, the last one
//    too; "=X" before the end of a line reads X as one hexadecimal digit.
//  - uuencode: our short lines carry one group more than Python writes (n*4/3+1); Python
//    reads them all the same.
//  - encoded words: only the first word is decoded; CR, LF and NUL of a B word become
//    blanks; a Q word ends at its first CR or LF (and NUL becomes a blank); text around the
//    word is kept, "_" included.

std::string toHex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    r += digits[c >> 4];
    r += digits[c & 15];
  }
  return r;
}

std::string fromHex(std::string_view h) {
  std::string r;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) r += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return r;
}

// Batches requests to tests/mail/codec_reference.py and gives the answers in order.
class PythonReference {
 public:
  std::size_t ask(const char* op, std::string_view data) {
    requests_ += std::string(op) + " " + toHex(data) + "\n";
    return count_++;
  }

  // Runs the batch; false (with a test failure) when Python could not answer.
  bool run() {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(::getpid());
    const auto in = dir / ("codec_requests_" + tag), out = dir / ("codec_answers_" + tag);
    std::ofstream(in, std::ios::binary) << requests_;
    const std::string cmd = "/usr/bin/python3 " VELDAN_SOURCE_DIR "/tests/mail/codec_reference.py < " +
                            in.string() + " > " + out.string();
    const int rc = std::system(cmd.c_str());
    std::ifstream answers(out, std::ios::binary);
    std::string line;
    while (std::getline(answers, line)) answers_.push_back(line);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    EXPECT_EQ(rc, 0) << cmd;
    EXPECT_EQ(answers_.size(), count_);
    return rc == 0 && answers_.size() == count_;
  }

  // The answer's bytes; "ERR ..." stays as it is.
  std::string answer(std::size_t i) const {
    const std::string& a = answers_.at(i);
    return a.rfind("ERR", 0) == 0 ? a : fromHex(a);
  }

 private:
  std::string requests_;
  std::size_t count_ = 0;
  std::vector<std::string> answers_;
};

std::string randomBytes(std::mt19937& rng, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(rng() & 255);
  return s;
}

TEST(CodecsAgainstPython, Base64BothWays) {
  std::mt19937 rng(101);
  PythonReference py;
  std::vector<std::string> data;
  std::vector<std::size_t> enc, dec;
  for (int i = 0; i < 400; ++i) {
    data.push_back(randomBytes(rng, rng() % 58));
    enc.push_back(py.ask("b64enc", data.back()));
    dec.push_back(py.ask("b64dec", mail::Base64EncodeLine(data.back(), 255)));
  }
  ASSERT_TRUE(py.run());
  for (std::size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(mail::Base64EncodeLine(data[i], 255), py.answer(enc[i])) << toHex(data[i]);
    EXPECT_EQ(mail::Base64DecodeLine(py.answer(enc[i]), 255), data[i]) << toHex(data[i]);
    EXPECT_EQ(py.answer(dec[i]), data[i]) << toHex(data[i]);
  }
}

// Lines whose "=" padding does not match their length: Python keeps the bytes of the
// characters before the "=", and so do we, in a line and in a B encoded word. The bytes in
// the table are what Python answers today.
TEST(CodecsAgainstPython, Base64PaddingThatDoesNotMatchTheLength) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"QUJD=", "ABC"},        {"QUJD==", "ABC"},     {"QUJD===", "ABC"},  {"QUJD====", "ABC"},
      {"QUI==", "AB"},         {"QUI===", "AB"},      {"QQ===", "A"},      {"QQ====", "A"},
      {"QUJDQUI==", "ABCAB"},  {"QUJDQQ===", "ABCA"}, {"QQ==", "A"},       {"QUI=", "AB"},
      {"0J/QsNGA0YLQuNGP=", "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F"},
  };
  PythonReference py;
  std::vector<std::size_t> line, word;
  for (const auto& c : cases) {
    line.push_back(py.ask("b64dec", c.text));
    word.push_back(py.ask("hdrdec", std::string("Re: =?x?B?") + c.text + "?= x"));
  }
  ASSERT_TRUE(py.run());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string want = cases[i].bytes;
    EXPECT_EQ(py.answer(line[i]), want) << cases[i].text;
    EXPECT_EQ(py.answer(word[i]), "Re: " + want + " x") << cases[i].text;
    EXPECT_EQ(mail::Base64DecodeLine(cases[i].text, 255), want) << cases[i].text;
    std::string out = "before ";
    mail::Base64DecodeLineTo(cases[i].text, 255, out);
    EXPECT_EQ(out, "before " + want) << cases[i].text;
    EXPECT_EQ(mail::DecodeEncodedWord(std::string("Re: =?x?B?") + cases[i].text + "?= x"), "Re: " + want + " x")
        << cases[i].text;
  }
}

// Text lines of bytes of any value but CR and LF, joined by LF, never a blank before a line
// end.
std::string randomText(std::mt19937& rng) {
  std::string s;
  const std::size_t lines = rng() % 6;
  for (std::size_t l = 0; l < lines; ++l) {
    std::string line;
    const std::size_t n = rng() % 150;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned r = rng() % 8;
      char c = r == 0 ? ' ' : r == 1 ? '=' : r < 5 ? static_cast<char>('a' + rng() % 26) : static_cast<char>(rng() & 255);
      if (c == '\r' || c == '\n') c = 'x';
      line += c;
    }
    while (!line.empty() && line.back() == ' ') line.back() = 'y';
    s += line;
    if (l + 1 < lines || rng() % 2) s += '\n';
  }
  return s;
}

Lines splitAtLf(const std::string& s) {
  Lines lines;
  std::size_t from = 0;
  for (;;) {
    const std::size_t lf = s.find('\n', from);
    if (lf == std::string::npos) break;
    lines.push_back(s.substr(from, lf - from));
    from = lf + 1;
  }
  if (from < s.size()) lines.push_back(s.substr(from));
  return lines;
}

// The text as our decoder gives it back: each line with CR LF (the empty text is one line).
std::string asCrLfLines(const std::string& text) {
  std::string r;
  const Lines lines = splitAtLf(text);
  for (const auto& l : lines) r += l + "\r\n";
  return lines.empty() ? "\r\n" : r;
}

TEST(CodecsAgainstPython, QuotedPrintableBothWays) {
  std::mt19937 rng(202);
  PythonReference py;
  std::vector<std::string> texts;
  std::vector<std::size_t> enc, dec;
  for (int i = 0; i < 300; ++i) {
    texts.push_back(randomText(rng));
    enc.push_back(py.ask("qpenc", texts.back()));
    std::string ours;
    for (const auto& l : encode(texts.back())) ours += l + "\n";
    dec.push_back(py.ask("qpdec", ours));
  }
  ASSERT_TRUE(py.run());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    // Python writes no line at all for the empty text
    EXPECT_EQ(decode(splitAtLf(py.answer(enc[i]))), t.empty() ? "" : asCrLfLines(t)) << toHex(t);
    // Python ends every line it read with LF, also the one empty line of the empty text
    std::string expected = t.empty() ? "\n" : t.back() == '\n' ? t : t + "\n";
    EXPECT_EQ(py.answer(dec[i]), expected) << toHex(t);
  }
}

TEST(CodecsAgainstPython, UuencodeBothWays) {
  std::mt19937 rng(303);
  PythonReference py;
  std::vector<std::string> data;
  std::vector<std::size_t> enc, dec;
  for (int i = 0; i < 300; ++i) {
    data.push_back(randomBytes(rng, i < 46 ? static_cast<std::size_t>(i) : rng() % 46));
    enc.push_back(py.ask("uuenc", data.back()));
    dec.push_back(py.ask("uudec", mail::UUEncodeLine(data.back())));
  }
  ASSERT_TRUE(py.run());
  for (std::size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(mail::UUDecodeLine(py.answer(enc[i]), 255), data[i]) << toHex(data[i]);
    EXPECT_EQ(py.answer(dec[i]), data[i]) << toHex(data[i]);
  }
}

TEST(CodecsAgainstPython, EncodedWordsOfPythonsEncoder) {
  std::mt19937 rng(404);
  const std::string around = "abcdefghijklmnopqrstuvwxyz ABCXYZ_0123456789.,:;<>@-'\"()";
  auto randomAround = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += around[rng() % around.size()];
    return s;
  };
  struct Case {
    std::string prefix, payload, suffix;
    bool q;
    std::size_t word;
  };
  PythonReference py;
  std::vector<Case> cases;
  for (int i = 0; i < 400; ++i) {
    Case c;
    // (Python drops a text around the word that is only blanks)
    c.prefix = i % 3 ? "p" + randomAround(rng() % 20) + " " : "";
    c.suffix = i % 4 ? " " + randomAround(rng() % 20) + "s" : "";
    c.payload = randomBytes(rng, 1 + rng() % 40);
    if (i % 2) {
      // mostly text, some of it the characters that Q text escapes
      for (char& ch : c.payload)
        if (rng() % 3) ch = around[rng() % around.size()];
    }
    c.q = i % 2 == 1;
    c.word = py.ask(c.q ? "wordq" : "wordb", c.payload);
    cases.push_back(c);
  }
  ASSERT_TRUE(py.run());

  PythonReference back;
  std::vector<std::size_t> dec;
  for (const auto& c : cases) dec.push_back(back.ask("hdrdec", c.prefix + py.answer(c.word) + c.suffix));
  ASSERT_TRUE(back.run());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string header = c.prefix + py.answer(c.word) + c.suffix;
    ASSERT_LT(header.size(), 256u);
    ASSERT_EQ(back.answer(dec[i]), c.prefix + c.payload + c.suffix) << header;
    std::string payload = c.payload;
    if (c.q) payload = payload.substr(0, payload.find_first_of("\r\n"));
    for (char& ch : payload)
      if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
    EXPECT_EQ(mail::DecodeEncodedWord(header), c.prefix + payload + c.suffix) << header;
  }
}

}  // namespace
