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

// ASCII letter-case helpers.
std::string upperCase(std::string_view s);
std::string lowerCase(std::string_view s);
bool sameText(std::string_view a, std::string_view b);

}  // namespace plat
