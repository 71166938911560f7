#include "mscoding.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MAIL_X86_SIMD 1
#endif

namespace mail {

namespace {

constexpr std::size_t ShortLen = 255;
constexpr std::size_t ParagraphLimit = 24576;

constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void invalidCharacter() { throw EInOutError("Invalid Character"); }
[[noreturn]] void indexOutOfBounds() { throw plat::Exception("Index out of bounds"); }
[[noreturn]] void paragraphTooLarge() { throw plat::Exception("Paragraph is too large"); }

// 0..63 for the alphabet, 64 for "=" (six zero bits), 255 for every other byte.
constexpr std::array<std::uint8_t, 256> makeBase64Table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 255;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(Base64Alphabet[i])] = static_cast<std::uint8_t>(i);
  t['='] = 64;
  return t;
}
constexpr std::array<std::uint8_t, 256> Base64Table = makeBase64Table();

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const char* const HexDigits = "0123456789ABCDEF";

// --- base64 decoding kernels ---
//
// Each kernel decodes whole groups of four characters of `in` that hold only alphabet
// characters ("=" and anything else stop it) and returns how many characters it took (a
// multiple of four); the bytes go to `out`, which has room for 32 more bytes than they need. The scalar loop behind them takes the
// rest, so every kernel gives the same bytes and the same errors.

std::size_t decodeQuadsPortable(const unsigned char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint32_t a = Base64Table[in[i]], b = Base64Table[in[i + 1]], c = Base64Table[in[i + 2]],
                        d = Base64Table[in[i + 3]];
    if ((a | b | c | d) & 0xC0) break;
    const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    out[0] = static_cast<unsigned char>(v >> 16);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v);
    out += 3;
  }
  return i;
}

#ifdef MAIL_X86_SIMD

// Vector form of the table: the low and high nibble of each character select bit classes
// whose overlap marks a character outside the alphabet, and a third look-up gives the offset
// that turns a valid character into its value. The values are then packed four six-bit
// groups to three bytes with two multiply-adds and a shuffle.

__attribute__((target("ssse3"))) inline bool translate128(__m128i& v) {
  const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                      0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                      0x10, 0x10, 0x10, 0x10);
  const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i mask2F = _mm_set1_epi8(0x2F);
  const __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(v, 4), mask2F);
  const __m128i loNibbles = _mm_and_si128(v, mask2F);
  const __m128i lo = _mm_shuffle_epi8(lutLo, loNibbles);
  const __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
  if (_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128())) != 0) return false;
  const __m128i eq2F = _mm_cmpeq_epi8(v, mask2F);
  const __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(eq2F, hiNibbles));
  v = _mm_add_epi8(v, roll);
  return true;
}

// Decodes 16 characters to 12 bytes (16 written); false when one is not plain alphabet.
__attribute__((target("ssse3"))) inline bool block16(const unsigned char* in, unsigned char* out) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  if (!translate128(v)) return false;
  const __m128i ab = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
  const __m128i abcd = _mm_madd_epi16(ab, _mm_set1_epi32(0x00011000));
  const __m128i packed =
      _mm_shuffle_epi8(abcd, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
  return true;
}

// A line whose length is a multiple of four ends with one more block that overlaps the one
// before it: it starts on a group of four and so gives the same bytes again for the overlap.
// (Only when every block so far was plain: a bad character stops the line where it stands.)
__attribute__((target("ssse3"))) std::size_t decodeBlocksSsse3(const unsigned char* in, std::size_t n,
                                                              unsigned char* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (!block16(in + i, out + i / 4 * 3)) break;
  if (i + 16 > n && i < n && n >= 16 && n % 4 == 0 && block16(in + n - 16, out + (n - 16) / 4 * 3)) return n;
  return i + decodeQuadsPortable(in + i, n - i, out + i / 4 * 3);
}

// Decodes 32 characters to 24 bytes (32 written); false when one is not plain alphabet.
__attribute__((target("avx2"))) inline bool block32(const unsigned char* in, unsigned char* out) {
  const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                           -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                        10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask2F);
  const __m256i loNibbles = _mm256_and_si256(v, mask2F);
  const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
  const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
  if (!_mm256_testz_si256(lo, hi)) return false;
  const __m256i eq2F = _mm256_cmpeq_epi8(v, mask2F);
  v = _mm256_add_epi8(v, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles)));
  const __m256i ab = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
  const __m256i abcd = _mm256_madd_epi16(ab, _mm256_set1_epi32(0x00011000));
  const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(abcd, pack), gather);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
  return true;
}

