/*
 * Carries out program manager commands by writing menu files into the user's data and
 * configuration folders. A batch is parsed line by line and handed to createGroup or addItem,
 * which share current_: a group has to be created before items can join it. addItem writes its
 * desktop entry and then runs createGroup again, which rebuilds the menu from the entries found on
 * disk. File names come from slug, so the same group and title lead back to the same files.
 * request reads the group names back out of the directory files.
 */
#include "progman.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "files.h"

namespace plat {

namespace fs = std::filesystem;

// Strips the brackets, splits the name from the argument list at the first "(", then walks the
// list comma by comma. `out` is cleared first and may be partly filled when the answer is false,
// so callers should use it only after true.
bool parseProgmanCommand(std::string_view line, ProgmanCommand& out) {
  out = {};
  // At least two characters must remain between the brackets, or the look at line.back() below
  // would have nothing to read.
  if (line.size() < 4 || line.front() != '[' || line.back() != ']') return false;
  line = line.substr(1, line.size() - 2);
  const std::size_t open = line.find('(');
  if (open == std::string_view::npos || line.back() != ')') return false;
  out.name = std::string(line.substr(0, open));
  if (out.name.empty()) return false;
  // The "(" stands before the final ")", so the length cannot go below zero: "a()" has open = 1
  // and size 3, which gives 0, an empty list.
  std::string_view rest = line.substr(open + 1, line.size() - open - 2);
  if (rest.empty()) return true;
  std::size_t i = 0;
  // Blanks are not skipped: in `"a", "b"` the second argument starts with a blank, is read as
  // unquoted, and fails on its quote. A comma at the end adds an empty last argument, so "f(a,)"
  // has two.
  for (;;) {
    std::string arg;
    if (i < rest.size() && rest[i] == '"') {
      const std::size_t end = rest.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      arg = std::string(rest.substr(i + 1, end - i - 1));
      i = end + 1;
      if (i < rest.size() && rest[i] != ',') return false;
    } else {
      const std::size_t end = std::min(rest.find(',', i), rest.size());
      arg = std::string(rest.substr(i, end - i));
      if (arg.find('"') != std::string::npos) return false;
      i = end;
    }
    out.args.push_back(std::move(arg));
    if (i >= rest.size()) return true;
    ++i;  // the comma
  }
}

bool quotableInCommand(std::string_view text) {
  // The bytes are taken as unsigned so that those from 0x80 up, as in accented letters, pass; as
  // signed values they would fall below 0x20 and be refused.
  for (unsigned char c : text)
    if (c == '"' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string desktopEntryEscape(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  // The format ignores blanks right after the "=", so a leading one would be lost when the entry
  // is read. The backslash of "\s" is put in after the loop, which would otherwise have doubled
  // it.
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

// The two layers must stay in this order, as a reader undoes them in reverse. A "$" becomes "\$"
// and then "\\$"; a single backslash ends as four. An undoubled "%" would be read as the start of
// a field code.
std::string desktopExecArgument(std::string_view arg) {
  // Inside the double quotes of an Exec argument, the quote, the backquote, the dollar sign and
  // the backslash take a backslash; a percent sign is doubled. The value as a whole is then
  // escaped as every string of the format is.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return desktopEntryEscape(quoted);
}

// Works character by character over the input, so the "&" of an entity it has just written is not
// escaped again.
std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

fs::path homeDir() {
  const char* h = std::getenv("HOME");
  return h && *h ? fs::path(h) : fs::path("/");
}

fs::path baseDir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // A relative path in the variable is ignored like an unset or empty one, and the fallback below
  // the home folder is used.
  if (v && *v == '/') return fs::path(v);
  return homeDir() / fallback;
}

// A file-name part for a text: ASCII letters and digits in lower case, every other run of
// characters one "-", and a short hash of the whole text so that distinct names never meet.
std::string slug(std::string_view text) {
  // "My Games!" gives "my-games" before the hash. Separators at the start add nothing, and the one
  // left at the end is taken off below. A text without ASCII letters or digits leaves s empty, and
  // "group" stands in for it.
  std::string s;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) s += static_cast<char>(c);
    else if (c >= 'A' && c <= 'Z') s += static_cast<char>(c - 'A' + 'a');
    else if (!s.empty() && s.back() != '-') s += '-';
  }
  while (!s.empty() && s.back() == '-') s.pop_back();
  if (s.size() > 40) s.resize(40);
  std::uint32_t h = 2166136261u;
  // The hash runs over the text as given, not over the shortened s, so "Chess" and "chess" share
  // the readable part but differ in the suffix.
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", h);
  return (s.empty() ? std::string("group") : s) + "-" + hex;
}

// Undoes desktopEntryEscape. An unknown escape yields the character after the backslash, and a
// lone backslash at the end is kept.
std::string unescapeValue(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Makes the missing parent folders first, since the temporary file of replaceFile goes into the
// same folder. Exceptions end here as false, the form in which the callers report failure.
bool writeWhole(const fs::path& p, const std::string& data) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  if (ec) return false;
  try {
    replaceFile(p, data);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool isExecutableFile(const fs::path& p) {
  std::error_code ec;
  // The check for a regular file is needed because folders usually carry the execute permission
  // too.
  return fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

constexpr const char* kPrefix = "veldan-";

}  // namespace

DesktopMenu::DesktopMenu()
    : DesktopMenu(baseDir("XDG_DATA_HOME", ".local/share"), baseDir("XDG_CONFIG_HOME", ".config")) {}

DesktopMenu::DesktopMenu(fs::path dataHome, fs::path configHome)
    : dataHome_(std::move(dataHome)), configHome_(std::move(configHome)) {}

fs::path DesktopMenu::directoryFile(const std::string& group) const {
  return dataHome_ / "desktop-directories" / (kPrefix + slug(group) + ".directory");
}
fs::path DesktopMenu::menuFile(const std::string& group) const {
  return configHome_ / "menus" / "applications-merged" / (kPrefix + slug(group) + ".menu");
}
fs::path DesktopMenu::desktopFile(const std::string& group, const std::string& title) const {
  return dataHome_ / "applications" / (kPrefix + slug(group) + "-" + slug(title) + ".desktop");
}

bool DesktopMenu::open() {
  // The menu lives in the user's own folders; the conversation opens when they can be made.
  std::error_code ec;
  fs::create_directories(dataHome_, ec);
  if (ec) return false;
  fs::create_directories(configHome_, ec);
  return !ec;
}

std::string DesktopMenu::request(const std::string& item) {
  // An unknown item gets the same empty answer as a menu without groups.
  if (!sameText(item, "Groups")) return {};
  std::vector<std::string> names;
  std::error_code ec;
  // With `ec` given, a missing folder yields an empty loop rather than an exception, so the answer
  // is then empty.
  for (const auto& e : fs::directory_iterator(dataHome_ / "desktop-directories", ec)) {
    const std::string file = e.path().filename().string();
    if (file.rfind(kPrefix, 0) != 0 || e.path().extension() != ".directory") continue;
    std::string text;
    if (!readFile(e.path(), text)) continue;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + pos, end - pos);
      // Only the first "Name=" line counts. Its value is unescaped, so the caller gets the name
      // that createGroup was given.
      if (line.rfind("Name=", 0) == 0) {
        names.push_back(unescapeValue(line.substr(5)));
        break;
      }
      pos = end + 1;
    }
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + "\r\n";
  return out;
}

// A line that fails does not stop the batch: the later ones still run, and the answer is false if
// at least one failed.
bool DesktopMenu::executeMacroLines(const std::vector<std::string>& lines) {
  bool ok = true;
  for (const std::string& line : lines) {
    ProgmanCommand cmd;
    if (!parseProgmanCommand(line, cmd)) {
      ok = false;
      continue;
    }
    const std::string name = lowerCase(cmd.name);
    if (name == "creategroup" && !cmd.args.empty()) {
      // The call stands before "&& ok" on purpose; the other way round, one earlier failure would
      // keep the later commands from running.
      ok = createGroup(cmd.args[0]) && ok;
    } else if (name == "additem" && cmd.args.size() >= 2) {
      ok = addItem(cmd.args[0], cmd.args[1], cmd.args.size() >= 3 ? cmd.args[2] : std::string()) && ok;
    } else if (name == "showgroup") {
      // The desktop shows new menu entries by itself.
    } else {
      ok = false;
    }
  }
  return ok;
}

bool DesktopMenu::createGroup(const std::string& group) {
  if (group.empty() || !quotableInCommand(group)) return false;
  // addItem passes current_ itself as `group`, so this can be a self-assignment. Clearing or
  // moving current_ before this point would also empty the argument.
  current_ = group;
  const std::string directory = "[Desktop Entry]\nType=Directory\nName=" + desktopEntryEscape(group) + "\n";
  if (!writeWhole(directoryFile(group), directory)) return false;
  // The menu names the group's items by their file names; it is written again as items join.
  std::string menu =
      "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" +
      xmlEscape(group) + "</Name>\n    <Directory>" + xmlEscape(directoryFile(group).filename().string()) +
      "</Directory>\n    <Include>\n";
  std::vector<std::string> items;
  std::error_code ec;
  // The items are found by file name alone: desktopFile puts the same prefix and group slug in
  // front. The two must change together, or the menu loses its items. Creating an existing group
  // again keeps its items for the same reason.
  const std::string itemPrefix = kPrefix + slug(group) + "-";
  for (const auto& e : fs::directory_iterator(dataHome_ / "applications", ec)) {
    const std::string f = e.path().filename().string();
    if (f.rfind(itemPrefix, 0) == 0 && e.path().extension() == ".desktop") items.push_back(f);
  }
  // Folder order is unspecified; sorting gives the same menu text for the same set of items.
  std::sort(items.begin(), items.end());
  for (const std::string& f : items) menu += "      <Filename>" + xmlEscape(f) + "</Filename>\n";
  menu += "    </Include>\n  </Menu>\n</Menu>\n";
  return writeWhole(menuFile(group), menu);
}

// Fails until a createGroup has set current_, which then stays set across batches. A second item
// with the same title in the group replaces the first one's entry.
bool DesktopMenu::addItem(const std::string& file, const std::string& title, const std::string& icon) {
  if (current_.empty() || file.empty() || !quotableInCommand(file) || !quotableInCommand(title) ||
      !quotableInCommand(icon))
    return false;
  const fs::path target(file);
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + desktopEntryEscape(title) + "\n";
  if (isExecutableFile(target)) {
    entry += "Exec=" + desktopExecArgument(target.string()) + "\n";
    entry += "Path=" + desktopEntryEscape(target.parent_path().string()) + "\n";
  } else {
    // Documents open with the desktop's opener.
    entry += "Exec=xdg-open " + desktopExecArgument(target.string()) + "\n";
  }
  // An icon file that is not there leaves the desktop's default icon.
  std::error_code ec;
  if (!icon.empty() && fs::is_regular_file(fs::path(icon), ec)) entry += "Icon=" + desktopEntryEscape(icon) + "\n";
  entry += "Terminal=false\n";
  if (!writeWhole(desktopFile(current_, title), entry)) return false;
  // Has to come after the entry is written, since createGroup lists just the files it finds in the
  // folder.
  return createGroup(current_);
}

// Answers in the line format of DesktopMenu, but with the groups in the order they were stored,
// not sorted.
std::string RecordingProgramManager::request(const std::string& item) {
  if (!sameText(item, "Groups")) return {};
  std::string out;
  for (const std::string& g : groups) out += g + "\r\n";
  return out;
}

}  // namespace plat
