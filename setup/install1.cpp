/*
 * Runs the installer from its start to the menu entries. runSetup creates both windows and enters
 * the message loop; the main window's Install handler then checks the target directory, creates it
 * if wanted, copies the files named in the list and hands over to createGroup, which asks for a
 * group name and sends the menu commands. The steps share the one Paths object, so the directories
 * must be set before the copying and the menu use them. A refusal or failure before the menu step
 * returns to the open window.
 */
#include "install1.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QScreen>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "application.h"
#include "copyfile.h"
#include "dialogs.h"
#include "files.h"
#include "icon.h"
#include "qtext.h"

namespace setup {

namespace fs = std::filesystem;
using plat::named;

// Created at the first call and shared from then on: FormCreate sets InstallerDir,
// InstallButtonClick the rest, and createGroup reads TargetDir.
Paths& paths() {
  static Paths p;
  return p;
}

// An empty text becomes "/", the root directory, so InstallButtonClick does not pass an empty
// target through here.
std::string WithSlash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + "/";
}

std::string StripLastChar(const std::string& s) { return s.empty() ? s : s.substr(0, s.size() - 1); }

namespace {

// Paths and menu group names are the desktop's bytes (UTF-8): edits show them through
// plat::pathToQt and plat::pathFromQt, boxes through plat::pathText.
int box(const std::string& text, plat::MsgType type, unsigned buttons) {
  return plat::dialogs().messageDlg(text, type, buttons);
}

// Compares the directories themselves, not their spelling, so a symbolic link to the source counts
// as the source. A target that does not exist yet gives false, which lets the installation go on
// to create it.
bool sameDirectory(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
  return !ec && same;
}

}  // namespace

TGroupDialog::TGroupDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Select Group");
  setFixedSize(241, 203);
  EditGroup = named(new QLineEdit(this), "EditGroup", "Enter a new group");
  EditGroup->setGeometry(8, 8, 225, 24);
  EditGroup->setText("VELDAN");
  ListBox = named(new QListWidget(this), "ListBox", "Select an existing group");
  ListBox->setGeometry(8, 40, 225, 118);
  Button1 = named(new QPushButton("&Ok", this), "Button1", "Accept group and install");
  Button1->setGeometry(24, 168, 89, 27);
  Button1->setDefault(true);
  Button2 = named(new QPushButton("&Cancel", this), "Button2", "Don't create a group");
  Button2->setGeometry(128, 168, 89, 27);
  // Handlers run inside guarded because an exception must not travel through Qt's event loop. The
  // controls are children of the dialog and are deleted with it.
  connect(ListBox, &QListWidget::itemClicked, this, [this] { plat::guarded([this] { ListBoxClick(); }); });
  connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { plat::guarded([this] { ListBoxDblClick(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
}

// With no current item the typed name stays as it is.
void TGroupDialog::ListBoxClick() {
  if (QListWidgetItem* item = ListBox->currentItem()) EditGroup->setText(item->text());
}

// Takes over the item's name first, then goes through the same check as the Ok button, so a listed
// name can be refused too.
void TGroupDialog::ListBoxDblClick() {
  ListBoxClick();
  Button1Click();
}

void TGroupDialog::Button1Click() {
  // The name becomes part of the menu commands and of file names, in UTF-8 as the desktop's
  // files are: characters that would change either are refused.
  const std::string name = plat::pathFromQt(EditGroup->text());
  // A name of blanks alone is refused, as is one with a character that separates parts of a menu
  // command or a path: "My Games" passes the first and last tests, "Games/Chess" fails on the "/".
  const bool ok = name.find_first_not_of(' ') != std::string::npos && plat::quotableInCommand(name) &&
                  name.find_first_of("[](),/") == std::string::npos;
  if (!ok) {
    box("Not a valid group name: " + plat::pathText(name), plat::MsgType::Error, plat::mbOK);
    return;
  }
  closeWith(plat::mrOk);
}

TInstall1::TInstall1(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Veldan Setup");
  setToolTip("Veldan the chess play-by-email utility");
  // CustomizeWindowHint drops the default title bar buttons and only the title is asked for, so
  // the frame offers no close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(458, 273);

  auto* panel2 = named(new QFrame(this), "Panel2");
  panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel2->setGeometry(8, 8, 164, 212);
  Image1 = named(new QLabel(panel2), "Image1");
  Image1->setGeometry(2, 2, 160, 208);
  Image1->setPixmap(plat::knightPicture(160, 208));

  Label2 = named(new QLabel("Veldan", this), "Label2");
  QFont big("Courier New", 28, QFont::Bold, true);
  big.setStyleHint(QFont::Courier);
  Label2->setFont(big);
  Label2->setStyleSheet("color: navy;");
  Label2->setGeometry(188, 8, 180, 44);
  Label3 = named(new QLabel("setup", this), "Label3");
  QFont small("Courier New", 16, QFont::Bold, true);
  small.setStyleHint(QFont::Courier);
  Label3->setFont(small);
  Label3->setStyleSheet("color: navy;");
  Label3->setGeometry(340, 26, 100, 28);

  Label1 = named(new QLabel(
                     "Wellcome to Veldan Setup. Enter the directory to install Veldan or select one by clicking "
                     "the browse button",
                     this),
                 "Label1");
  Label1->setWordWrap(true);
  Label1->setGeometry(188, 64, 262, 66);

  EditDirectory = named(new QLineEdit(this), "EditDirectory");
  EditDirectory->setGeometry(188, 140, 262, 24);
  Button1 = named(new QPushButton("&Browse", this), "Button1");
  Button1->setGeometry(361, 172, 89, 27);

  auto* panel1 = named(new QFrame(this), "Panel1");
  panel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  panel1->setLineWidth(1);
  panel1->setGeometry(8, 226, 442, 2);

  Button2 = named(new QPushButton("&Cancel", this), "Button2");
  Button2->setGeometry(264, 238, 89, 27);
  InstallButton = named(new QPushButton("&Install", this), "InstallButton");
  InstallButton->setGeometry(361, 238, 89, 27);
  InstallButton->setDefault(true);

  connect(Button1, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button2Click(); }); });
  connect(InstallButton, &QPushButton::clicked, this, [this] { plat::guarded([this] { InstallButtonClick(); }); });

  DdeClientConv = std::make_unique<plat::DesktopMenu>();
  // Comes last because it fills EditDirectory and centres the window by the size fixed above.
  FormCreate();
}

