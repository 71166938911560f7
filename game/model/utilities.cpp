/*
 * Helpers for files, file names and player names. FileCopy streams one file into a replacement of
 * another; MakeUniqueFileName and NewGameFileName look for names not yet in use, the first by
 * random draws, the second by counting upwards. The random draws share one process-wide state,
 * which SetRandomSource and SetSeedClock alter. The rest are text functions that return new
 * strings, and the padding ones also shape the file names.
 */
#include "utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <set>

#include "files.h"
#include "shortstring.h"

namespace game {
namespace {

// Closes a descriptor on every way out.
class Fd {
 public:
  // Takes the result of open directly, even -1, which the destructor then skips. Copying is
  // deleted because two owners would close the same descriptor twice.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int boundedWidth(int n) { return n < 0 ? 0 : (n > 255 ? 255 : n); }

// The random source of MakeUniqueFileName.
struct RandomState {
  RandomSource source;
  SeedClock clock;
  std::optional<std::mt19937> generator;

  // Returns a value from 0 to range - 1; range must not be 0. An installed source takes
  // precedence, otherwise the generator is seeded on first use, with the upper half of the seed
  // folded into the lower.
  unsigned draw(unsigned range) {
    if (source) return source(range) % range;
    if (!generator) {
      const std::uint64_t seed =
          clock ? clock() : static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
      generator.emplace(static_cast<std::mt19937::result_type>(seed ^ (seed >> 32)));
    }
    return std::uniform_int_distribution<unsigned>(0, range - 1)(*generator);
  }
};

RandomState& randomState() {
  static RandomState state;
  return state;
}

// Does not follow symbolic links, so a dangling link still counts as a taken name.
bool entryExists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Initials for a game file name: the first character and the one after the first blank.
std::string initials(std::string_view name) {
  // "John Smith" gives "JS" and the single word "Smith" gives "SS". An empty name ends up as "__",
  // and "Smith " with nothing after the blank as "S_".
  std::string s;
  if (!name.empty()) {
    s += name[0];
    const std::size_t blank = name.find(' ');
    if (blank == std::string_view::npos) s += name[0];
    else if (blank + 1 < name.size()) s += name[blank + 1];
  }
  s = PadRight(s, 2, '_');
  // Names come from PGN files and received games: keep only what is safe in a file name.
  for (char& c : s) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!safe) c = '_';
  }
  return s;
}

}  // namespace

// Returns false on every normal exit; failures are thrown instead.
bool FileCopy(const fs::path& Source, const fs::path& Dest) {
  Fd in(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw plat::FileError::fromErrno(errno, Source.string());
  // Device and inode together identify a file, so this also catches a target that is a link to the
  // source.
  struct stat src {}, dst {};
  if (::fstat(in.get(), &src) == 0 && ::stat(Dest.c_str(), &dst) == 0 && src.st_dev == dst.st_dev &&
      src.st_ino == dst.st_ino)
    return false;  // the same file: it already holds what the copy would write
  // Opening a directory for reading succeeds, so it is refused here, before a replacement for the
  // target is begun.
  if (::fstat(in.get(), &src) == 0 && S_ISDIR(src.st_mode)) throw plat::FileError::fromErrno(EISDIR, Source.string());
  // The copy takes the target's place only when it is complete: a failed copy leaves no short
  // target, and an existing target stays as it was.
  plat::FileReplacement out(Dest);
  char block[2048];
  for (;;) {
    const ssize_t n = ::read(in.get(), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw plat::FileError::fromErrno(errno, Source.string());
    }
    if (n == 0) break;
    out.write(std::string_view(block, static_cast<std::size_t>(n)));
  }
  out.commit();
  return false;
}

std::string PadRight(std::string_view S, int N, char C) {
  const std::size_t n = static_cast<std::size_t>(boundedWidth(N));
  std::string r(S.substr(0, n));
  r.resize(n, C);
  return r;
}

// Text that is too long keeps its first characters, not its last: "12345" at width 3 becomes
// "123".
std::string PadLeft(std::string_view S, int N, char C) {
  const std::size_t n = static_cast<std::size_t>(boundedWidth(N));
  if (S.size() > n) return std::string(S.substr(0, n));
  return std::string(n - S.size(), C) + std::string(S);
}

void SetRandomSource(RandomSource source) { randomState().source = std::move(source); }

void SetSeedClock(SeedClock clock) {
  randomState().clock = std::move(clock);
  // Dropping the generator makes the next draw that needs it seed itself from the new clock.
  randomState().generator.reset();
}

// Draws 42 and 7 give "00042007." plus the extension: always eight digits, the first part up to
// 59999 and the second up to 998. The high part is drawn first, which matters to an installed
// source. The name is only tested, not reserved.
fs::path MakeUniqueFileName(const fs::path& Dir, std::string_view Ext) {
  for (;;) {
    const unsigned high = randomState().draw(60000);
    const unsigned low = randomState().draw(999);
    const std::string name =
        PadLeft(std::to_string(high), 5, '0') + PadLeft(std::to_string(low), 3, '0') + "." + std::string(Ext);
    fs::path p = Dir / name;
    if (!entryExists(p)) return p;
  }
}

// A directory that cannot be opened counts as 0, and an error midway ends the count with what was
// found so far.
int CountMailFiles(const fs::path& MailboxDir, std::string_view Ext) {
  const std::string pattern = "*." + std::string(Ext);
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(MailboxDir, ec), end; !ec && it != end; it.increment(ec))
    if (plat::matchesPattern(it->path().filename().string(), pattern)) ++count;
  return count;
}

