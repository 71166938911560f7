// The installer, run with scripted boxes and a recording or scratch program menu.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "application.h"
#include "dialogs.h"
#include "files.h"
#include "install1.h"
#include "progman.h"
#include "qtext.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string readText(const fs::path& p) {
  std::string s;
  plat::readFile(p, s);
  return s;
}

// A distribution folder of test files, with the installer's list.
void makeDistribution(const fs::path& dir, const std::string& list) {
  fs::create_directories(dir);
  for (const char* f : {"veldan", "setup", "libvldpgn16.so"}) {
    writeText(dir / f, std::string("program ") + f);
    fs::permissions(dir / f, fs::perms(0755));
  }
  for (const char* f : {"unknown.bmp", "veldan.html", "firststeps.html"}) writeText(dir / f, std::string("file ") + f);
  writeText(dir / "setup.lst", list);
}

const std::string kList =
    "veldan veldan\nlibvldpgn16.so libvldpgn16.so\nsetup setup\nunknown.bmp unknown.bmp\n"
    "veldan.html veldan.html\nfirststeps.html firststeps.html\n";

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (plat::app().Terminated()) plat::app().Run();
    dialogs = &plat::installScriptedDialogs();
    plat::app().Title = "Veldan setup";
    source = scratch.path / "dist";
    makeDistribution(source, kList);
    form = std::make_unique<setup::TInstall1>();
    group = std::make_unique<setup::TGroupDialog>();
    form->GroupDialog = group.get();
    auto pm = std::make_unique<plat::RecordingProgramManager>();
    menu = pm.get();
    form->DdeClientConv = std::move(pm);
    setup::paths().InstallerDir = source.string() + "/";
  }
  void TearDown() override {
    if (plat::app().Terminated()) plat::app().Run();
    plat::setCurrentDir(fs::temp_directory_path());
  }
  void install(const fs::path& target) {
    form->EditDirectory->setText(QString::fromStdString(target.string()));
    form->InstallButtonClick();
  }
  void groupAnswers(const std::string& name, int result = plat::mrOk) {
    dialogs->modalHandlers["setup::TGroupDialog"] = [name, result](QDialog& d) {
      static_cast<setup::TGroupDialog&>(d).EditGroup->setText(QString::fromStdString(name));
      return result;
    };
  }

  TempDir scratch;
  fs::path source;
  plat::ScriptedDialogs* dialogs = nullptr;
  std::unique_ptr<setup::TInstall1> form;
  std::unique_ptr<setup::TGroupDialog> group;
  plat::RecordingProgramManager* menu = nullptr;
};

TEST_F(SetupTest, FreshInstallationCreatesTheDirectoryCopiesTheListAndMakesTheGroup) {
  const fs::path target = scratch.path / "inst";
  menu->groups = {"Games", "Accessories"};
  dialogs->messageAnswers = {plat::mrYes, plat::mrOk, plat::mrYes};
  groupAnswers("VELDAN");
  install(target);

  const std::string t = fs::canonical(target).string() + "/";
  const std::string s = source.string() + "/";
  EXPECT_EQ(dialogs->messages(),
            (std::vector<std::string>{"Cannot find " + target.string() + "/ create it?", "Created directory " + t,
                                      "You are going to install Veldan from\r\r" + s + "\r\rto\r\r" + t}));
  for (const char* f : {"veldan", "setup", "libvldpgn16.so", "unknown.bmp", "veldan.html", "firststeps.html"})
    EXPECT_EQ(readText(target / f), readText(source / f)) << f;
  // The programs keep their permission bits and can run.
  EXPECT_EQ(fs::status(target / "veldan").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(target / "setup").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(target / "setup.lst"));

  // The existing groups were offered, and the group was made with its three items.
  ASSERT_EQ(group->ListBox->count(), 2);
  EXPECT_EQ(group->ListBox->item(0)->text().toStdString(), "Games");
  ASSERT_EQ(menu->batches.size(), 2u);
  EXPECT_EQ(menu->batches[0],
            (std::vector<std::string>{"[creategroup(\"VELDAN\")]",
                                      "[Additem(\"" + t + "veldan\",\"Veldan\",\"" + t + "veldan.png\")]",
                                      "[Additem(\"" + t + "veldan.html\",\"Veldan Help\",\"" + t + "veldan.png\")]",
                                      "[Additem(\"" + t + "firststeps.html\",\"Veldan First Steps\",\"" + t +
                                          "veldan.png\")]"}));
  EXPECT_EQ(menu->batches[1], (std::vector<std::string>{"[ShowGroup(\"VELDAN\")]"}));
  EXPECT_TRUE(menu->closed);
  EXPECT_TRUE(plat::app().Terminated());
}

