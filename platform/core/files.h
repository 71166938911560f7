// File helpers: whole-file reads and safe replacement, name patterns as the desktop matched
// them (letter case ignored), the working directory and the executable's place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

namespace fs = std::filesystem;

// Reads the whole file; false when it cannot be opened or read.
bool readFile(const fs::path& path, std::string& out);

// Reads at most `limit` bytes from the start of the file.
bool readFilePrefix(const fs::path& path, std::size_t limit, std::string& out);

// Replaces the file with `data`: written to a temporary file in the same folder, flushed, and
// renamed over the old one only when everything was written. On failure the old file is intact
// and FileError is raised. The new file keeps the permission bits of the old one (0644 for a
// new file) unless `mode` is given, which then holds whatever stood there before.
void replaceFile(const fs::path& path, std::string_view data, std::optional<unsigned> mode = std::nullopt);

// The mkstemp template of a temporary file beside `file`: "." + the file's name +
// ".vldtmp-XXXXXX" in the same folder, the name cut short so that the whole still fits a file
// name (a name near the limit must not make a replacement impossible). Every temporary file
// the program makes beside one of its files is named from here, so that start-up can tell the
// program's own temporaries from a player's files.
std::string tempTemplateBeside(const fs::path& file);

// A replacement of a whole file under way: the new contents go into a temporary file beside
// it (named from tempTemplateBeside, six letters or digits in place of the Xs), and only Commit
// puts it in the file's place, by a rename, after the data and then the folder are synced, so
// that the file is at any moment either the old one or the new one, whole, also after a power
// loss. Until Commit, and when anything fails, the old file is untouched; a replacement that is
// destroyed without Commit removes its temporary file. Failures raise FileError naming the file.
class FileReplacement {
 public:
  // `mode` as for replaceFile. An existing entry of that name that is not a regular file (a
  // folder, a device) is refused.
  explicit FileReplacement(const fs::path& path, std::optional<unsigned> mode = std::nullopt);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  void write(std::string_view data);
  void commit();

 private:
  fs::path path_;
  std::string temp_;
  int fd_ = -1;
};

// The folder's list of names flushed to the disk (after a rename in it); a folder that cannot
// be opened or synced raises FileError.
void syncFolder(const fs::path& dir);

// Whether `name` has the pattern of a replacement's temporary file: "." + at least one
// character + ".vldtmp-" + six letters or digits.
bool isReplacementTempName(std::string_view name);

// Removes the temporary files that replacements cut short (a kill, a power loss) left in
// `dir`: regular files whose names have the replacement's pattern, in `dir` itself only.
// Answers how many were removed; a missing folder has none.
int removeStaleReplacements(const fs::path& dir);

// Writes the whole of `data` to an open descriptor; a failed write or one that makes no
// progress raises FileError naming `path` ("Disk full" for the latter).
void writeAll(int fd, std::string_view data, const fs::path& path);

// For tests that need a full disk where no small file system can be mounted: while set,
// writes through writeAll into files under `folder` take at most `room` more bytes in all and
// then fail with "disk full".
struct WriteFault {
  fs::path folder;
  std::size_t room = 0;
};
void setWriteFault(std::optional<WriteFault> fault);

// Wildcard match of a file name against a pattern of "*" and "?", letter case ignored
// (ASCII), as "*.vld" matches "GAME.VLD". A pattern "*.*" matches every name.
bool matchesPattern(std::string_view name, std::string_view pattern);

// The names (not paths) of the regular files in `dir` that match `pattern`, sorted.
std::vector<std::string> listMatching(const fs::path& dir, std::string_view pattern);

// The working directory.
bool setCurrentDir(const fs::path& dir);
fs::path currentDir();

// The full path of the running executable.
fs::path executablePath();

// The lines of a text: each ends at CR LF, a lone CR or a lone LF; a last line without its end
// counts, a final line end adds no empty line.
std::vector<std::string> splitLines(std::string_view text);

// ASCII letter-case helpers.
std::string upperCase(std::string_view s);
std::string lowerCase(std::string_view s);
bool sameText(std::string_view a, std::string_view b);

}  // namespace plat