void TInstall1::FormCreate() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the current directory.
  const fs::path base = home && *home ? fs::path(home) : fs::current_path();
  plat::setPathText(*EditDirectory, (base / "veldan").string());
  // Taken from the place of the running program, not the current directory, so the files to
  // install are looked for beside the installer.
  paths().InstallerDir = WithSlash(plat::executablePath().parent_path().string());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->availableGeometry();
    // On a free area of 1920 x 1080 at the origin, centre (959, 539) less the window's own centre
    // (228, 136) puts the corner at (731, 403).
    move(r.center() - rect().center());
  }
}

// pathOf and setPathText carry the path's exact bytes through the edit, even those that are no
// valid text. The edit changes only when a directory was chosen.
void TInstall1::Button1Click() {
  std::string dir = plat::pathOf(*EditDirectory);
  if (plat::dialogs().chooseDirectory("Select directory", dir)) plat::setPathText(*EditDirectory, dir);
}

// Goes through closeEvent, so Cancel asks the same question as the frame.
void TInstall1::Button2Click() { close(); }

void TInstall1::closeEvent(QCloseEvent* e) {
  // The window is not closed by its frame or by Cancel: the player is asked instead.
  e->ignore();
  // The base handler is not called: QDialog's would call reject and ask a second time. The event
  // stays ignored even after a Yes, as it is Terminate that ends the program.
  plat::guarded([this] { AbortInstallation(); });
}

// Form's reject is not called, so Escape alone does not close the window.
void TInstall1::reject() { plat::guarded([this] { AbortInstallation(); }); }

void TInstall1::AbortInstallation() {
  if (box("Abort installation?", plat::MsgType::Confirmation, plat::mbYes | plat::mbNo) == plat::mrYes)
    plat::app().Terminate();
}

