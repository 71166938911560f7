/*
 * Reads and rewrites settings text line by line, leaving lines it does not understand in their
 * place. Reads go through value and writes through textWith, where setValue changes one key at a
 * time in the lines that readLines returned; writeStrings then replaces the file once. Nothing is
 * cached: a read or a write starts from the file on disk, so changes made by others are seen.
 */
#include "profile.h"

#include "files.h"

namespace plat {
namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string> sectionOf(const std::string& line) {
  const std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const auto close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  // Text after the bracket is ignored: [ Main ] x gives Main.
  return trim(t.substr(1, close - 1));
}

// The key of a "key=value" line, or nullopt.
std::optional<std::string> keyOf(const std::string& line) {
  const std::string t = trim(line);
  if (t.empty() || t.front() == ';') return std::nullopt;
  // The first equals sign divides the line, so a=b=c has the key a and the value b=c.
  const auto eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

}  // namespace

ProfileFile::ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

std::vector<std::string> ProfileFile::readLines() const {
  std::string text;
  std::vector<std::string> lines;
  if (!readFile(path_, text)) return lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::optional<std::string> ProfileFile::value(const std::string& section, const std::string& key) const {
  bool inSection = false;
  const std::string wantSection = trim(section), wantKey = trim(key);
  for (const std::string& line : readLines()) {
    if (auto s = sectionOf(line)) {
      inSection = sameText(*s, wantSection);
      continue;
    }
    if (!inSection) continue;
    // A key with nothing after the equals sign gives an empty text, not nullopt, so the caller's
    // default is not used.
    if (auto k = keyOf(line); k && sameText(*k, wantKey)) return trim(line.substr(line.find('=') + 1));
  }
  return std::nullopt;
}

std::string ProfileFile::readString(const std::string& section, const std::string& key, const std::string& def) const {
  auto v = value(section, key);
  return v ? *v : def;
}

bool ProfileFile::readYesNo(const std::string& section, const std::string& key, bool def) const {
  auto v = value(section, key);
  return v ? *v == "YES" : def;
}

namespace {

// Sets the key in the lines: in place, at the end of its section, or in a new section.
void setValue(std::vector<std::string>& lines, const std::string& section, const std::string& key,
              const std::string& value) {
  const std::string wantSection = trim(section), wantKey = trim(key);
  bool inSection = false, sectionFound = false;
  std::size_t insertAt = 0;  // after the last non-blank line of the section
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto s = sectionOf(lines[i])) {
      // A later section of the same name is not searched; value reads from the top, so the key
      // added to the first one is the one it finds.
      if (inSection) break;  // the section ended without the key
      inSection = sameText(*s, wantSection);
      if (inSection) {
        sectionFound = true;
        // The header counts as the first place to insert after. With [A], x=1, a blank line and
        // [B], the place moves from 1 to 2, so a new key lands before the blank line.
        insertAt = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    if (auto k = keyOf(lines[i]); k && sameText(*k, wantKey)) {
      lines[i] = *k + "=" + value;  // the key keeps the spelling it has in the file
      return;
    }
    if (!trim(lines[i]).empty()) insertAt = i + 1;
  }
  if (sectionFound) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), wantKey + "=" + value);
    return;
  }
  if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
  lines.push_back("[" + wantSection + "]");
  lines.push_back(wantKey + "=" + value);
}

}  // namespace

std::string ProfileFile::storedValue(std::string_view value) {
  std::string oneLine;
  oneLine.reserve(value.size());
  for (const char c : value)
    if (c != '\r' && c != '\n') oneLine += c;
  // Trimmed after the breaks are gone, so that blanks that stood before a final break go too.
  return trim(oneLine);
}

std::string ProfileFile::textWith(const std::string& section, const Values& values) const {
  std::vector<std::string> lines = readLines();
  // Each pass sees the lines the last one changed, so the later of two equal keys in `values`
  // stays.
  for (const auto& [key, value] : values) setValue(lines, section, key, value);
  std::string text;
  // Every line is rewritten, so a file with plain LF ends comes out with CR LF.
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

void ProfileFile::writeStrings(const std::string& section, const Values& values) {
  replaceFile(path_, textWith(section, values));
}

void ProfileFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  writeStrings(section, {{key, value}});
}

void ProfileFile::writeYesNo(const std::string& section, const std::string& key, bool on) {
  writeString(section, key, yesNo(on));
}

}  // namespace plat
