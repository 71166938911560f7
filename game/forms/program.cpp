/*
 * Runs the program from command line to exit. veldanMain fills programStart() first, because
 * startProgram takes the executable's directory and the parameters from it; runProgram then holds
 * the message loop and calls endProgram after it. When startProgram answers false, neither the
 * loop nor endProgram runs.
 */
#include "program.h"

#include <QApplication>
#include <cstdlib>

#include "application.h"
#include "debuglog.h"
#include "dialogs.h"
#include "files.h"
#include "form2.h"
#include "instancelock.h"
#include "msaddred.h"
#include "settings.h"
#include "windows.h"

namespace game {

ProgramStart& programStart() {
  static ProgramStart s;
  return s;
}

bool deleteAfterRetrievingNow() {
  // The box's present state goes before the stored setting, which serves only while no connection
  // window exists.
  if (const maildesk::TConnectionDialog* w = windows().ConnectionDialog) return w->DeleteAfterRetrieving();
  return settings().DeleteAfterRetrieving;
}

namespace {
plat::InstanceLock& instanceLock() {
  static plat::InstanceLock lock;
  return lock;
}
}  // namespace

bool startProgram(int& exitCode) {
  const ProgramStart& start = programStart();
  // Only one copy may work on the program's files: the lock is held until the program ends.
  if (!instanceLock().acquire(start.exePath.parent_path() / "veldan.lock")) {
    plat::dialogs().messageDlg("Veldan is already running!", plat::MsgType::Error, plat::mbOK);
    exitCode = 1;
    return false;
  }
  Settings& s = settings();
  s.DarkSquaresColor = 32768;
  s.LightSquaresColor = 16777215;
  plat::app().Title = "VELDAN 2.0";
  plat::app().HelpFile = "VELDAN.HLP";
  // The mail code's address dialog and warning box go through the windows.
  mail::installMailDialogs();

  Windows& w = windows();
  w.createAll();
  // On a first run the configuration is asked for before the main window appears.
  if (w.Form2 && w.Form2->FirstRun && w.ConfigDialog) plat::guarded([&] { plat::dialogs().showModal(*w.ConfigDialog); });

  plat::setCurrentDir(dirs().ProgramDir);
  if (!start.args.empty() && plat::upperCase(start.args[0]) == "PGNDEBUG") {
    DebugEnabled = true;
    DebugLog().open(dirs().ProgramDir / "debug.log");
  } else {
    DebugEnabled = false;
  }
  if (w.Form2) w.Form2->show();
  exitCode = 0;
  return true;
}

int runProgram() {
  plat::app().Run();
  endProgram();
  return 0;
}

void endProgram() {
  if (DebugEnabled) DebugLog().close();
  windows().destroyAll();
  // Released last, so that no second copy starts while the windows are still being destroyed.
  instanceLock().release();
}

int veldanMain(int argc, char** argv) {
  // Must exist before the windows are created and outlive them; endProgram destroys them while it
  // is still in scope.
  QApplication qapp(argc, argv);
  ProgramStart& start = programStart();
  start.exePath = plat::executablePath();
  for (int i = 1; i < argc; ++i) start.args.emplace_back(argv[i]);
  // Installed before startProgram, which can already show a dialog; an empty variable counts as
  // unset.
  if (const char* log = std::getenv("VELDAN_DIALOG_LOG"); log && *log) plat::installDialogLog(log);
  int code = 0;
  if (!startProgram(code)) return code;
  return runProgram();
}

}  // namespace game