// A folder picked with Browse whose name is German, French, Russian and Chinese: the files go
// into that folder under its own bytes, the boxes name it in their Windows-1252 text.
TEST_F(SetupTest, AFolderOfTheDesktopChosenWithBrowse) {
  const QString chosen = QString::fromStdString(scratch.path.string()) + QString::fromUtf8("/Schach für Ségolène – Шахматы 象棋");
  const std::string target = plat::pathFromQt(chosen);
  dialogs->answerFile(chosen);
  form->Button1->click();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "directory");
  EXPECT_EQ(form->EditDirectory->text(), chosen);
  dialogs->messageAnswers = {plat::mrYes, plat::mrOk, plat::mrYes};
  groupAnswers("VELDAN");
  form->InstallButton->click();
  ASSERT_TRUE(fs::is_directory(target));
  for (const char* f : {"veldan", "setup", "libvldpgn16.so", "unknown.bmp", "veldan.html", "firststeps.html"})
    EXPECT_EQ(readText(fs::path(target) / f), readText(source / f)) << f;
  std::size_t folders = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch.path)) ++folders;
  EXPECT_EQ(folders, 2u);  // the distribution and the new folder, no second one
  const std::string shown = scratch.path.string() + "/Schach f\xFCr S\xE9gol\xE8ne \x96 ??????? ??/";
  ASSERT_EQ(dialogs->messages().size(), 3u);
  EXPECT_EQ(dialogs->messages()[0], "Cannot find " + shown + " create it?");
  EXPECT_EQ(dialogs->messages()[1], "Created directory " + shown);
  ASSERT_EQ(menu->batches.size(), 2u);
  EXPECT_EQ(menu->batches[0][1], "[Additem(\"" + target + "/veldan\",\"Veldan\",\"" + target + "/veldan.png\")]");
  // Browse again starts from the folder in the edit.
  dialogs->shown.clear();
  form->Button1->click();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, target);
}

TEST_F(SetupTest, GroupNamesReachTheMenuInUtf8) {
  // The desktop's menu files are UTF-8: a name outside ASCII is offered and made as UTF-8.
  const std::string echecs = "\xC3\x89" "checs";  // "Échecs"
  menu->groups = {echecs};
  dialogs->messageAnswers = {plat::mrYes, plat::mrOk, plat::mrYes};
  groupAnswers(echecs);
  install(scratch.path / "inst");
  ASSERT_EQ(group->ListBox->count(), 1);
  EXPECT_EQ(group->ListBox->item(0)->text(), QString::fromUtf8("\xC3\x89" "checs"));
  ASSERT_EQ(menu->batches.size(), 2u);
  EXPECT_EQ(menu->batches[0][0], "[creategroup(\"" + echecs + "\")]");
  EXPECT_EQ(menu->batches[1], (std::vector<std::string>{"[ShowGroup(\"" + echecs + "\")]"}));
}

TEST_F(SetupTest, TheDistributionFolderIsRefusedUnderAnySpelling) {
  fs::create_directory_symlink(source, scratch.path / "link");
  for (const std::string& typed : {source.string(), source.string() + "/", source.string() + "/.",
                                   (scratch.path / "link").string(), (source / ".." / "dist").string()}) {
    dialogs->shown.clear();
    form->EditDirectory->setText(QString::fromStdString(typed));
    form->InstallButtonClick();
    EXPECT_EQ(dialogs->messages(), (std::vector<std::string>{"Cannot install in the source directory " + typed}));
    EXPECT_FALSE(plat::app().Terminated());
  }
  EXPECT_TRUE(menu->batches.empty());
}

