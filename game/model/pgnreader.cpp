#include "pgnreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>

#include "chessposition.h"
#include "pgnconvert.h"

namespace game {

TPGNReader PGNReader;

namespace {

// The first byte in [p, end) that is `a` or `b`, or end. Looks at 16 bytes at a time without a
// call, as the texts searched (a line of tags, a line's end) are mostly short.
inline const char* findEither(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i wa = _mm_set1_epi8(a), wb = _mm_set1_epi8(b);
    auto at = [&](const char* q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, wa), _mm_cmpeq_epi8(v, wb))));
    };
    for (; end - p >= 16; p += 16)
      if (const unsigned m = at(p)) return p + __builtin_ctz(m);
    if (p == end) return end;
    // The last block ends at `end` and looks again at bytes already seen (they hold neither).
    const unsigned m = at(end - 16);
    return m ? end - 16 + __builtin_ctz(m) : end;
  }
#endif
  for (; p < end; ++p)
    if (*p == a || *p == b) return p;
  return end;
}

// The first `c` in [p, end), or end.
inline const char* findByte(const char* p, const char* end, char c) { return findEither(p, end, c, c); }

// Where the line behind an empty line starting at `q` begins, or nullptr when the line at `q`
// (a line start) is not empty. A line holding only a CR is empty.
inline const char* behindEmptyLine(const char* q, const char* end) {
  if (q >= end) return nullptr;
  if (*q == '\n') return q + 1;
  if (*q == '\r') {
    if (q + 1 == end) return end;
    if (q[1] == '\n') return q + 2;
  }
  return nullptr;
}

// Where the line behind the first empty line from `p` (a line start) on begins; nullptr when no
// line of the text is empty. Scans the lines' ends in blocks of bytes at a time.
using EmptyLineScan = const char* (*)(const char* p, const char* end);

const char* scanTail(const char* q, const char* end) {
  for (; q < end; ++q)
    if (*q == '\n')
      if (const char* behind = behindEmptyLine(q + 1, end)) return behind;
  return nullptr;
}

#if defined(__x86_64__) || defined(__i386__)
// Where the 32 bytes at `at` hold a line end followed by a byte of 8 to 15 (a CR or a line end
// among them): a byte of 8 to 15 ORed with 7 gives 15.
__attribute__((target("avx2"))) inline __m256i emptyLineCandidates(const char* at) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  return _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8('\n')),
                          _mm256_cmpeq_epi8(_mm256_or_si256(b, _mm256_set1_epi8(7)), _mm256_set1_epi8(15)));
}

__attribute__((target("avx2"))) const char* scanEmptyLineAvx2(const char* p, const char* end) {
  if (const char* behind = behindEmptyLine(p, end)) return behind;
  const char* q = p;
  // Move text holds an empty line once a game: 64 bytes are passed over with one test; the few
  // candidates that are no empty line (a line end before a tab, say) are sorted out by the
  // exact test.
  while (end - q >= 65) {
    const __m256i c0 = emptyLineCandidates(q), c1 = emptyLineCandidates(q + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c0, c1))) {
      std::uint64_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(c0)) |
                        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(c1))} << 32;
      for (; m; m &= m - 1)
        if (const char* behind = behindEmptyLine(q + std::countr_zero(m) + 1, end)) return behind;
    }
    q += 64;
  }
  if (end - q >= 33) {
    for (auto m = static_cast<std::uint32_t>(_mm256_movemask_epi8(emptyLineCandidates(q))); m; m &= m - 1)
      if (const char* behind = behindEmptyLine(q + std::countr_zero(m) + 1, end)) return behind;
    q += 32;
  }
  return scanTail(q, end);
}
#endif

const char* scanEmptyLinePlain(const char* p, const char* end) {
  if (const char* behind = behindEmptyLine(p, end)) return behind;
  const char* q = p;
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  while (end - q >= 17) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, nl)) &
                                   _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, nl), _mm_cmpeq_epi8(b, cr))));
    while (m) {
      if (const char* behind = behindEmptyLine(q + __builtin_ctz(m) + 1, end)) return behind;
      m &= m - 1;
    }
    q += 16;
  }
#endif
  return scanTail(q, end);
}

EmptyLineScan emptyLineScan() {
#if defined(__x86_64__) || defined(__i386__)
  static const EmptyLineScan scan = __builtin_cpu_supports("avx2") ? scanEmptyLineAvx2 : scanEmptyLinePlain;
  return scan;
#else
  return scanEmptyLinePlain;
#endif
}

}  // namespace

