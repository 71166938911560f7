// The installer's two windows: the main window, where the player picks the directory to
// install into, and the dialog that names the program menu group.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>

#include "form.h"
#include "progman.h"

namespace setup {

// The installer's paths. Directories end in "/".
struct Paths {
  std::string InstallerDir;
  std::string SourceDir;
  std::string TargetDir;
  std::string SourceFile;
  std::string TargetFile;
};
Paths& paths();

// A directory text with a trailing "/" ensured.
std::string WithSlash(const std::string& dir);
// The text without its last character.
std::string StripLastChar(const std::string& s);

// The names the group's three items start: the program, its help and its first-steps document.
inline constexpr const char* kProgramFile = "veldan";
inline constexpr const char* kHelpFile = "veldan.html";
inline constexpr const char* kFirstStepsFile = "firststeps.html";
inline constexpr const char* kListFile = "setup.lst";
inline constexpr const char* kIconFile = "veldan.png";

class TGroupDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TGroupDialog(QWidget* parent = nullptr);

  QLineEdit* EditGroup;
  QListWidget* ListBox;
  QPushButton* Button1;
  QPushButton* Button2;

  void ListBoxClick();
  void ListBoxDblClick();
  // OK: a group name that would change a command or a file name is refused, and the dialog
  // stays open.
  void Button1Click();
};

class TInstall1 : public plat::Form {
  Q_OBJECT
 public:
  explicit TInstall1(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Image1;
  QLineEdit* EditDirectory;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* InstallButton;
  // The conversation with the desktop's program menu.
  std::unique_ptr<plat::ProgramManager> DdeClientConv;
  // The group dialog this window shows (the one created at start).
  TGroupDialog* GroupDialog = nullptr;

  void FormCreate();
  void Button1Click();
  void Button2Click();
  void AbortInstallation();
  void InstallButtonClick();
  // Escape asks as the frame does.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void createGroup();
};

// The installer's start: title, the two windows; answers the process's exit code after the
// message loop.
int runSetup(int argc, char** argv);

}  // namespace setup
