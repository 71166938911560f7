/*
 * Appends lines to one shared log file and flushes each, so that a line already written outlasts a
 * crash of the program.
 */
#include "debuglog.h"

#include <cerrno>

#include "errors.h"

namespace game {

bool DebugEnabled = false;

DebugLogFile& DebugLog() {
  static DebugLogFile log;
  return log;
}

void DebugLogFile::open(const std::filesystem::path& file) {
  // Opening again first closes the earlier file, so its handle is not leaked.
  close();
  path_ = file;
  f_ = std::fopen(file.c_str(), "ab");
}

void DebugLogFile::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

void DebugLogFile::writeLine(const std::string& line) {
  if (!f_) throw plat::FileError("File not open (" + path_.string() + ")");
  const std::string text = line + "\r\n";
  if (std::fwrite(text.data(), 1, text.size(), f_) != text.size() || std::fflush(f_) != 0)
    throw plat::FileError::fromErrno(errno, path_.string());
}

}  // namespace game