// A text file read line by line through a buffer of its own, filled by read(): the file is never
// mapped, so a file cut short by another program while it is read just ends early. The buffer
// always holds whole lines up to `lim_` (the bytes of a line begun behind it wait for the next
// block), so lines and the scan for an empty line never cross the buffer's end; a line longer
// than the buffer makes it grow. Lines are handed out without their line end and stay valid up
// to the next call.
class TPGNReader::LineFile {
 public:
  ~LineFile() { close(); }

  bool open(const std::filesystem::path& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
      close();
      return false;
    }
    if (S_ISREG(st.st_mode)) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (buffer_.size() < BufferSize + Slack) buffer_.resize(BufferSize + Slack);
    eof_ = false;
    return true;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pos_ = lim_ = end_ = 0;
    eof_ = true;
    forgetBlock();
  }

  // Closes the file and gives the buffer back.
  void release() {
    close();
    std::vector<char>().swap(buffer_);
  }

  bool isOpen() const { return fd_ >= 0; }

  bool rewind() {
    forgetBlock();
    pos_ = lim_ = end_ = 0;
    eof_ = fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0;
    return !eof_;
  }

  // True when no byte is left to read (also after a read error and when closed).
  bool atEnd() { return pos_ >= lim_ && !fill(); }

  // The next line; false when the file has no more lines.
  bool next(std::string_view& line) {
    if (atEnd()) return false;
    const char* start = buffer_.data() + pos_;
    std::size_t len = lim_ - pos_;
    if (const void* nl = findLineEnd(start, buffer_.data() + lim_)) len = static_cast<const char*>(nl) - start;
    // Without a line end this is the last line of a file that does not end with one.
    pos_ += std::min(len + 1, lim_ - pos_);
    line = trimCR(std::string_view(start, len));
    return true;
  }

#if defined(__SSE2__)
  // Reads lines as next() does, with their leading blanks removed, for as long as each one's
  // line end lies in a block of 64 bytes of whole lines looked at once (nearly every line of a
  // header does) and does not begin "1." right at its start, and hands each to
  // `take(line, brackets, quotes)`: bit i of `brackets` and `quotes` tells whether line[i] is
  // "[" or '"'. The masks of a block serve every line that ends in it, so that a header's short
  // lines are looked at a block at a time, and the reading stays in registers. Stops after a
  // line for which `take` answers false, and then answers true; answers false when it stopped
  // before a line it does not read.
  template <class Take>
  bool readShortLines(Take&& take) {
    const char* const data = buffer_.data();
    std::size_t pos = pos_, at = blockAt_;
    std::uint64_t ends = blockEnds_, brackets = blockBrackets_, quotes = blockQuotes_;
    bool taken = false;
    for (;;) {
      if (beginsMoveText(pos)) break;
      std::size_t off = pos - at;  // where the line begins in the block
      std::uint64_t e = 0;
      if (pos < at || off >= 64 || !(e = ends >> off)) {
        if (pos > lim_ || lim_ - pos < 64) break;
        at = pos;
        off = 0;
        loadBlock(data + pos, ends, brackets, quotes);
        if (!(e = ends)) break;
      }
      const char* const p = data + pos;
      const unsigned nl = static_cast<unsigned>(std::countr_zero(e));
      unsigned len = nl;
      if (len && p[len - 1] == '\r') --len;
      unsigned first = 0;
      while (first < len && p[first] == ' ') ++first;
      const std::uint64_t inLine = ((std::uint64_t{1} << len) - 1) >> first << first;
      pos += nl + 1;
      if (!take(std::string_view(p + first, len - first), ((brackets >> off) & inLine) >> first,
                ((quotes >> off) & inLine) >> first)) {
        taken = true;
        break;
      }
    }
    pos_ = pos;
    blockAt_ = at;
    blockEnds_ = ends;
    blockBrackets_ = brackets;
    blockQuotes_ = quotes;
    return taken;
  }
