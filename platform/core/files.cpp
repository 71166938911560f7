#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "errors.h"

namespace plat {

bool readFile(const fs::path& path, std::string& out) {
  return readFilePrefix(path, std::string::npos, out);
}

bool readFilePrefix(const fs::path& path, std::size_t limit, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Opening a folder for reading succeeds, so it is refused here, while `out` still holds what the
  // caller had.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  char buf[65536];
  bool ok = true;
  while (out.size() < limit) {
    // The size is worked out anew from what has arrived, since a read may be short: a limit of
    // 100000 asks for 65536 bytes, then for 34464 if the first read was full.
    const std::size_t want = std::min<std::size_t>(sizeof buf, limit - out.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

namespace {

std::optional<WriteFault>& writeFault() {
  static std::optional<WriteFault> fault;
  return fault;
}

// The room the test fault leaves for a write into `path`, or nullopt when no fault applies.
std::optional<std::size_t*> faultRoom(const fs::path& path) {
  std::optional<WriteFault>& fault = writeFault();
  if (!fault) return std::nullopt;
  std::error_code ec;
  // Both paths are made absolute and compared element by element, so the folder /t/a covers /t/a/x
  // but not /t/ab. Links are not resolved.
  const fs::path where = fs::absolute(path, ec).lexically_normal();
  const fs::path folder = fs::absolute(fault->folder, ec).lexically_normal();
  auto w = where.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++w) {
    if (f->empty()) continue;  // the empty last element of a folder written with a trailing separator
    if (w == where.end() || *w != *f) return std::nullopt;
  }
  // A pointer to the shared count, not a copy, so that bytes written to one file shrink the room
  // left for the next.
  return &fault->room;
}

}  // namespace

void setWriteFault(std::optional<WriteFault> fault) { writeFault() = std::move(fault); }

void writeAll(int fd, std::string_view data, const fs::path& path) {
  std::size_t done = 0;
  const std::optional<std::size_t*> room = faultRoom(path);
  while (done < data.size()) {
    std::size_t want = data.size() - done;
    if (room) {
      // With room 10 and 25 bytes to write, at most 10 go out; once the room is 0 the next pass
      // throws. Data that just fits ends the loop before this test.
      want = std::min(want, **room);
      if (want == 0) throw FileError::fromErrno(ENOSPC, path.string());
    }
    const ssize_t n = ::write(fd, data.data() + done, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::fromErrno(errno, path.string());
    }
    if (n == 0) throw FileError::fromErrno(ENOSPC, path.string());
    if (room) **room -= static_cast<std::size_t>(n);
    done += static_cast<std::size_t>(n);
  }
}

void syncFolder(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError::fromErrno(errno, dir.string());
  if (::fsync(fd) != 0 && errno != EINVAL) {  // a file system without folder sync has nothing to flush
    // Saved because close may change errno.
    const int err = errno;
    ::close(fd);
    throw FileError::fromErrno(err, dir.string());
  }
  ::close(fd);
}

namespace {
// What follows the file's name in the name of a temporary file beside it; mkstemp puts six
// letters or digits in place of the Xs.
constexpr std::string_view kTempMarker = ".vldtmp-";
constexpr std::string_view kTempXs = "XXXXXX";
constexpr std::size_t kNameMax = 255;  // bytes of a file name
}  // namespace

std::string tempTemplateBeside(const fs::path& file) {
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::string name = file.filename().string();
  // 1 + 8 + 6 = 15 bytes are added, so at most 240 bytes of the name are kept. The name game.vld
  // becomes .game.vld.vldtmp-XXXXXX.
  constexpr std::size_t kExtra = 1 + kTempMarker.size() + kTempXs.size();
  if (name.size() > kNameMax - kExtra) name.resize(kNameMax - kExtra);
  name.insert(0, 1, '.');
  name += kTempMarker;
  name += kTempXs;
  return (dir / name).string();
}

FileReplacement::FileReplacement(const fs::path& path, std::optional<unsigned> mode) : path_(path) {
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    throw FileError::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path.string());
  temp_ = tempTemplateBeside(path);
  // mkstemp writes the name it chose into temp_, which the later rename and unlink rely on.
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) throw FileError::fromErrno(errno, path.string());
  mode_t wanted = 0644;
  if (mode) wanted = static_cast<mode_t>(*mode);
  else if (::stat(path.c_str(), &st) == 0) wanted = st.st_mode & 07777;
  if (::fchmod(fd_, wanted) != 0) {
    // The destructor does not run when the constructor throws, so the clean-up is done here by
    // hand.
    const int err = errno;
    ::close(fd_);
    ::unlink(temp_.c_str());
    fd_ = -1;
    throw FileError::fromErrno(err, path.string());
  }
}

FileReplacement::~FileReplacement() {
  // An fd_ of -1 means closed and an empty temp_ means nothing left to remove; commit sets both as
  // it goes.
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

// A failure names the file being replaced: the temporary file is the program's own business.
void FileReplacement::write(std::string_view data) { writeAll(fd_, data, path_); }

void FileReplacement::commit() {
  // Synced before the rename: otherwise a power loss could leave the file's name on data that
  // never reached the disk.
  if (::fsync(fd_) != 0) throw FileError::fromErrno(errno, path_.string());
  const int fd = fd_;
  // Cleared before the close, so that the destructor cannot close the descriptor a second time
  // when the close fails.
  fd_ = -1;
  if (::close(fd) != 0) throw FileError::fromErrno(errno, path_.string());
  if (::rename(temp_.c_str(), path_.c_str()) != 0) throw FileError::fromErrno(errno, path_.string());
  temp_.clear();  // the new file is in place
  // The rename itself reaches the disk only with the folder.
  syncFolder(path_.has_parent_path() ? path_.parent_path() : fs::path("."));
}

void replaceFile(const fs::path& path, std::string_view data, std::optional<unsigned> mode) {
  FileReplacement r(path, mode);
  r.write(data);
  r.commit();
}

bool isReplacementTempName(std::string_view name) {
  // "." + at least one character of the file's name + the marker + the six characters mkstemp
  // put in place of the Xs.
  const std::size_t tail = kTempMarker.size() + kTempXs.size();
  // The shortest match has 1 + 1 + 8 + 6 = 16 characters, such as .a.vldtmp-abc123. The length
  // test comes first because the offsets below would otherwise wrap below zero.
  if (name.size() < 1 + 1 + tail || name[0] != '.') return false;
  if (name.substr(name.size() - tail, kTempMarker.size()) != kTempMarker) return false;
  for (const char c : name.substr(name.size() - kTempXs.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Must not run while a replacement in `dir` is under way, since its temporary file matches too.
int removeStaleReplacements(const fs::path& dir) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    // is_regular_file follows links, so links need a test of their own.
    if (!it->is_regular_file(fec) || it->is_symlink(fec)) continue;
    if (!isReplacementTempName(it->path().filename().string())) continue;
    if (fs::remove(it->path(), fec)) ++removed;
  }
  return removed;
}

namespace {
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool match(std::string_view n, std::string_view p) {
  // Iterative wildcard match with one back-track point.
  std::size_t ni = 0, pi = 0, star = std::string_view::npos, mark = 0;
  // On a mismatch the last star takes one more character and matching resumes after it. For the
  // name aab and *ab, the first a matches, then a against b fails; the star takes the first a and
  // ab matches. An earlier star never needs another try.
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      // A "*" in the pattern is always the wildcard, also where the name holds a "*".
      star = pi++;
      mark = ni;
    } else if (pi < p.size() && (p[pi] == '?' || lowerAscii(p[pi]) == lowerAscii(n[ni]))) {
      ++ni;
      ++pi;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}
}  // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;
  // "*." followed by an extension also matches a name whose extension is that one only
  // (the pattern is matched against the whole name).
  return match(name, pattern);
}

std::vector<std::string> listMatching(const fs::path& dir, std::string_view pattern) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    std::string name = it->path().filename().string();
    if (matchesPattern(name, pattern)) names.push_back(std::move(name));
  }
  // Folders are listed in no fixed order; this sort goes by bytes, so capitals come before small
  // letters.
  std::sort(names.begin(), names.end());
  return names;
}

bool setCurrentDir(const fs::path& dir) { return ::chdir(dir.c_str()) == 0; }

fs::path currentDir() {
  std::error_code ec;
  return fs::current_path(ec);
}

fs::path executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

std::string upperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upperAscii(c);
  return r;
}

std::string lowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lowerAscii(c);
  return r;
}

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR LF is passed over as one line end: a CR LF LF b gives a, an empty line and b.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace plat
