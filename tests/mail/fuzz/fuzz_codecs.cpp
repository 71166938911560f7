// libFuzzer targets for the mail codecs and text helpers, one per decoder, chosen when the
// file is compiled (-DFUZZ_BASE64, -DFUZZ_QUOTED_PRINTABLE, -DFUZZ_ENCODED_WORD,
// -DFUZZ_UUENCODE, -DFUZZ_TEXT). Each feeds arbitrary bytes to its decoder and checks the
// contract that callers rely on; a broken contract aborts.
#include "mscoding.h"
#include "mstext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> linesOf(std::string_view s) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (;;) {
    const std::size_t lf = s.find('\n', from);
    if (lf == std::string_view::npos) break;
    lines.emplace_back(s.substr(from, lf - from));
    from = lf + 1;
  }
  lines.emplace_back(s.substr(from));
  return lines;
}

#ifdef FUZZ_BASE64
// Every kernel gives the same bytes or the same refusal; a valid line survives encoding.
void fuzz(std::string_view in) {
  using mail::detail::SimdLevel;
  std::string first;
  bool firstFailed = false;
  bool have = false;
  for (SimdLevel level : {SimdLevel::Avx2, SimdLevel::Ssse3, SimdLevel::Portable}) {
    if (mail::detail::SetBase64Simd(level) != level) continue;
    std::string out = "x";
    bool failed = false;
    try {
      mail::Base64DecodeLineTo(in, 255, out);
    } catch (const mail::EInOutError&) {
      failed = true;
      require(out == "x");
    }
    if (!failed) require(out.size() <= 256 && out.size() <= 1 + in.size() * 3 / 4);
    if (have) require(failed == firstFailed && (failed || out == first));
    first = out;
    firstFailed = failed;
    have = true;
  }
  const std::string data(in.substr(0, 57));
  require(mail::Base64DecodeLine(mail::Base64EncodeLine(data, 255), 255) == data);
}
#endif

#ifdef FUZZ_QUOTED_PRINTABLE
// Decoding any lines either works or raises the paragraph error; encoding any bytes and
// decoding them gives the text back with CR LF line ends.
void fuzz(std::string_view in) {
  std::vector<std::string> lines = linesOf(in);
  std::string out;
  try {
    mail::TQuotedPrintable(out, lines).Decode();
  } catch (const plat::Exception&) {
  }
  require(out.size() <= in.size() + 2 * lines.size());
  mail::QPDecodeText(in.substr(0, 255), 255);

  std::string data(in);
  std::vector<std::string> encoded;
  try {
    mail::TQuotedPrintable(data, encoded).Encode();
  } catch (const plat::Exception&) {
    return;  // a paragraph beyond the buffer
  }
  std::string expected;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    expected += (data[i] == '\r' || data[i] == '\n') ? std::string("\r\n") : std::string(1, data[i]);
  }
  if (expected.size() < 2 || expected.compare(expected.size() - 2, 2, "\r\n") != 0) expected += "\r\n";
  for (const auto& l : encoded) require(l.size() <= 3 * 65 + 1);
  std::string back;
  mail::TQuotedPrintable(back, encoded).Decode();
  require(back == expected);
}
#endif

#ifdef FUZZ_ENCODED_WORD
// A header value never gains a line end or a NUL, never passes 255 bytes, never raises.
void fuzz(std::string_view in) {
  const std::string r = mail::DecodeEncodedWord(in);
  require(r.size() <= 255);
  const std::string_view s = in.substr(0, 255);
  auto count = [](std::string_view t) {
    std::size_t n = 0;
    for (char c : t) n += c == '\r' || c == '\n' || c == '\0';
    return n;
  };
  require(count(r) <= count(s));
}
#endif

#ifdef FUZZ_UUENCODE
// A line decodes to at most 45 bytes or raises one of the two errors; begin lines never fail.
void fuzz(std::string_view in) {
  try {
    require(mail::UUDecodeLine(in, 255).size() <= 45);
  } catch (const plat::Exception&) {
  }
  if (mail::IsUUBeginLine(in)) require(in.size() > 8);
  require(mail::UUBeginFileName(in).size() <= in.size());
  const std::string data(in.substr(0, 45));
  require(mail::UUDecodeLine(mail::UUEncodeLine(data), 255) == data);
}
#endif

#ifdef FUZZ_TEXT
// The line splitter keeps every byte but the CR LF pairs and keeps lines within the limit;
// the header value readers never read past their input.
void fuzz(std::string_view in) {
  const std::size_t maxLen = in.empty() ? 120 : 1 + static_cast<unsigned char>(in[0]) % 130;
  std::vector<std::string> lines;
  mail::SplitText(in, lines, maxLen);
  std::size_t total = 0;
  for (const auto& l : lines) {
    require(l.size() <= maxLen);
    total += l.size();
  }
  std::size_t pairs = 0;
  for (std::size_t p = in.find("\r\n"); p != std::string_view::npos; p = in.find("\r\n", p + 2)) ++pairs;
  require(total + 2 * pairs == in.size());
  const std::size_t half = in.size() / 2;
  mail::ParamValue(in.substr(0, half), in.substr(half));
  std::string name, address;
  mail::ParseAddress(in, name, address);
  require(name.size() <= 255 && address.size() <= 255);
  mail::MainValue(in);
  mail::StripQuotes(in);
  require(mail::LeafName(in).size() <= 255);
  mail::ContentTypeOfFile(in);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // the input in a buffer of its exact size, so that a read past its end is caught
  const std::string copy(reinterpret_cast<const char*>(data), size);
  fuzz(std::string_view(copy));
  return 0;
}