#endif

  // Whether the whole lines of the buffer hold "1." at `pos`.
  bool beginsMoveText(std::size_t pos) const {
    return pos <= lim_ && lim_ - pos >= 2 && buffer_[pos] == '1' && buffer_[pos + 1] == '.';
  }

  // When the line at the read position begins "1." and holds no "[", so that it ends a header
  // without a tag, passes over it and the lines behind it up to and with the first empty one,
  // as next() and skipToEmptyLine() would, and answers true. Reads nothing otherwise.
  bool skipMovesAt() {
    if (!beginsMoveText(pos_)) return false;
    const char* const end = buffer_.data() + lim_;
    const char* const stop = findEither(buffer_.data() + pos_ + 2, end, '\n', '[');
    if (stop == end || *stop != '\n') return false;
    skipToEmptyLine();
    return true;
  }

  // Passes over lines up to and with the first empty one, as next() would read them.
  void skipToEmptyLine() {
    while (!atEnd()) {
      const char* const data = buffer_.data();
      if (const char* behind = emptyLineScan()(data + pos_, data + lim_)) {
        pos_ = static_cast<std::size_t>(behind - data);
        return;
      }
      pos_ = lim_;
    }
  }

 private:
  static constexpr std::size_t BufferSize = 256 * 1024;
  // Bytes behind the buffer's room that are never filled, so that blocks of 64 bytes may be
  // loaded from any line start, and a tag value may be copied with its whole room (80 bytes).
  static constexpr std::size_t Slack = 128;

  std::size_t capacity() const { return buffer_.size() - Slack; }

  // The first line end in [p, end), or nullptr. Most lines are short: the first blocks are
  // looked at here, the rest by the library's search.
  static const void* findLineEnd(const char* p, const char* end) {
    const char* near = end - p > 64 ? p + 64 : end;
    if (const char* nl = findByte(p, near, '\n'); nl != near) return nl;
    return near == end ? nullptr : std::memchr(near, '\n', static_cast<std::size_t>(end - near));
  }

  static std::string_view trimCR(std::string_view s) {
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
  }

  // Called when the whole lines of the buffer are used up: moves the line begun to the front
  // and reads until the buffer holds a line end, or the end of the file (or a read error) is
  // reached, when the rest is the last line. False when no byte is left.
  bool fill() {
    if (fd_ < 0) return false;
    forgetBlock();
    char* const old = buffer_.data();
    const std::size_t begun = end_ - lim_;
    if (begun && lim_) std::memmove(old, old + lim_, begun);
    pos_ = lim_ = 0;
    end_ = begun;
    while (!eof_) {
      if (end_ == capacity()) buffer_.resize(2 * capacity() + Slack);
      char* const data = buffer_.data();
      const ssize_t n = ::read(fd_, data + end_, capacity() - end_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof_ = true;
        break;
      }
      const void* last = ::memrchr(data + end_, '\n', static_cast<std::size_t>(n));
      end_ += static_cast<std::size_t>(n);
      if (last) {
        lim_ = static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1;
        return true;
      }
    }
    lim_ = end_;
    return lim_ > 0;
  }

#if defined(__SSE2__)
  // Looks at the 64 bytes at p: where they hold line ends, "[" and '"'.
  static void loadBlock(const char* p, std::uint64_t& ends, std::uint64_t& brackets, std::uint64_t& quotes) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    auto where = [&](char c) {
      const __m128i w = _mm_set1_epi8(c);
      auto bits = [&](__m128i b) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, w))));
      };
      return bits(b0) | bits(b1) << 16 | bits(b2) << 32 | bits(b3) << 48;
    };
    ends = where('\n');
    brackets = where('[');
    quotes = where('"');
  }
#endif

  // The bytes of the buffer moved or were replaced: no block's masks hold any longer.
  void forgetBlock() { blockAt_ = NoBlock; }

  static constexpr std::size_t NoBlock = ~std::size_t{0};

  int fd_ = -1;
  std::vector<char> buffer_;
  // The next byte to read, the end of the whole lines, the end of the bytes read.
  std::size_t pos_ = 0, lim_ = 0, end_ = 0;
  bool eof_ = true;
  // The block of 64 bytes last looked at: where it begins in the buffer, and where it holds
  // line ends, "[" and '"' (bit i for byte i).
  std::size_t blockAt_ = NoBlock;
  std::uint64_t blockEnds_ = 0, blockBrackets_ = 0, blockQuotes_ = 0;
};