void TInstall1::InstallButtonClick() {
  Paths& p = paths();
  const std::string typed = plat::pathOf(*EditDirectory);
  p.SourceDir = WithSlash(p.InstallerDir);
  // A relative name is taken from the folder the installer was started in, once: the steps
  // below change into the target and would otherwise take it from there a second time.
  std::error_code absoluteError;
  // With "games/../veldan" typed in /opt this gives /opt/veldan. The error code form keeps a
  // failure from raising.
  const fs::path absolute = typed.empty() ? fs::path() : fs::absolute(typed, absoluteError).lexically_normal();
  // An empty TargetDir marks a missing or unusable name, and the test below refuses it.
  p.TargetDir = typed.empty() || absoluteError ? std::string() : WithSlash(absolute.string());

  // The target goes into the menu commands in double quotes: a name that cannot stand there is
  // refused before anything is copied.
  if (p.TargetDir.empty() || !plat::quotableInCommand(p.TargetDir)) {
    box("Not a valid directory name: " + plat::pathText(typed), plat::MsgType::Error, plat::mbOK);
    return;
  }
  if (sameDirectory(p.SourceDir, p.TargetDir)) {
    box("Cannot install in the source directory " + plat::pathText(typed), plat::MsgType::Error, plat::mbOK);
    return;
  }

  // Entering the directory is also the test that it exists; a success skips the whole creating
  // branch.
  if (!plat::setCurrentDir(StripLastChar(p.TargetDir))) {
    if (box("Cannot find " + plat::pathText(p.TargetDir) + " create it?", plat::MsgType::Warning,
            plat::mbYes | plat::mbNo) !=
        plat::mrYes)
      return;
    // create_directory answers false without an error when the directory is already there, so one
    // that exists but could not be entered is reported here as well.
    std::error_code ec;
    // Only the last level is made.
    if (!fs::create_directory(fs::path(StripLastChar(p.TargetDir)), ec) || ec) {
      box("Cannot create directory " + plat::pathText(p.TargetDir), plat::MsgType::Error, plat::mbOK);
      return;
    }
    if (!plat::setCurrentDir(StripLastChar(p.TargetDir))) {
      box("Cannot change to directory " + plat::pathText(p.TargetDir), plat::MsgType::Error, plat::mbOK);
      return;
    }
    // The path is read back from the system and may be spelled differently from the one checked
    // above, hence the second check before it goes into the menu commands.
    p.TargetDir = WithSlash(plat::currentDir().string());
    if (!plat::quotableInCommand(p.TargetDir)) {
      box("Not a valid directory name: " + plat::pathText(p.TargetDir), plat::MsgType::Error, plat::mbOK);
      return;
    }
    box("Created directory " + plat::pathText(p.TargetDir), plat::MsgType::Information, plat::mbOK);
  }

  if (box("You are going to install Veldan from\r\r" + plat::pathText(p.SourceDir) + "\r\rto\r\r" +
              plat::pathText(p.TargetDir),
          plat::MsgType::Confirmation, plat::mbYes | plat::mbNo) != plat::mrYes)
    return;

  std::error_code ec;
  // With the error code a failed look-up does not raise; it counts as no earlier installation.
  if (fs::exists(fs::path(p.TargetDir) / kProgramFile, ec)) {
    if (box("There is an older version of Veldan installed\rIf you install there the program will try to\r"
            "import your existing files\r\rDo you want to continue?",
            plat::MsgType::Confirmation, plat::mbYes | plat::mbNo) != plat::mrYes)
      return;
  }

  std::ifstream list(p.SourceDir + kListFile, std::ios::binary);
  if (!list) {
    box("Cannot find " + plat::pathText(p.SourceDir) + kListFile, plat::MsgType::Error, plat::mbOK);
    return;
  }
  std::string line;
  while (std::getline(list, line)) {
    // The carriage return of a CR LF list goes before the cut to 255 bytes, so it is never taken
    // for part of a file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 255) line.resize(255);
    // A blank line names nothing and is passed over.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // Split at the first blank: "a.txt my file.txt" copies a.txt to "my file.txt". A target name
    // may hold blanks, a source name cannot.
    const std::size_t blank = line.find(' ');
    p.SourceFile = blank == std::string::npos ? std::string() : line.substr(0, blank);
    p.TargetFile = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    // A copy that fails on the way (a read error, say) raises instead of answering: the player
    // gets the same box as for any other failed copy.
    bool copied = false;
    try {
      copied = maildesk::CopyFileChecked(p.SourceDir + p.SourceFile, p.TargetDir + p.TargetFile) == 0;
    } catch (const std::exception&) {
    }
    // The first failure ends the installation; files copied by then stay in the target, and the
    // window stays open for another try.
    if (!copied) {
      box("Cannot copy file " + plat::pathText(p.SourceDir + p.SourceFile), plat::MsgType::Error, plat::mbOK);
      return;
    }
  }
  list.close();
  plat::setCurrentDir(StripLastChar(p.TargetDir));

  // createGroup reports its own failures and answers nothing, so the installer ends here even
  // without a menu group or when the group dialog was cancelled.
  createGroup();
  plat::app().Terminate();
}

