// The desktop's program menu, spoken to as a conversation with the program manager: a request
// for the names of the groups, and batches of command lines "[creategroup(\"G\")]",
// "[Additem(\"file\",\"Title\")]" and "[ShowGroup(\"G\")]".
//
// `DesktopMenu` carries the commands out as freedesktop menu entries for the user: a directory
// entry and a merged menu file per group, a desktop entry per item. `RecordingProgramManager`
// keeps what it was told, for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class ProgramManager {
 public:
  virtual ~ProgramManager() = default;
  // Opens the conversation; false when no program manager answers.
  virtual bool open() = 0;
  // The text of a data item; "Groups" answers one group name per line (CR LF).
  virtual std::string request(const std::string& item) = 0;
  // Runs a batch of command lines; false when one of them could not be carried out.
  virtual bool executeMacroLines(const std::vector<std::string>& lines) = 0;
  virtual void close() = 0;
};

// One parsed command line: its name as written and its arguments, unquoted.
struct ProgmanCommand {
  std::string name;
  std::vector<std::string> args;
};
// Parses "[name(arg,"quoted arg",...)]"; false when the line is not of that form. A quoted
// argument runs to the next double quote, so it may hold ",", "(" or ")".
bool parseProgmanCommand(std::string_view line, ProgmanCommand& out);

// A text that can stand inside a double-quoted argument of a command: no double quote and no
// control character.
bool quotableInCommand(std::string_view text);

class DesktopMenu : public ProgramManager {
 public:
  // The folders default to the XDG base directories of the user ($XDG_DATA_HOME or
  // ~/.local/share, $XDG_CONFIG_HOME or ~/.config).
  DesktopMenu();
  DesktopMenu(std::filesystem::path dataHome, std::filesystem::path configHome);

  bool open() override;
  std::string request(const std::string& item) override;
  bool executeMacroLines(const std::vector<std::string>& lines) override;
  void close() override {}

  // Where the files go.
  std::filesystem::path directoryFile(const std::string& group) const;
  std::filesystem::path menuFile(const std::string& group) const;
  std::filesystem::path desktopFile(const std::string& group, const std::string& title) const;

 private:
  bool createGroup(const std::string& group);
  // The third argument of an item, when given, names its icon file.
  bool addItem(const std::string& file, const std::string& title, const std::string& icon);

  std::filesystem::path dataHome_, configHome_;
  std::string current_;  // the group that new items join
};

class RecordingProgramManager : public ProgramManager {
 public:
  bool answers = true;                 // open() succeeds
  std::vector<std::string> groups;     // what "Groups" answers
  std::vector<std::vector<std::string>> batches;
  bool opened = false, closed = false;
  bool executes = true;                // executeMacroLines succeeds

  bool open() override { return opened = answers; }
  std::string request(const std::string& item) override;
  bool executeMacroLines(const std::vector<std::string>& lines) override {
    batches.push_back(lines);
    return executes;
  }
  void close() override { closed = true; }
};

// Value escaping of the desktop entry format, and an Exec argument in its double quotes.
std::string desktopEntryEscape(std::string_view value);
std::string desktopExecArgument(std::string_view arg);
// Text escaped for XML character data.
std::string xmlEscape(std::string_view text);

}  // namespace plat