__attribute__((target("avx2"))) std::size_t decodeBlocksAvx2(const unsigned char* in, std::size_t n,
                                                             unsigned char* out) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    if (!block32(in + i, out + i / 4 * 3)) break;
  if (i + 32 > n && i < n && n >= 32 && n % 4 == 0 && block32(in + n - 32, out + (n - 32) / 4 * 3)) return n;
  return i + decodeBlocksSsse3(in + i, n - i, out + i / 4 * 3);
}

#endif  // MAIL_X86_SIMD

using Kernel = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*);

Kernel kernelFor(detail::SimdLevel level) {
#ifdef MAIL_X86_SIMD
  switch (level) {
    case detail::SimdLevel::Avx2: return decodeBlocksAvx2;
    case detail::SimdLevel::Ssse3: return decodeBlocksSsse3;
    case detail::SimdLevel::Portable: break;
  }
#else
  (void)level;
#endif
  return decodeQuadsPortable;
}

detail::SimdLevel bestLevel() {
#ifdef MAIL_X86_SIMD
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return detail::SimdLevel::Avx2;
  if (__builtin_cpu_supports("ssse3")) return detail::SimdLevel::Ssse3;
#endif
  return detail::SimdLevel::Portable;
}

detail::SimdLevel& currentLevel() {
  static detail::SimdLevel level = bestLevel();
  return level;
}

Kernel& currentKernel() {
  static Kernel kernel = kernelFor(currentLevel());
  return kernel;
}

}  // namespace

// --- TBits ---

void TBits::SetSize(std::uint16_t N) {
  data_ = std::make_unique<char[]>(N);  // value-initialised: every bit clear
  size_ = N;
}

void TBits::check(int Index) const {
  if (!data_ || Index < 0 || Index >= static_cast<int>(size_)) indexOutOfBounds();
}

void TBits::SetBit(int Index, bool Value) {
  check(Index);
  data_[static_cast<std::size_t>(Index)] = Value ? '1' : '0';
}

bool TBits::GetBit(int Index) const {
  check(Index);
  return data_[static_cast<std::size_t>(Index)] == '1';
}

// --- base64 ---

namespace detail {

SimdLevel Base64Simd() { return currentLevel(); }

SimdLevel SetBase64Simd(SimdLevel level) {
  if (level > bestLevel()) level = bestLevel();
  currentLevel() = level;
  currentKernel() = kernelFor(level);
  return level;
}

}  // namespace detail

std::string Base64EncodeLine(std::string_view Data, std::size_t MaxLen) {
  std::string r;
  r.reserve((Data.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(Data.data());
  std::size_t n = Data.size(), i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2];
    r += Base64Alphabet[v >> 18];
    r += Base64Alphabet[(v >> 12) & 63];
    r += Base64Alphabet[(v >> 6) & 63];
    r += Base64Alphabet[v & 63];
  }
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t{p[i]} << 16;
    r += Base64Alphabet[v >> 18];
    r += Base64Alphabet[(v >> 12) & 63];
    r += "==";
  } else if (n - i == 2) {
    const std::uint32_t v = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8;
    r += Base64Alphabet[v >> 18];
    r += Base64Alphabet[(v >> 12) & 63];
    r += Base64Alphabet[(v >> 6) & 63];
    r += '=';
  }
  if (r.size() > MaxLen) r.resize(MaxLen);
  return r;
}

int Base64DecodeChar(char C) {
  const std::uint8_t v = Base64Table[static_cast<unsigned char>(C)];
  if (v == 255) invalidCharacter();
  return v & 63;
}

void Base64DecodeLineTo(std::string_view Text, std::size_t MaxLen, std::string& Out) {
  // The "=" at the end pad the last quantum: the bytes are those of the characters before them,
  // however many "=" there are ("QUJD=" gives "ABC", "QQ===" gives "A").
  std::size_t n = Text.size();
  while (n > 0 && Text[n - 1] == '=') --n;
  if (n == 0) return;
  const std::size_t start = Out.size();
  Out.resize(start + n / 4 * 3 + 3 + 32);
  auto* out = reinterpret_cast<unsigned char*>(Out.data() + start);
  const auto* in = reinterpret_cast<const unsigned char*>(Text.data());

  // the kernel takes whole blocks of plain alphabet characters
  const std::size_t taken = currentKernel()(in, n, out);
  unsigned char* o = out + taken / 4 * 3;

  // the rest, character by character: six bits each ("=" inside the line gives six zero bits),
  // a byte whenever eight have gathered; bits left over at the end give no byte
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = taken; i < n; ++i) {
    const std::uint8_t v = Base64Table[in[i]];
    if (v == 255) {
      Out.resize(start);
      invalidCharacter();
    }
    acc = (acc << 6) | (v & 63);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<unsigned char>(acc >> bits);
    }
  }
  const std::size_t len = static_cast<std::size_t>(o - out);
  Out.resize(start + std::min(len, MaxLen));
}

