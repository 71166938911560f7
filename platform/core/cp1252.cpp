/*
 * Converts text between Windows-1252 bytes and UTF-8 by way of single Unicode code points. One
 * table serves both directions, indexed by byte on the way to UTF-8 and searched by value on the
 * way back. A single decoding helper feeds both the converter and the validity test, so they agree
 * on what counts as a whole sequence. No state is kept between calls.
 */
#include "cp1252.h"

#include <cstdint>

namespace plat {
namespace {

// Unicode code points of the bytes 0x80..0x9F; the undefined ones keep their C1 value.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Answers -1 when no byte stands for c. A C1 control is found only where its slot keeps it: 0x81
// gives 0x81, but 0x80 gives -1, as that slot holds 0x20AC.
int toCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

}  // namespace

std::string cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    char32_t c = b;
    if (b >= 0x80 && b < 0xA0) c = kHigh[b - 0x80];
    appendUtf8(out, c);
  }
  return out;
}

namespace {
// The length of the UTF-8 sequence at s[i], its character in `c`; 0 when no whole sequence
// stands there.
std::size_t sequenceAt(std::string_view s, std::size_t i, char32_t& c) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  if (b < 0x80) { len = 1; c = b; }
  else if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; }
  else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; }
  else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; }
  // Testing the length first keeps the loop's reads inside s. A stray continuation byte matches no
  // lead pattern, so len is still 0.
  if (len == 0 || i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    // Six bits per continuation byte: E2 82 AC runs 0x2, 0x82, 0x20AC.
    c = (c << 6) | (cb & 0x3F);
  }
  return len;
}
}  // namespace

std::string utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = 0;
    const std::size_t len = sequenceAt(s, i, c);
    if (len == 0) {  // not UTF-8: take the byte as it is
      out += s[i];
      // Advancing by one lets the following byte start its own sequence: E9 20 yields E9, then the
      // blank.
      ++i;
      continue;
    }
    const int v = toCp1252(c);
    out += v < 0 ? '?' : static_cast<char>(v);
    i += len;
  }
  return out;
}

// Empty and pure ASCII text also pass.
bool isUtf8(std::string_view s) {
  char32_t c = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = sequenceAt(s, i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace plat
