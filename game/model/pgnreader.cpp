#include "pgnreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>

#include "chessposition.h"
#include "pgnconvert.h"

namespace game {

TPGNReader PGNReader;

namespace {

// The first `c` in [p, end), or end. Looks at 16 bytes at a time without a call, as the
// texts searched (a line of tags, a line's end) are mostly short.
inline const char* findByte(const char* p, const char* end, char c) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i wanted = _mm_set1_epi8(c);
    auto at = [&](const char* q) {
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), wanted)));
    };
    for (; end - p >= 16; p += 16)
      if (const unsigned m = at(p)) return p + __builtin_ctz(m);
    if (p == end) return end;
    // The last block ends at `end` and looks again at bytes already seen (they hold no `c`).
    const unsigned m = at(end - 16);
    return m ? end - 16 + __builtin_ctz(m) : end;
  }
#endif
  for (; p < end; ++p)
    if (*p == c) return p;
  return end;
}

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
__attribute__((target("avx2"))) const char* scanEmptyLineAvx2(const char* p, const char* end) {
  if (const char* behind = behindEmptyLine(p, end)) return behind;
  const char* q = p;
  const __m256i nl = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  while (end - q >= 33) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    // A line end followed by a line end or a CR.
    auto m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, nl)) &
                                   _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(b, nl), _mm256_cmpeq_epi8(b, cr))));
    while (m) {
      if (const char* behind = behindEmptyLine(q + __builtin_ctz(m) + 1, end)) return behind;
      m &= m - 1;
    }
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
    if (buffer_.size() < BufferSize) buffer_.resize(BufferSize);
    eof_ = false;
    return true;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pos_ = lim_ = end_ = 0;
    eof_ = true;
  }

  // Closes the file and gives the buffer back.
  void release() {
    close();
    std::vector<char>().swap(buffer_);
  }

  bool isOpen() const { return fd_ >= 0; }

  bool rewind() {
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
    char* const old = buffer_.data();
    const std::size_t begun = end_ - lim_;
    if (begun && lim_) std::memmove(old, old + lim_, begun);
    pos_ = lim_ = 0;
    end_ = begun;
    while (!eof_) {
      if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
      char* const data = buffer_.data();
      const ssize_t n = ::read(fd_, data + end_, buffer_.size() - end_);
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

  int fd_ = -1;
  std::vector<char> buffer_;
  // The next byte to read, the end of the whole lines, the end of the bytes read.
  std::size_t pos_ = 0, lim_ = 0, end_ = 0;
  bool eof_ = true;
};

namespace {

// The tags in the order in which they decide; the bit of each in a match mask.
constexpr std::string_view TagTexts[] = {"Event ", "Site ", "Date \"", "Round ", "White ", "Black ", "Result "};
// Which of the tags the line contains anywhere: a mask with bit i for TagTexts[i] (each
// preceded by "[").
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// The bit of the tag that the text right after a "[" begins with (none: 0). The first letter
// tells which of the seven it can be.
unsigned tagAt(std::string_view rest) {
  if (rest.empty()) return 0;
  auto bit = [&](int i) { return startsWith(rest, TagTexts[i]) ? 1u << i : 0u; };
  switch (rest[0]) {
    case 'E': return bit(0);
    case 'S': return bit(1);
    case 'D': return bit(2);
    case 'R': return bit(3) | bit(6);
    case 'W': return bit(4);
    case 'B': return bit(5);
    default: return 0;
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

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// A token as the library gets it: a leading move number with its points removed ("12." or
// "12..." for a move of Black, also glued to the move). Tokens never hold blanks.
std::string_view cleanToken(std::string_view token) {
  const std::size_t dot = token.find('.');
  if (dot != std::string_view::npos) {
    std::size_t cut = dot + 1;
    while (cut < token.size() && token[cut] == '.') ++cut;
    token.remove_prefix(cut);
  }
  return token;
}

// Calls `take` with each move token of the line, in order, as a view into the line (see
// SplitMoveTokens); stops early when `take` answers false, and then answers false itself.
template <class Take>
bool forEachMoveToken(std::string_view line, bool& inComment, Take&& take) {
  std::size_t start = std::string_view::npos;  // where the token being read began
  auto flush = [&](std::size_t end) {
    if (start == std::string_view::npos) return true;
    const std::string_view token = cleanToken(line.substr(start, end - start));
    start = std::string_view::npos;
    if (token.empty() || token[0] == '$') return true;
    return take(token);
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inComment) {
      if (c == '}') inComment = false;
      continue;
    }
    if (c == '{') {
      if (!flush(i)) return false;
      inComment = true;
    } else if (c == ';') {
      if (!flush(i)) return false;
      // The rest of the line is a comment; a brace comment opened in it still runs on to its
      // own closing brace, braces being taken before anything else.
      const std::string_view rest = line.substr(i + 1);
      const auto open = rest.rfind('{');
      if (open != std::string_view::npos && rest.find('}', open) == std::string_view::npos) inComment = true;
      return true;
    } else if (isBlankOrTab(c)) {
      if (!flush(i)) return false;
    } else if (c == '(' || c == ')') {
      // A variation is not read: its parenthesis is a token of its own, which the library
      // refuses, so that no move of a variation is ever taken for a move of the game.
      if (!flush(i) || !take(line.substr(i, 1))) return false;
    } else if (start == std::string_view::npos) {
      start = i;
    }
  }
  return flush(line.size());
}

}  // namespace

std::string TagValue(std::string_view line) { return std::string(tagValueView(line)); }

bool IsResultText(std::string_view token) {
  return token == "1-0" || token == "0-1" || token == "#" || token == "*" || token == "1/2-1/2";
}

void SplitMoveTokens(std::string_view line, bool& inComment, std::vector<std::string>& tokens) {
  forEachMoveToken(line, inComment, [&](std::string_view token) {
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
  // Header: up to the first line that begins "1.".
  for (;;) {
    if (!file_->next(line)) return false;
    line = stripLeadingBlanks(line);
    const char* const bracket = findByte(line.data(), line.data() + line.size(), '[');
    if (bracket != line.data() + line.size()) {
      if (const unsigned mask = tagsInLine(line, static_cast<std::size_t>(bracket - line.data()))) {
        const std::string_view value = tagValueView(line);
        switch (std::countr_zero(mask)) {
          case 0: Event = value; break;
          case 1: Site = value; break;
          case 2: Date = value; break;
          case 3: Round = value; break;
          case 4: White = value; break;
          case 5: Black = value; break;
          case 6: Result = value; break;
        }
      }
    }
    if (line.size() >= 2 && line[0] == '1' && line[1] == '.') break;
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
  GameRecord = TGameRecord{};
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
  TMoveRec rec;
  int error = 0;
  auto refused = [&](const std::string& why) {
    result.Result = TBuildResult::Outcome::ConversionError;
    result.Message = why + "\rMove Num   : " + std::to_string(PGNMoveNumber()) + "\rMove       : [" +
                     std::string(token) + "]";
  };
  // Each token is converted where it stands in the move text. A trace line that cannot be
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
    if (!TryPGNMoveToMoveRec(position, token, rec, error)) {
      if (!IsResultText(token)) refused(PGNErrorText(error));
      return false;
    }
    GameRecord.ply(PGNPly) = rec;
    GameRecord.LastPly = static_cast<std::uint16_t>(PGNPly);
    ++PGNPly;
    return true;
  };
  try {
    for (std::size_t i = 0; i < MoveLineCount(); ++i)
      if (!forEachMoveToken(MoveLine(i), inComment, convert)) break;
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