// Splits at the first blank, so "Jan van Dam" becomes "van Dam, Jan". A name with a comma or
// without a blank is returned unchanged.
std::string LastNameFirst(std::string_view Name) {
  const std::size_t blank = Name.find(' ');
  if (blank == std::string_view::npos || Name.find(',') != std::string_view::npos) return std::string(Name);
  return plat::cutTo255(std::string(Name.substr(blank + 1)) + ", " + std::string(Name.substr(0, blank)));
}

// Takes the lowest free number, so gaps are reused: "JS-AB001.VLD", then 002. Existing names are
// compared in upper case, so "js-ab001.vld" also blocks the first one.
std::string NewGameFileName(const fs::path& Dir, std::string_view WhiteName, std::string_view BlackName) {
  std::set<std::string> taken;
  std::error_code ec;
  for (fs::directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec))
    taken.insert(plat::upperCase(it->path().filename().string()));
  const std::string stem = initials(WhiteName) + "-" + initials(BlackName);
  for (int n = 1; n <= 999; ++n) {
    const std::string name = plat::upperCase(stem + PadLeft(std::to_string(n), 3, '0') + ".VLD");
    if (!taken.count(name)) return name;
  }
  const std::string series = plat::upperCase(stem);
  throw GameFileNamesExhausted("All game file names from " + series + "001.VLD to " + series + "999.VLD are in use");
}

std::string CommasToBlanks(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (c == ',') c = ' ';
  return r;
}

// The mode's case does not matter, and an unknown mode returns the text unchanged. Stripping 'x'
// from "xaxbx" gives "axb" with 'B' and "ab" with 'A'.
std::string StripChar(char Mode, char C, std::string_view S) {
  const char mode = (Mode >= 'a' && Mode <= 'z') ? static_cast<char>(Mode - 'a' + 'A') : Mode;
  auto left = [&](std::string_view s) {
    while (!s.empty() && s.front() == C) s.remove_prefix(1);
    return s;
  };
  auto right = [&](std::string_view s) {
    while (!s.empty() && s.back() == C) s.remove_suffix(1);
    return s;
  };
  switch (mode) {
    case 'L': return std::string(left(S));
    case 'R': return std::string(right(S));
    case 'B': return std::string(right(left(S)));
    case 'A': {
      std::string r;
      for (char c : S)
        if (c != C) r += c;
      return r;
    }
    default: return std::string(S);
  }
}

}  // namespace game