namespace {

// The tags in the order in which they decide; the bit of each in a match mask.
constexpr std::string_view TagTexts[] = {"Event ", "Site ", "Date \"", "Round ", "White ", "Black ", "Result "};
// Which of the tags the line contains anywhere: a mask with bit i for TagTexts[i] (each
// preceded by "[").
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// The tag texts as numbers of up to eight bytes, the first byte lowest, and the masks of their
// bytes: a text is compared with one load and one test.
constexpr std::uint64_t littleWord(std::string_view s) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < s.size(); ++i) w |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return w;
}

// The only tag a text can begin with is told by its first two bytes: the first plus twice the
// second, taken modulo 8, differs for each of the seven tags. A slot holds that tag's text as
// a number, the mask of its bytes, its length and its bit; the one slot no tag falls into has
// a length no text reaches.
struct TagSlot {
  std::uint64_t word = 0, mask = 0;
  std::size_t size = ~std::size_t{0};
  unsigned bit = 0;
};
constexpr unsigned tagHash(std::uint64_t w) { return static_cast<unsigned>(w + (w >> 7 & 0x1FE)) & 7; }
constexpr std::array<TagSlot, 8> TagSlots = [] {
  std::array<TagSlot, 8> slots{};
  for (unsigned i = 0; i < std::size(TagTexts); ++i) {
    const std::string_view t = TagTexts[i];
    TagSlot& slot = slots[tagHash(littleWord(t))];
    if (slot.bit) throw "two tags in one slot";  // not a constant: the build stops here
    slot = {littleWord(t), (std::uint64_t{1} << (8 * t.size())) - 1, t.size(), 1u << i};
  }
  return slots;
}();

// The bit of the tag that the text right after a "[" begins with (none: 0). `rest` lies in the
// reader's buffer, which has room behind every line, so its first eight bytes may be read
// whatever its length. Found without a jump: one slot is looked at and compared.
inline unsigned tagAt(std::string_view rest) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t w = 0;
    std::memcpy(&w, rest.data(), sizeof w);
    const TagSlot& slot = TagSlots[tagHash(w)];
    const bool same = (rest.size() >= slot.size) & (((w ^ slot.word) & slot.mask) == 0);
    return -static_cast<unsigned>(same) & slot.bit;
  } else {
    unsigned mask = 0;
    for (unsigned i = 0; i < std::size(TagTexts); ++i)
      if (startsWith(rest, TagTexts[i])) mask |= 1u << i;
    return mask;
  }
}

unsigned tagsInLine(std::string_view line, std::size_t at) {
  unsigned mask = 0;
  const char* const end = line.data() + line.size();
  for (const char* p = line.data() + at; p != end; p = findByte(p + 1, end, '[')) mask |= tagAt({p + 1, static_cast<std::size_t>(end - p - 1)});
  return mask;
}

// TagValue without a copy: a view into the line.
std::string_view tagValueView(std::string_view line) {
  const char* const end = line.data() + line.size();
  const char* quote = findByte(line.data(), end, '"');
  const std::size_t start = quote == end ? 0 : static_cast<std::size_t>(quote - line.data()) + 1;
  if (line.size() < start + 2) return {};
  return line.substr(start, line.size() - 2 - start);
}

std::string_view stripLeadingBlanks(std::string_view s) {
  std::size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  return s.substr(first);
}

// A token as the library gets it: a leading move number with its points removed ("12." or
// "12..." for a move of Black, also glued to the move). Tokens never hold blanks.
inline std::string_view cleanToken(std::string_view token) {
  std::size_t dot = 0;  // tokens are short: a plain loop, no search call
  while (dot < token.size() && token[dot] != '.') ++dot;
  if (dot < token.size()) {
    std::size_t cut = dot + 1;
    while (cut < token.size() && token[cut] == '.') ++cut;
    token.remove_prefix(cut);
  }
  return token;
}

// What a character of move text is to the splitting of tokens.
enum CharKind : std::uint8_t { Ordinary, Blank, CommentOpen, LineComment, Parenthesis };

constexpr std::array<std::uint8_t, 256> CharKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  kinds[' '] = kinds['\t'] = Blank;
  kinds['{'] = CommentOpen;
  kinds[';'] = LineComment;
  kinds['('] = kinds[')'] = Parenthesis;
  return kinds;
}();

inline CharKind kindOf(char c) { return static_cast<CharKind>(CharKinds[static_cast<unsigned char>(c)]); }

