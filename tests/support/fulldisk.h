// A folder whose disk is full, for the tests of failed writes: where the machine lets a test
// mount a file system, a small tmpfs is mounted on the folder and, on fill(), filled to the last
// byte, so that writes fail as they do on a real full disk (an existing file may still grow
// into the rest of its last page). Elsewhere (or with VELDAN_TEST_NO_MOUNT set) the platform's
// write fault stands in for it: writes into the folder fail once fill() was called.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files.h"

namespace testsupport {

class FullDisk {
 public:
  // `dir` must exist; whatever it holds is hidden while the small file system is mounted.
  explicit FullDisk(std::filesystem::path dir) : dir_(std::move(dir)) {
    const char* noMount = std::getenv("VELDAN_TEST_NO_MOUNT");
    if (!noMount || !*noMount)
      mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
  }
  ~FullDisk() {
    plat::setWriteFault(std::nullopt);
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }

  // No room is left from now on. `room` bytes are left to the write fault (a mounted file
  // system keeps only what its pages have left).
  void fill(std::size_t room = 0) {
    if (!mounted_) {
      plat::setWriteFault(plat::WriteFault{dir_, room});
      return;
    }
    const std::string filler = (dir_ / "filler").string();
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
  }

  // Room again: the filler removed or the fault lifted.
  void release() {
    plat::setWriteFault(std::nullopt);
    if (mounted_) ::unlink((dir_ / "filler").c_str());
  }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

}  // namespace testsupport