TEST_F(SetupTest, RefusalsAndStopsLeaveTheWindowOpen) {
  // Only the last level of a missing directory is made.
  const fs::path deep = scratch.path / "missing" / "inst";
  dialogs->messageAnswers = {plat::mrYes};
  install(deep);
  EXPECT_EQ(dialogs->messages().back(), "Cannot create directory " + deep.string() + "/");
  EXPECT_FALSE(fs::exists(scratch.path / "missing"));

  // A directory that the player does not want created.
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrNo};
  install(scratch.path / "other");
  EXPECT_EQ(dialogs->messages().size(), 1u);
  EXPECT_FALSE(fs::exists(scratch.path / "other"));

  // A directory that cannot stand in the menu's commands is refused before anything is done.
  dialogs->shown.clear();
  const fs::path quoted = scratch.path / "a\"b";
  install(quoted);
  EXPECT_EQ(dialogs->messages(), (std::vector<std::string>{"Not a valid directory name: " + quoted.string()}));
  EXPECT_FALSE(fs::exists(quoted));
  EXPECT_FALSE(plat::app().Terminated());
  EXPECT_TRUE(menu->batches.empty());
}

TEST_F(SetupTest, AnOlderInstallationIsLeftAloneOnNoAndReplacedOnYes) {
  const fs::path target = scratch.path / "old";
  fs::create_directory(target);
  writeText(target / "veldan", "old program");
  writeText(target / "veldan.ini", "[SETUP]\r\nUser=me\r\n");
  dialogs->messageAnswers = {plat::mrYes, plat::mrNo};
  install(target);
  ASSERT_EQ(dialogs->messages().size(), 2u);
  EXPECT_EQ(dialogs->messages()[1],
            "There is an older version of Veldan installed\rIf you install there the program will try to\r"
            "import your existing files\r\rDo you want to continue?");
  EXPECT_EQ(readText(target / "veldan"), "old program");
  EXPECT_FALSE(fs::exists(target / "setup"));
  EXPECT_FALSE(plat::app().Terminated());

  dialogs->messageAnswers = {plat::mrYes, plat::mrYes};
  groupAnswers("VELDAN", plat::mrCancel);
  install(target);
  EXPECT_EQ(readText(target / "veldan"), "program veldan");
  // The player's own files are not in the list and stay as they were.
  EXPECT_EQ(readText(target / "veldan.ini"), "[SETUP]\r\nUser=me\r\n");
  // Cancelling the group dialog sends no command and still ends the installer.
  EXPECT_TRUE(menu->batches.empty());
  EXPECT_TRUE(plat::app().Terminated());
}

TEST_F(SetupTest, ARelativeNameIsTheFolderBelowWhereSetupWasStarted) {
  // "inst" typed while setup runs in the scratch folder: the older installation there is the one
  // found and replaced, and nothing goes into a folder "inst" inside it.
  const fs::path target = scratch.path / "inst";
  fs::create_directories(target / "inst");
  writeText(target / "veldan", "old program");
  ASSERT_TRUE(plat::setCurrentDir(scratch.path));
  dialogs->messageAnswers = {plat::mrYes, plat::mrYes};
  groupAnswers("VELDAN", plat::mrCancel);
  install("inst");
  const std::string t = target.string() + "/";
  ASSERT_EQ(dialogs->messages().size(), 2u) << testing::PrintToString(dialogs->messages());
  EXPECT_EQ(dialogs->messages()[0], "You are going to install Veldan from\r\r" + source.string() + "/\r\rto\r\r" + t);
  EXPECT_TRUE(dialogs->messages()[1].starts_with("There is an older version of Veldan installed"));
  EXPECT_EQ(readText(target / "veldan"), "program veldan");
  EXPECT_FALSE(fs::exists(target / "inst" / "veldan"));
}

