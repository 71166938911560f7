// A lock that only one running copy of the program can hold: an advisory exclusive lock on a
// file, kept until the process ends (or the object is destroyed).
#pragma once

#include <filesystem>

namespace plat {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock on `file`, creating the file when it is missing (its content is not touched).
  // False when another process holds it.
  bool acquire(const std::filesystem::path& file);
  void release();

 private:
  int fd_ = -1;
};

}  // namespace plat
