// Settings files in the manner of the Windows profile functions: "[section]" lines and
// "key=value" lines; section and key names match without regard to letter case, names and
// values are trimmed, the first of two equal keys wins. Every write changes the file at once:
// an existing key gets its new value in place, a missing key is added at the end of its
// section, a missing section at the end of the file. Lines end in CR LF.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

class ProfileFile {
 public:
  explicit ProfileFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // The value of the key, or nullopt when the section or the key is missing.
  std::optional<std::string> value(const std::string& section, const std::string& key) const;

  // The value, or `def` when the key is missing.
  std::string readString(const std::string& section, const std::string& key, const std::string& def) const;
  // A flag: on only for the exact text "YES".
  bool readYesNo(const std::string& section, const std::string& key, bool def) const;

  // Writes the value; raises FileError when the file cannot be written.
  void writeString(const std::string& section, const std::string& key, const std::string& value);
  void writeYesNo(const std::string& section, const std::string& key, bool on);

  // Several values of one section written in one replacement of the file, so that the file
  // holds either all of them or none.
  using Values = std::vector<std::pair<std::string, std::string>>;
  void writeStrings(const std::string& section, const Values& values);
  // The file's text with those values written, for a caller that replaces the file itself
  // together with another file.
  std::string textWith(const std::string& section, const Values& values) const;
  static std::string yesNo(bool on) { return on ? "YES" : "NO"; }
  // A value as the file reads it back: line breaks (CR, LF) taken out, since a value ends at
  // the end of its line, and blanks and tabs trimmed from both ends.
  static std::string storedValue(std::string_view value);

 private:
  std::vector<std::string> readLines() const;

  std::filesystem::path path_;
};

}  // namespace plat