#if defined(__SSE2__)
// Where the 64 bytes at p hold c: bit i for p[i].
struct Block {
  __m128i b0, b1, b2, b3;
  explicit Block(const char* p)
      : b0(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        b1(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))),
        b2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))),
        b3(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))) {}
  std::uint64_t where(char c) const {
    const __m128i w = _mm_set1_epi8(c);
    auto bits = [&](__m128i b) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, w))));
    };
    return bits(b0) | bits(b1) << 16 | bits(b2) << 32 | bits(b3) << 48;
  }
  // Where the 64 bytes hold any of the characters: one mask for them all.
  template <class... C>
  std::uint64_t whereAny(C... c) const {
    auto bits = [&](__m128i b) {
      __m128i any = _mm_setzero_si128();
      ((any = _mm_or_si128(any, _mm_cmpeq_epi8(b, _mm_set1_epi8(c)))), ...);
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(any)));
    };
    return bits(b0) | bits(b1) << 16 | bits(b2) << 32 | bits(b3) << 48;
  }
};

// The move tokens of the line from `at` on (a token's start or a separator, outside any
// comment), found 64 bytes at a time from masks of the bytes: the token's length and its move
// number come out of the masks, without a test per character. Answers where the text that
// this way cannot take begins (a brace, a ";", a parenthesis, or a token of 64 bytes and more),
// `size` when the whole line was taken, or npos when `take` answered false.
template <class Take>
std::size_t takePlainTokens(std::string_view line, std::size_t readable, std::size_t at, Take& take) {
  const char* const text = line.data();
  const std::size_t size = line.size();
  alignas(16) char tail[64];
  while (at < size) {
    const std::size_t avail = std::min<std::size_t>(64, size - at);
    const char* p = text + at;
    if (readable - at < 64) {  // the last bytes that may be read: looked at in a copy
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, p, avail);
      p = tail;
    }
    const Block block(p);
    const std::uint64_t inLine = avail == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << avail) - 1;
    const std::uint64_t special = block.whereAny('{', ';', '(', ')') & inLine;
    if (special) return at;
    // Bytes behind the line count as blanks, so that the line's last token ends in the block.
    const std::uint64_t blank = block.whereAny(' ', '\t') | ~inLine;
    const std::uint64_t dots = block.where('.') & inLine;
    std::uint64_t starts = ~blank & (blank << 1 | 1);
    std::size_t next = at + avail;
    while (starts) {
      const unsigned s = static_cast<unsigned>(std::countr_zero(starts));
      const std::uint64_t behind = blank >> s;
      if (!behind) {  // runs on behind the block: looked at again from its start
        if (s == 0) return at;
        next = at + s;
        break;
      }
      const unsigned length = static_cast<unsigned>(std::countr_zero(behind));
      unsigned cut = 0;  // a move number with its points, also glued to the move
      if (const std::uint64_t d = (dots >> s) & ((std::uint64_t{1} << length) - 1)) {
        const unsigned first = static_cast<unsigned>(std::countr_zero(d));
        cut = first + static_cast<unsigned>(std::countr_one(dots >> (s + first)));
      }
      if (cut < length && text[at + s + cut] != '$' && !take(line.substr(at + s + cut, length - cut)))
        return std::string_view::npos;
      starts &= starts - 1;
    }
    at = next;
  }
  return size;
}
#endif