TEST_F(SetupTest, ListLines) {
  const fs::path target = scratch.path / "t";
  fs::create_directory(target);
  // Blank lines are passed over.
  writeText(source / "setup.lst", "\nveldan veldan\n\n   \nunknown.bmp photo.bmp\r\n");
  dialogs->messageAnswers = {plat::mrYes};
  groupAnswers("VELDAN", plat::mrCancel);
  install(target);
  EXPECT_EQ(readText(target / "photo.bmp"), "file unknown.bmp");
  EXPECT_TRUE(plat::app().Terminated());
  plat::app().Run();

  // A line without a blank names no file and stops; what was copied stays.
  const fs::path second = scratch.path / "u";
  fs::create_directory(second);
  writeText(source / "setup.lst", "veldan veldan\nsetup\nunknown.bmp unknown.bmp\n");
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrYes};
  install(second);
  EXPECT_EQ(dialogs->messages().back(), "Cannot copy file " + source.string() + "/");
  EXPECT_TRUE(fs::exists(second / "veldan"));
  EXPECT_FALSE(fs::exists(second / "unknown.bmp"));
  EXPECT_FALSE(plat::app().Terminated());

  // A copy that fails on the way (here a file that cannot be read) gets the same box, through
  // the button's handler as the player presses it.
  const fs::path third = scratch.path / "v";
  fs::create_directory(third);
  fs::create_symlink("/proc/self/mem", source / "unreadable");
  writeText(source / "setup.lst", "veldan veldan\nunreadable unreadable\nunknown.bmp unknown.bmp\n");
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrYes};
  form->EditDirectory->setText(QString::fromStdString(third.string()));
  plat::guarded([&] { form->InstallButtonClick(); });
  ASSERT_FALSE(dialogs->shown.empty());
  EXPECT_EQ(dialogs->messages().back(), "Cannot copy file " + source.string() + "/unreadable");
  EXPECT_EQ(dialogs->shown.back().type, plat::MsgType::Error);
  EXPECT_TRUE(fs::exists(third / "veldan"));
  EXPECT_FALSE(fs::exists(third / "unknown.bmp"));
  EXPECT_FALSE(plat::app().Terminated());

  // A missing list.
  fs::remove(source / "setup.lst");
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrYes};
  install(second);
  EXPECT_EQ(dialogs->messages().back(), "Cannot find " + source.string() + "/setup.lst");
}

TEST_F(SetupTest, NoProgramMenuStillEndsWithTheFilesInPlace) {
  menu->answers = false;
  const fs::path target = scratch.path / "t";
  fs::create_directory(target);
  dialogs->messageAnswers = {plat::mrYes};
  install(target);
  EXPECT_EQ(dialogs->messages().back(), "Cannot create group");
  EXPECT_TRUE(fs::exists(target / "firststeps.html"));
  EXPECT_TRUE(plat::app().Terminated());

  // A menu that takes the conversation but cannot write the group says so too.
  plat::app().Run();
  menu->answers = true;
  menu->executes = false;
  groupAnswers("VELDAN");
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrYes, plat::mrYes};
  install(target);
  EXPECT_EQ(dialogs->messages().back(), "Cannot create group");
  EXPECT_EQ(menu->batches.size(), 1u);
  EXPECT_TRUE(plat::app().Terminated());
}

TEST_F(SetupTest, CancelAndTheFrameAskBeforeEnding) {
  dialogs->messageAnswers = {plat::mrNo};
  form->Button2Click();
  EXPECT_EQ(dialogs->messages(), (std::vector<std::string>{"Abort installation?"}));
  EXPECT_FALSE(plat::app().Terminated());
  dialogs->messageAnswers = {plat::mrYes};
  form->reject();  // Escape
  EXPECT_TRUE(plat::app().Terminated());
}

TEST_F(SetupTest, GroupNamesThatWouldChangeACommandOrAPathAreRefused) {
  for (const std::string& bad : std::vector<std::string>{"a\"b", "a[b", "a]b", "a(b", "a)b", "a,b", "a/b", "a\tb", "", "  "}) {
    dialogs->shown.clear();
    group->setResult(0);
    group->EditGroup->setText(QString::fromStdString(bad));
    group->Button1Click();
    EXPECT_EQ(dialogs->messages(), (std::vector<std::string>{"Not a valid group name: " + bad})) << bad;
    EXPECT_EQ(group->result(), 0) << bad;
  }
  dialogs->shown.clear();
  group->EditGroup->setText("Chess games & more");
  group->Button1Click();
  EXPECT_TRUE(dialogs->messages().empty());
  EXPECT_EQ(group->result(), plat::mrOk);
  // A click on an existing group takes its name; a double click also accepts it.
  group->ListBox->addItem("Games");
  group->ListBox->setCurrentRow(0);
  group->setResult(0);
  group->ListBoxDblClick();
  EXPECT_EQ(group->EditGroup->text().toStdString(), "Games");
  EXPECT_EQ(group->result(), plat::mrOk);
}

