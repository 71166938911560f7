/*
 * Copies a file by writing a temporary file in the target's folder, syncing it and renaming it
 * over the target, so that a copy failing before the rename leaves the old target untouched. The
 * fileio steps return 0 or an errno value and first ask an optional hook, which can make a step
 * fail without running it. CopyFileChecked turns expected failures into result codes and raises
 * the others as plat::FileError, while two small guards close descriptors and remove the temporary
 * file on every way out.
 */
#include "copyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errors.h"
#include "files.h"

namespace maildesk {

namespace fileio {

namespace {
FaultHook& hook() {
  static FaultHook h;
  return h;
}
}  // namespace

void setFaultHook(FaultHook h) { hook() = std::move(h); }

int injectedFault(Step step, const fs::path& file) { return hook() ? hook()(step, file) : 0; }

// A negative offset writes at the descriptor's current position; any other writes at that place in
// the file and leaves the position alone. The hook is asked before each round, so it can also fail
// a write that is partly done.
int writeAll(int fd, const void* data, std::size_t size, const fs::path& file, long long offset) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    if (const int err = injectedFault(Step::Write, file)) return err;
    const ssize_t n = offset < 0 ? ::write(fd, p + done, size - done)
                                 : ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this a write that makes no progress would repeat forever; it is reported as a full
    // disk.
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int syncFile(int fd, const fs::path& file) {
  if (const int err = injectedFault(Step::Sync, file)) return err;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Syncing a file does not cover its name, which belongs to the folder, so a rename needs this step
// as well. The path is empty for a bare file name and then means the current folder.
int syncFolder(const fs::path& dir) {
  const fs::path d = dir.empty() ? fs::path(".") : dir;
  if (const int err = injectedFault(Step::Sync, d)) return err;
  const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  // Some file systems cannot sync a folder; the rename is then as durable as they make it.
  if (err == EINVAL || err == EROFS) err = 0;
  ::close(fd);
  return err;
}

int renameFile(const fs::path& from, const fs::path& to) {
  if (const int err = injectedFault(Step::Rename, to)) return err;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int createTempBeside(const fs::path& file, fs::path& tempPath) {
  std::string tmpl = plat::tempTemplateBeside(file);
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  // mkostemp has put the real name into the template by now. On failure tempPath stays as it was,
  // so the caller's guard has nothing to remove.
  if (fd >= 0) tempPath = tmpl;
  return fd;
}

}  // namespace fileio

namespace {

// Owns one descriptor and cannot be copied, since two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int closeChecked() {
    const int fd = fd_;
    // Forgotten before the close, so that the destructor does not close the number again even when
    // this close reports an error.
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
struct TempGuard {
  fs::path path;
  ~TempGuard() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Equal text, then the same existing file through any link, then equal normalised paths. A path
// that cannot be resolved counts as different.
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  const bool eq = fs::equivalent(a, b, ec);
  if (!ec && eq) return true;
  // Two spellings of a file that does not exist yet: compare the normal forms of the paths.
  const fs::path na = fs::weakly_canonical(fs::absolute(a, ec), ec);
  if (ec) return false;
  const fs::path nb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return !ec && na == nb;
}

// Where a Target that is a link points; Target itself otherwise.
fs::path realTarget(const std::string& target) {
  std::error_code ec;
  fs::path p = target;
  // A rename onto a link would replace the link instead of the file behind it, so links are
  // followed first. A relative link counts from its own folder: /a/l pointing to b/x gives /a/b/x.
  // The limit of 40 ends circular links.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

}  // namespace

std::uint8_t CopyFileChecked(const std::string& Source, const std::string& Target) {
  if (sameFile(Source, Target)) return cfSameFile;

  Fd src(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
  if (src.get() < 0) return cfSourceFailed;
  struct stat sst {};
  if (::fstat(src.get(), &sst) != 0 || !S_ISREG(sst.st_mode)) return cfSourceFailed;

  const fs::path target = realTarget(Target);
  struct stat tst {};
  const bool targetExists = ::stat(target.c_str(), &tst) == 0;
  if (targetExists && !S_ISREG(tst.st_mode)) return cfTargetFailed;

  TempGuard temp;
  // Declared after the guard and so destroyed before it: the file is closed first, then unlinked.
  Fd dst(fileio::createTempBeside(target, temp.path));
  if (dst.get() < 0) return cfTargetFailed;
  // An existing target keeps its own permissions and a new one takes the source's; mkostemp alone
  // would leave the file to its owner only.
  const mode_t mode = (targetExists ? tst.st_mode : sst.st_mode) & 07777;
  if (::fchmod(dst.get(), mode) != 0) return cfTargetFailed;

  char block[2048];
  for (;;) {
    // A source of 5000 bytes comes as 2048, 2048 and 904, and the next read answers 0; a short
    // read is written as it is.
    const ssize_t n = ::read(src.get(), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw plat::FileError::fromErrno(errno, Source);
    }
    if (n == 0) break;
    if (const int err = fileio::writeAll(dst.get(), block, static_cast<std::size_t>(n), target)) {
      if (err == ENOSPC || err == EDQUOT || err == EFBIG) return cfShortWrite;
      throw plat::FileError::fromErrno(err, target.string());
    }
  }
  // Must come before the rename, or a crash could leave the target's name on data that never
  // reached the disk.
  if (const int err = fileio::syncFile(dst.get(), target)) {
    if (err == ENOSPC || err == EDQUOT) return cfShortWrite;
    throw plat::FileError::fromErrno(err, target.string());
  }
  if (const int err = dst.closeChecked()) {
    if (err == ENOSPC || err == EDQUOT) return cfShortWrite;
    throw plat::FileError::fromErrno(err, target.string());
  }
  if (fileio::renameFile(temp.path, target) != 0) return cfTargetFailed;
  // The temporary name no longer exists, so the guard must not unlink it.
  temp.path.clear();
  // An error raised here comes after the target was replaced: the new contents are in place,
  // though the rename may not survive a crash.
  if (const int err = fileio::syncFolder(target.parent_path()))
    throw plat::FileError::fromErrno(err, target.parent_path().string());
  return cfCopied;
}

}  // namespace maildesk
