// The move-conversion log "debug.log", kept open for the whole run when the program was
// started with "PGNDEBUG".
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace game {

class DebugLogFile {
 public:
  ~DebugLogFile() { close(); }

  // Opens the file for appending (created when missing). An open that fails is not reported
  // here; the first line written then raises the file error.
  void open(const std::filesystem::path& file);
  void close();
  bool isOpen() const { return f_ != nullptr; }

  // Writes one line; raises plat::FileError when the log could not be opened or written.
  void writeLine(const std::string& line);

 private:
  std::FILE* f_ = nullptr;
  std::filesystem::path path_;
};

extern bool DebugEnabled;
DebugLogFile& DebugLog();

}  // namespace game