// The program menu as the desktop keeps it.
TEST(DesktopMenu, CommandsBecomeMenuFilesThatTheDesktopAccepts) {
  TempDir d;
  const fs::path inst = d.path / "my games $1";
  fs::create_directory(inst);
  writeText(inst / "veldan", "#!/bin/sh\n");
  fs::permissions(inst / "veldan", fs::perms(0755));
  writeText(inst / "veldan.html", "<html></html>");
  writeText(inst / "veldan.png", "picture");
  plat::DesktopMenu menu(d.path / "data", d.path / "config");
  ASSERT_TRUE(menu.open());
  const std::string t = inst.string() + "/";
  const std::string group = "Chess & <co>";
  EXPECT_TRUE(menu.executeMacroLines({"[creategroup(\"" + group + "\")]",
                                      "[Additem(\"" + t + "veldan\",\"Veldan\",\"" + t + "veldan.png\")]",
                                      "[Additem(\"" + t + "veldan.html\",\"Veldan Help\",\"" + t + "veldan.png\")]",
                                      "[Additem(\"" + t + "veldan.html\",\"No picture\",\"" + t + "missing.png\")]",
                                      "[Additem(\"" + t + "veldan.html\",\"Two args\")]"}));
  EXPECT_TRUE(menu.executeMacroLines({"[ShowGroup(\"" + group + "\")]"}));
  EXPECT_EQ(menu.request("Groups"), group + "\r\n");

  const std::string program = readText(menu.desktopFile(group, "Veldan"));
  // "$" takes a backslash inside the quotes, and the backslash is escaped again as a value.
  EXPECT_NE(program.find("\nExec=\"" + d.path.string() + "/my games \\\\$1/veldan\"\n"), std::string::npos) << program;
  EXPECT_NE(program.find("\nPath=" + inst.string() + "\n"), std::string::npos) << program;
  EXPECT_NE(program.find("\nIcon=" + inst.string() + "/veldan.png\n"), std::string::npos) << program;
  // An icon file that is not there, or none named, leaves the desktop's own icon.
  EXPECT_EQ(readText(menu.desktopFile(group, "No picture")).find("Icon="), std::string::npos);
  EXPECT_EQ(readText(menu.desktopFile(group, "Two args")).find("Icon="), std::string::npos);
  const std::string help = readText(menu.desktopFile(group, "Veldan Help"));
  EXPECT_NE(help.find("\nIcon=" + inst.string() + "/veldan.png\n"), std::string::npos) << help;
  EXPECT_NE(help.find("Exec=xdg-open \"" + d.path.string() + "/my games \\\\$1/veldan.html\"\n"), std::string::npos) << help;
  const std::string menuText = readText(menu.menuFile(group));
  EXPECT_NE(menuText.find("<Name>Chess &amp; &lt;co&gt;</Name>"), std::string::npos) << menuText;
  EXPECT_NE(menuText.find(menu.desktopFile(group, "Veldan Help").filename().string()), std::string::npos);
  EXPECT_NE(readText(menu.directoryFile(group)).find("Name=Chess & <co>\n"), std::string::npos);

  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
    FAIL() << "desktop-file-validate is missing (Debian package desktop-file-utils)";
  for (const fs::path& f : {menu.desktopFile(group, "Veldan"), menu.desktopFile(group, "Veldan Help"), menu.directoryFile(group)}) {
    const std::string cmd = "desktop-file-validate '" + f.string() + "' > '" + (d.path / "validate.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << f << "\n" << readText(d.path / "validate.txt");
  }
}

TEST(DesktopMenu, CommandLines) {
  struct Case {
    std::string line;
    bool ok;
    std::string name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"[creategroup(\"VELDAN\")]", true, "creategroup", {"VELDAN"}},
      {"[Additem(\"/a b/(x),y/veldan\",\"Veldan\")]", true, "Additem", {"/a b/(x),y/veldan", "Veldan"}},
      {"[ShowGroup(VELDAN,1)]", true, "ShowGroup", {"VELDAN", "1"}},
      {"[creategroup()]", true, "creategroup", {}},
      {"creategroup(\"x\")", false, "", {}},
      {"[creategroup(\"x)]", false, "", {}},
      {"[creategroup(\"x\"y)]", false, "", {}},
      {"[(x)]", false, "", {}},
  };
  for (const Case& c : cases) {
    plat::ProgmanCommand cmd;
    EXPECT_EQ(plat::parseProgmanCommand(c.line, cmd), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(cmd.name, c.name) << c.line;
    EXPECT_EQ(cmd.args, c.args) << c.line;
  }
  EXPECT_EQ(plat::desktopExecArgument("/a \"b\"/$x`y`\\z 100%"), "\"/a \\\\\"b\\\\\"/\\\\$x\\\\`y\\\\`\\\\\\\\z 100%%\"");
  EXPECT_EQ(plat::desktopEntryEscape(" a\nb"), "\\sa\\nb");
}

// The help file's name written as a web page beside the program is opened. The test programs share
// one folder, and another test there expects VELDAN.HLP to be missing: this one uses a name of its
// own, through the same rule.
TEST(Help, TheHelpOpensTheInstalledDocument) {
  const fs::path doc = plat::executablePath().parent_path() / "setuphelp.html";
  const bool existed = fs::exists(doc);
  if (!existed) writeText(doc, "<html></html>");
  plat::ScriptedDialogs& d = plat::installScriptedDialogs();
  std::vector<fs::path> opened;
  plat::app().OpenDocument = [&](const fs::path& p) {
    opened.push_back(p);
    return true;
  };
  plat::app().HelpFile = "SETUPHELP.HLP";
  plat::app().HelpContext(0);
  plat::app().OpenDocument = nullptr;
  if (!existed) fs::remove(doc);
  EXPECT_EQ(opened, (std::vector<fs::path>{doc}));
  EXPECT_TRUE(d.messages().empty());
}

#ifndef VELDAN_DIST_DIR
#define VELDAN_DIST_DIR ""
#endif

pid_t spawn(const fs::path& exe, const fs::path& cwd, const fs::path& dialogLog) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(99);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VELDAN_DIALOG_LOG", dialogLog.c_str(), 1);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  return pid;
}