// Calls `take` with each move token of the line, in order, as a view into the line (see
// SplitMoveTokens); stops early when `take` answers false, and then answers false itself.
//
// `readable` is how many bytes from the line's start may be read (at least its size): where 64
// of them can be, the bytes are looked at where they stand.
template <class Take>
bool forEachMoveToken(std::string_view line, std::size_t readable, bool& inComment, Take&& take) {
  const char* const text = line.data();
  const std::size_t size = line.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Most lines hold moves and numbers only: taken from masks; any other line from where the
  // masks stop on, a character at a time.
  if (!inComment) {
    i = takePlainTokens(line, readable, 0, take);
    if (i == std::string_view::npos) return false;
  }
#endif
  while (i < size) {
    if (inComment) {
      while (i < size && text[i] != '}') ++i;
      if (i == size) return true;
      inComment = false;
      ++i;
      continue;
    }
    // Tests in the order of their frequency: tokens and blanks are nearly all of a line.
    const CharKind kind = kindOf(text[i]);
    if (kind == Ordinary) {
      const std::size_t start = i;
      while (++i < size && kindOf(text[i]) == Ordinary) {
      }
      const std::string_view token = cleanToken(line.substr(start, i - start));
      if (!token.empty() && token[0] != '$' && !take(token)) return false;
    } else if (kind == Blank) {
      ++i;
    } else if (kind == CommentOpen) {
      inComment = true;
      ++i;
    } else if (kind == LineComment) {
      // The rest of the line is a comment; a brace comment opened in it still runs on to its
      // own closing brace, braces being taken before anything else.
      const std::string_view rest = line.substr(i + 1);
      const auto open = rest.rfind('{');
      if (open != std::string_view::npos && rest.find('}', open) == std::string_view::npos) inComment = true;
      return true;
    } else {
      // A variation is not read: its parenthesis is a token of its own, which the library
      // refuses, so that no move of a variation is ever taken for a move of the game.
      if (!take(line.substr(i, 1))) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

std::string TagValue(std::string_view line) { return std::string(tagValueView(line)); }

bool IsResultText(std::string_view token) {
  return token == "1-0" || token == "0-1" || token == "#" || token == "*" || token == "1/2-1/2";
}

void SplitMoveTokens(std::string_view line, bool& inComment, std::vector<std::string>& tokens) {
  forEachMoveToken(line, line.size(), inComment, [&](std::string_view token) {
    tokens.emplace_back(token);
    return true;
  });
}

TPGNReader::TPGNReader() : file_(std::make_unique<LineFile>()) {}
TPGNReader::~TPGNReader() = default;

void TPGNReader::Init() {
  if (!file_) file_ = std::make_unique<LineFile>();
  Clear();
}

bool TPGNReader::Open(const std::filesystem::path& fileName) {
  FileName = fileName.string();
  return file_->open(fileName);
}

bool TPGNReader::IsOpen() const { return file_ && file_->isOpen(); }

void TPGNReader::Clear() {
  Event = "";
  Site = "";
  Date = "";
  Round = "";
  White = "";
  Black = "";
  Result = "";
  moveText_.clear();
  lineEnds_.clear();
}

std::string_view TPGNReader::MoveLine(std::size_t i) const {
  const std::size_t begin = i == 0 ? 0 : lineEnds_[i - 1];
  return std::string_view(moveText_).substr(begin, lineEnds_[i] - begin);
}

void TPGNReader::addMoveLine(std::string_view line) {
  moveText_.append(line);
  lineEnds_.push_back(moveText_.size());
}

bool TPGNReader::ReadGame() { return readGame(true); }

bool TPGNReader::ReadGameTags() { return readGame(false); }

bool TPGNReader::readGame(bool keepMoves) {
  Clear();
  if (!file_ || file_->atEnd()) return false;
  std::string_view line;
  // A tag found in the line: its value goes into the tag. The value lies in the buffer, which
  // has a tag's whole room behind every line.
  auto found = [&](unsigned mask, std::string_view value) {
    switch (std::countr_zero(mask)) {
      case 0: Event.assignFollowed(value); break;
      case 1: Site.assignFollowed(value); break;
      case 2: Date.assignFollowed(value); break;
      case 3: Round.assignFollowed(value); break;
      case 4: White.assignFollowed(value); break;
      case 5: Black.assignFollowed(value); break;
      case 6: Result.assignFollowed(value); break;
    }
  };
  auto endsHeader = [](std::string_view l) { return l.size() >= 2 && l[0] == '1' && l[1] == '.'; };
  // Header: up to the first line that begins "1.".
  for (;;) {
    // The listing passes over the move text of the usual game, whose first line holds no tag,
    // without reading that line.
    if (!keepMoves && file_->skipMovesAt()) return true;
#if defined(__SSE2__)
    if (file_->readShortLines([&](std::string_view l, std::uint64_t brackets, std::uint64_t quotes) {
          unsigned mask = 0;
          for (std::uint64_t b = brackets; b; b &= b - 1) mask |= tagAt(l.substr(std::countr_zero(b) + 1));
          if (mask) {
            const std::size_t start = quotes ? static_cast<std::size_t>(std::countr_zero(quotes)) + 1 : 0;
            // An empty value when the line is too short for one, still in the buffer.
            found(mask, l.size() >= start + 2 ? l.substr(start, l.size() - 2 - start) : l.substr(0, 0));
          }
          line = l;
          return !endsHeader(l);
        }))
      break;
    if (!keepMoves && file_->skipMovesAt()) return true;  // stopped before the first move line
#endif
    if (file_->atEnd()) return false;
    file_->next(line);
    line = stripLeadingBlanks(line);
    const char* const bracket = findByte(line.data(), line.data() + line.size(), '[');
    if (bracket != line.data() + line.size()) {
      if (const unsigned mask = tagsInLine(line, static_cast<std::size_t>(bracket - line.data()))) {
        const std::string_view value = tagValueView(line);
        found(mask, value.data() ? value : line.substr(0, 0));
      }
    }
    if (endsHeader(line)) break;
  }
  // Move text: up to the first empty line or the end of the file.
  if (!keepMoves) {
    file_->skipToEmptyLine();
    return true;
  }
  while (!line.empty()) {
    if (line[0] != '%') addMoveLine(line);
    if (!file_->next(line)) break;
  }
  // Room behind the last line, so that the import looks at every line's bytes where they stand.
  moveText_.append(64, '\0');
  return true;
}

bool TPGNReader::SeekGame(std::int32_t n) {
  if (!file_ || !file_->rewind()) return n < 1;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (file_->atEnd()) return false;
    if (!readGame(i == n)) return false;  // the games before the one wanted need no moves
  }
  return true;
}

TBuildResult TPGNReader::BuildGameRecord() {
  TBuildResult result;
  static const TGameRecord fresh{};
  GameRecord = fresh;
  GameRecord.Signature = TGameRecord::SignatureText;
  GameRecord.CurrentPly = 0;
  GameRecord.White = White.view();
  GameRecord.Black = Black.view();
  GameRecord.Event = Event.view();
  GameRecord.Site = Site.view();
  GameRecord.Date = Date.view();
  GameRecord.Result = Result.view();
  GameRecord.Round = Round.view();
  PGNPly = 1;

  TChessPosition position;
  bool inComment = false;
  std::string_view token;
  // The reset comes first: a debug log that cannot be written ends the whole import before
  // anything of the game is taken over.
  ResetPGNConverter();
  int error = 0;
  auto refused = [&](const std::string& why) {
    result.Result = TBuildResult::Outcome::ConversionError;
    result.Message = why + "\rMove Num   : " + std::to_string(PGNMoveNumber()) + "\rMove       : [" +
                     std::string(token) + "]";
  };
  // Each token of the move text is converted in turn. A trace line that cannot be
  // written to the debug log ends the import as a refused move does.
  auto convert = [&](std::string_view t) {
    token = t;
    if (PGNPly > MaxPlies) {
      if (IsResultText(token)) return false;
      result.Result = TBuildResult::Outcome::TooManyPlies;
      result.Message = "Too many moves! Only the first " + std::to_string(MaxPlies) +
                       " plies of this game have been imported.";
      return false;
    }
    // The library gets a copy of the token of its own, ended by a zero byte: nothing it does
    // can change the reader's text. A short token (nearly every one) is copied with a fixed
    // size; the move text has 64 bytes of room behind its last line for that.
    char copy[40];
    std::string longCopy;
    std::string_view text;
    if (token.size() < 32) {
      std::memcpy(copy, token.data(), 32);
      copy[token.size()] = '\0';
      text = std::string_view(copy, token.size());
    } else {
      longCopy.assign(token);
      text = longCopy;
    }
    const bool converted = TryZeroEndedPGNMoveToMoveRec(position, text, GameRecord.ply(PGNPly), error);
    if (!converted) {
      if (!IsResultText(token)) refused(PGNErrorText(error));
      return false;
    }
    GameRecord.LastPly = static_cast<std::uint16_t>(PGNPly);
    ++PGNPly;
    return true;
  };
  try {
    for (std::size_t i = 0; i < MoveLineCount(); ++i)
      if (const std::string_view line = MoveLine(i);
          !forEachMoveToken(line, moveText_.size() - static_cast<std::size_t>(line.data() - moveText_.data()), inComment,
                            convert))
        break;
  } catch (const std::exception& e) {
    if (!IsResultText(token)) refused(e.what());
  }
  return result;
}

void TPGNReader::Close() {
  if (file_) file_->close();
}

void TPGNReader::Done() {
  if (file_) file_->release();
  Clear();
  std::string().swap(moveText_);
  std::vector<std::size_t>().swap(lineEnds_);
}

}  // namespace game