void TInstall1::createGroup() {
  const Paths& p = paths();
  if (!DdeClientConv || !DdeClientConv->open()) {
    box("Cannot create group", plat::MsgType::Warning, plat::mbOK);
    return;
  }
  if (GroupDialog) {
    GroupDialog->ListBox->clear();
    // The names come one per line. "Games\r\nOffice" gives "Games" from position 0, then "Office"
    // from 7; with no further line end, end becomes the size 13 and pos 14 stops the loop.
    const std::string groups = DdeClientConv->request("Groups");
    std::size_t pos = 0;
    while (pos < groups.size()) {
      std::size_t end = groups.find('\n', pos);
      if (end == std::string::npos) end = groups.size();
      std::string name = groups.substr(pos, end - pos);
      if (!name.empty() && name.back() == '\r') name.pop_back();
      if (!name.empty()) GroupDialog->ListBox->addItem(plat::pathToQt(name));
      pos = end + 1;
    }
    if (plat::dialogs().showModal(*GroupDialog) == plat::mrOk) {
      // The dialog object outlives its showing, so the edit can still be read. The dialog itself
      // closes with mrOk only after Button1Click has accepted the name, which is what lets it
      // stand in quotes below.
      const std::string g = plat::pathFromQt(GroupDialog->EditGroup->text());
      const std::string q = "\"";
      // Each item shows the program's icon, copied beside it from the distribution folder.
      const std::string icon = q + p.TargetDir + kIconFile + q;
      // For group VELDAN and target /opt/veldan/ the first two lines are [creategroup("VELDAN")]
      // and [Additem("/opt/veldan/veldan","Veldan","/opt/veldan/veldan.png")]. The group comes
      // first, as the items are meant for it.
      const bool made = DdeClientConv->executeMacroLines({
          "[creategroup(" + q + g + q + ")]",
          "[Additem(" + q + p.TargetDir + kProgramFile + q + "," + q + "Veldan" + q + "," + icon + ")]",
          "[Additem(" + q + p.TargetDir + kHelpFile + q + "," + q + "Veldan Help" + q + "," + icon + ")]",
          "[Additem(" + q + p.TargetDir + kFirstStepsFile + q + "," + q + "Veldan First Steps" + q + "," + icon + ")]",
      });
      // The files are in place either way; the player is told when the menu lacks them.
      if (!made) box("Cannot create group", plat::MsgType::Warning, plat::mbOK);
      else DdeClientConv->executeMacroLines({"[ShowGroup(" + q + g + q + ")]"});
    }
  }
  // Ends the conversation opened above, also when the group dialog was cancelled or does not
  // exist.
  DdeClientConv->close();
}

int runSetup(int argc, char** argv) {
  // Must exist before the first widget is made.
  QApplication qapp(argc, argv);
  // A variable that is set but empty counts as unset.
  if (const char* log = std::getenv("VELDAN_DIALOG_LOG"); log && *log) plat::installDialogLog(log);
  plat::app().Title = "Veldan setup";
  TInstall1* install1 = nullptr;
  TGroupDialog* groupDialog = nullptr;
  // Each window has its own guard: if the group dialog cannot be made, its pointer stays null and
  // the installer still copies the files, leaving out the menu group.
  plat::guarded([&] { install1 = new TInstall1(); });
  plat::guarded([&] { groupDialog = new TGroupDialog(); });
  if (install1) {
    install1->GroupDialog = groupDialog;
    install1->show();
  }
  const int code = plat::app().Run();
  // The windows have no parent to delete them, and they must go before qapp does at the end of the
  // function.
  delete groupDialog;
  delete install1;
  return code;
}

}  // namespace setup