std::string Base64DecodeLine(std::string_view Text, std::size_t MaxLen) {
  std::string r;
  Base64DecodeLineTo(Text, MaxLen, r);
  return r;
}

// --- quoted-printable ---

void TQuotedPrintable::SplitParagraph(std::string_view Text, std::size_t PieceLen,
                                      std::vector<std::string>& Lines) {
  if (PieceLen == 0) PieceLen = 1;
  auto emit = [&Lines](std::string_view piece, bool soft) {
    std::string line;
    line.reserve(piece.size() + 8);
    for (char c : piece) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 32 || u == '=' || u >= 128) {
        line += '=';
        line += HexDigits[u >> 4];
        line += HexDigits[u & 15];
      } else {
        line += c;
      }
    }
    if (soft) line += '=';
    Lines.push_back(std::move(line));
  };
  while (Text.size() >= PieceLen) {
    std::size_t cut = PieceLen;
    for (std::size_t i = std::min(PieceLen, Text.size() - 1); i >= 1; --i) {
      if (Text[i] == ' ') {
        cut = i;
        break;
      }
    }
    emit(Text.substr(0, cut), true);
    Text.remove_prefix(cut);
  }
  emit(Text, false);
}

void TQuotedPrintable::Encode() {
  const std::string& data = stream_;
  const std::size_t n = data.size();
  std::size_t pos = 0;
  do {
    const std::size_t from = pos;
    std::size_t stop = pos;
    while (stop < n && data[stop] != '\r' && data[stop] != '\n') ++stop;
    if (stop - from >= ParagraphLimit) {
      // what fitted is stored, the byte that overflows the buffer raises
      paragraphTooLarge();
    }
    pos = stop;
    if (pos < n) {
      // CR LF is one line end, a lone CR or LF is one each
      if (data[pos] == '\r' && pos + 1 < n && data[pos + 1] == '\n')
        pos += 2;
      else
        pos += 1;
    }
    SplitParagraph(std::string_view(data).substr(from, stop - from), 65, lines_);
  } while (pos < n);
}

void TQuotedPrintable::Decode() {
  std::string paragraph;
  for (const std::string& line : lines_) {
    const std::size_t len = line.size();
    const bool soft = len > 0 && line[len - 1] == '=';
    const std::size_t scanEnd = soft ? len - 1 : len;
    for (std::size_t i = 0; i < scanEnd; ++i) {
      const char c = line[i];
      if (c == '=' && i + 1 < len) {
        // two hexadecimal digits, or the one character left at the end of the line
        if (i + 2 < len) {
          const int h = hexValue(line[i + 1]), l = hexValue(line[i + 2]);
          if (h >= 0 && l >= 0) {
            paragraph += static_cast<char>(h << 4 | l);
            i += 2;
            continue;
          }
        } else {
          const int h = hexValue(line[i + 1]);
          if (h >= 0) {
            paragraph += static_cast<char>(h);
            i += 1;
            continue;
          }
        }
      }
      paragraph += c;
    }
    // a line whose own last character is the end-of-file byte 26 gets no line end; an
    // escaped "=1A" is data like any other byte
    if (!soft && !(len > 0 && line[len - 1] == '\x1a')) paragraph += "\r\n";
    if (paragraph.size() + 1 >= ParagraphLimit) paragraphTooLarge();
    if (!soft) {
      stream_ += paragraph;
      paragraph.clear();
    }
  }
  stream_ += paragraph;  // a soft break on the last line ends the data without a line end
}

std::string QPDecodeText(std::string_view Text, std::size_t MaxLen) {
  std::string bytes;
  std::vector<std::string> lines{std::string(Text)};
  TQuotedPrintable(bytes, lines).Decode();
  if (bytes.empty()) return std::string(Text.substr(0, std::min(Text.size(), MaxLen)));
  const std::size_t end = bytes.find_first_of("\r\n");
  if (end != std::string::npos) bytes.resize(end);
  if (bytes.size() > MaxLen) bytes.resize(MaxLen);
  return bytes;
}