// Whether an ELF file carries a section of debug information (".debug_info" and the like).
bool hasDebugInformation(const fs::path& file) {
  const std::string bytes = readText(file);
  if (bytes.size() < 64 || bytes.compare(0, 4, "\x7f" "ELF") != 0 || bytes[4] != 2) {
    ADD_FAILURE() << file << " is not a 64-bit ELF file";
    return true;
  }
  auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8); };
  auto u64 = [&](std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | std::uint8_t(bytes[at + i]);
    return v;
  };
  const std::uint64_t shoff = u64(0x28);
  const unsigned shentsize = u16(0x3a), shnum = u16(0x3c), shstrndx = u16(0x3e);
  if (shoff + std::uint64_t(shnum) * shentsize > bytes.size() || shstrndx >= shnum) return true;
  const std::uint64_t names = u64(shoff + shstrndx * shentsize + 0x18);
  for (unsigned i = 0; i < shnum; ++i) {
    const std::size_t name = names + (std::uint32_t(u16(shoff + i * shentsize)) | std::uint32_t(u16(shoff + i * shentsize + 2)) << 16);
    if (name < bytes.size() && bytes.compare(name, 7, ".debug_") == 0) return true;
  }
  return false;
}

// The real distribution folder installed into a scratch directory with a scratch desktop menu:
// the installed program then starts from there and keeps its files there.
TEST(Installation, TheInstalledProgramStartsFromItsNewDirectory) {
  const fs::path dist = VELDAN_DIST_DIR;
  ASSERT_TRUE(fs::exists(dist / "setup.lst")) << dist;
  TempDir d;
  const fs::path target = d.path / "veldan";
  const fs::path xdgData = d.path / "data", xdgConfig = d.path / "config";
  // The list names exactly the program's own files, each present.
  std::ifstream list(dist / "setup.lst");
  std::string line;
  std::vector<std::string> names;
  while (std::getline(list, line)) {
    ASSERT_FALSE(line.empty());
    names.push_back(line.substr(0, line.find(' ')));
    EXPECT_TRUE(fs::exists(dist / names.back())) << names.back();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"firststeps.html", "libvldpgn16.so", "setup", "unknown.bmp", "veldan",
                                             "veldan.html", "veldan.png"}));
  // The programs come without the build's debug information; the icon is a picture.
  for (const char* program : {"veldan", "setup", "libvldpgn16.so"})
    EXPECT_FALSE(hasDebugInformation(dist / program)) << program;
  EXPECT_FALSE(QImage(QString::fromStdString((dist / "veldan.png").string())).isNull());

  if (plat::app().Terminated()) plat::app().Run();
  plat::ScriptedDialogs& dialogs = plat::installScriptedDialogs();
  setup::TInstall1 form;
  setup::TGroupDialog group;
  form.GroupDialog = &group;
  form.DdeClientConv = std::make_unique<plat::DesktopMenu>(xdgData, xdgConfig);
  setup::paths().InstallerDir = dist.string() + "/";
  dialogs.messageAnswers = {plat::mrYes, plat::mrOk, plat::mrYes};
  dialogs.modalHandlers["setup::TGroupDialog"] = [](QDialog&) { return plat::mrOk; };
  form.EditDirectory->setText(QString::fromStdString(target.string()));
  form.InstallButtonClick();
  ASSERT_TRUE(plat::app().Terminated()) << (dialogs.messages().empty() ? "" : dialogs.messages().back());
  plat::app().Run();
  plat::setCurrentDir(fs::temp_directory_path());

  plat::DesktopMenu menu(xdgData, xdgConfig);
  EXPECT_EQ(menu.request("Groups"), "VELDAN\r\n");
  for (const char* item : {"Veldan", "Veldan Help", "Veldan First Steps"}) {
    const fs::path f = menu.desktopFile("VELDAN", item);
    EXPECT_TRUE(fs::exists(f)) << item;
    const std::string cmd = "desktop-file-validate '" + f.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << f;
    EXPECT_NE(readText(f).find("\nIcon=" + fs::canonical(target).string() + "/veldan.png\n"), std::string::npos)
        << readText(f);
  }

  // Started from another directory, the installed program makes its folders and its settings
  // file beside itself, and shows the first-run settings window.
  const fs::path log = d.path / "dialogs.log";
  const pid_t pid = spawn(target / "veldan", d.path, log);
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    up = readText(log).find("modal\tgame::TConfigDialog") != std::string::npos;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(up) << readText(log);
  for (const char* sub : {"mailbox", "attach", "games"}) EXPECT_TRUE(fs::is_directory(target / sub)) << sub;
  EXPECT_TRUE(fs::exists(target / "veldan.ini"));
  EXPECT_TRUE(fs::exists(target / "games" / "default.vld"));
  EXPECT_FALSE(fs::exists(d.path / "veldan.ini"));
}

// Pictures of the two windows, made when VELDAN_SCREENSHOTS names a folder.
TEST(Screenshots, SetupWindowAndGroupDialog) {
  const char* dir = std::getenv("VELDAN_SCREENSHOTS");
  if (!dir) GTEST_SKIP() << "set VELDAN_SCREENSHOTS to a folder to make the pictures";
  plat::installScriptedDialogs();
  setup::TInstall1 form;
  setup::TGroupDialog group;
  group.ListBox->addItem("Accessories");
  group.ListBox->addItem("Games");
  form.show();
  group.show();
  QApplication::processEvents();
  EXPECT_TRUE(form.grab().save(QString::fromStdString((fs::path(dir) / "setup-window.png").string())));
  EXPECT_TRUE(group.grab().save(QString::fromStdString((fs::path(dir) / "group-dialog.png").string())));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
