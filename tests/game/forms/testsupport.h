// Helpers of the window tests: a scratch program directory and a fresh start of the program's
// state in it.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QMouseEvent>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application.h"
#include "chessdiagram.h"
#include "dialogs.h"
#include "files.h"
#include "form2.h"
#include "program.h"
#include "settings.h"
#include "windows.h"
#include "tempdir.h"

namespace testsupport {

namespace fs = std::filesystem;


inline void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
inline std::string readText(const fs::path& p) {
  std::string s;
  plat::readFile(p, s);
  return s;
}

// A program directory of its own per test, the scripted dialog service, and the program's
// process-wide state as at a fresh start.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A way out taken by an earlier test in this process is spent, as after its loop ended.
    if (plat::app().Terminated()) plat::app().Run();
    dialogs = &plat::installScriptedDialogs();
    game::settings() = game::Settings{};
    game::CurrentGame() = game::TGameRecord{};
    game::programStart() = game::ProgramStart{dir.path / "veldan", {}};
  }
  void TearDown() override { game::endProgram(); }

  // Runs the start up to the message loop.
  void start() {
    int code = -1;
    ASSERT_TRUE(game::startProgram(code));
    ASSERT_NE(form(), nullptr);
  }
  game::TForm2* form() { return game::windows().Form2; }
  fs::path ini() const { return dir.path / "veldan.ini"; }

  TempDir dir;
  plat::ScriptedDialogs* dialogs = nullptr;
};

// A program that has been started once before (its settings file exists), up to its loop.
class StartedProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    writeText(ini(), game::settingsTemplate());
    start();
    dialogs->shown.clear();
  }
};

// Drags a piece on the board as the player does, whichever side is at the bottom: a press on
// the square of departure ("e2"), four moves and a release on the square of arrival.
inline void dragPiece(game::TChessDiagram2D& b, const std::string& from, const std::string& to) {
  auto centre = [&b](const std::string& name) {
    return b.SquareCorner(static_cast<std::uint8_t>(10 * (name[1] - '1') + (name[0] - 'a'))) + QPoint(19, 19);
  };
  auto send = [&b](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(p), b.mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&b, &e);
  };
  const QPoint a = centre(from), z = centre(to);
  send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
  for (int i = 1; i <= 4; ++i) send(QEvent::MouseMove, a + (z - a) * i / 4, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, z, Qt::LeftButton, Qt::NoButton);
}

// The save question answered Yes before the open game is replaced, and the save not done: on a
// full games folder it fails and the game is kept; for a game without a file the name question
// is cancelled and the command goes on.
struct SaveBeforeReplacingCase {
  const char* name;  // the open game's file name
  bool diskFull;
  std::vector<std::string> boxes;
  bool kept;
};
inline const std::vector<SaveBeforeReplacingCase>& saveBeforeReplacingCases() {
  static const std::vector<SaveBeforeReplacingCase> cases = {
      {"mine.vld", true, {"Current game has changed, do you want to save it?", "Error writing to file"}, true},
      {"default.vld", false, {"Current game has changed, do you want to save it?"}, false},
  };
  return cases;
}

}  // namespace testsupport