// --- encoded words ---

std::string DecodeEncodedWord(std::string_view S) {
  S = S.substr(0, std::min(S.size(), ShortLen));
  const std::string unchanged(S);
  const std::size_t start = S.find("=?");
  if (start == std::string_view::npos) return unchanged;
  const std::size_t charsetEnd = S.find('?', start + 2);
  if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= S.size() || S[charsetEnd + 2] != '?')
    return unchanged;
  const char letter = S[charsetEnd + 1];
  const std::size_t textStart = charsetEnd + 3;
  const std::size_t textEnd = S.find("?=", textStart);
  if (textEnd == std::string_view::npos) return unchanged;
  const std::string_view text = S.substr(textStart, textEnd - textStart);

  std::string decoded;
  try {
    if (letter == 'B' || letter == 'b') {
      decoded = Base64DecodeLine(text, ShortLen);
    } else if (letter == 'Q' || letter == 'q') {
      std::string q(text);
      std::replace(q.begin(), q.end(), '_', ' ');
      decoded = QPDecodeText(q, ShortLen);
    } else {
      decoded = std::string(text);
    }
  } catch (const std::exception&) {
    return unchanged;
  }
  // a decoded word stays inside its header line
  for (char& c : decoded)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  std::string r(S.substr(0, start));
  r += decoded;
  r += S.substr(textEnd + 2);
  if (r.size() > ShortLen) r.resize(ShortLen);
  return r;
}

// --- uuencode ---

int UUDecodeChar(char C) {
  const auto u = static_cast<unsigned char>(C);
  if (u == '`' || u == ' ') return 0;
  if (u > 32 && u < 96) return u - 32;
  invalidCharacter();
}

std::string UUEncodeLine(std::string_view Data) {
  const std::size_t n = std::min<std::size_t>(Data.size(), 45);
  const std::size_t groups = n == 45 ? 60 : n * 4 / 3 + 1;
  auto ch = [](unsigned v) { return v == 0 ? '`' : static_cast<char>(32 + v); };
  std::string r;
  r.reserve(groups + 1);
  r += ch(static_cast<unsigned>(n));
  // the bits of the data, then zero bits for the groups that reach past it
  auto bit = [&Data, n](std::size_t k) -> unsigned {
    const std::size_t byte = k / 8;
    return byte < n ? (static_cast<unsigned char>(Data[byte]) >> (7 - k % 8)) & 1u : 0u;
  };
  for (std::size_t g = 0; g < groups; ++g) {
    unsigned v = 0;
    for (std::size_t b = 0; b < 6; ++b) v = v << 1 | bit(g * 6 + b);
    r += ch(v);
  }
  return r;
}

std::string UUDecodeLine(std::string_view Line, std::size_t MaxLen) {
  if (Line.empty()) return {};
  const std::size_t n = static_cast<std::size_t>(UUDecodeChar(Line[0]));
  std::string_view data = Line.substr(1);
  if (n == 45 && data.size() > 60) data = data.substr(0, 60);
  // 361 bits of room: the 60 groups of a full line and one bit more
  constexpr std::size_t Room = 361;
  std::array<unsigned char, 45> bytes{};
  std::size_t k = 0;
  for (char c : data) {
    const unsigned v = static_cast<unsigned>(UUDecodeChar(c));
    for (int b = 5; b >= 0; --b, ++k) {
      if (!((v >> b) & 1u)) continue;
      if (k >= Room) indexOutOfBounds();
      if (k < 360) bytes[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
    }
  }
  const std::size_t len = std::min({n, std::size_t{45}, MaxLen});
  return std::string(reinterpret_cast<const char*>(bytes.data()), len);
}

bool IsUUBeginLine(std::string_view S) {
  if (S.size() <= 8) return false;
  static constexpr char Begin[] = "BEGIN";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = S[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != Begin[i]) return false;
  }
  std::string_view rest = S.substr(5);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  try {
    plat::strToInt(std::string(rest.substr(0, 3)));
    return true;
  } catch (const plat::ConvertError&) {
    return false;
  }
}

std::string UUBeginFileName(std::string_view S) {
  if (S.size() <= 10) return {};
  std::string_view rest = S.substr(10);
  if (rest.front() == '"') {
    rest.remove_prefix(1);
    const std::size_t close = rest.find('"');
    return close == std::string_view::npos ? std::string() : std::string(rest.substr(0, close));
  }
  return std::string(rest);
}

}  // namespace mail
