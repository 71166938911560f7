// Helpers of the window tests: a scratch program directory and a fresh start of the program's
// state in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "application.h"
#include "dialogs.h"
#include "files.h"
#include "form2.h"
#include "program.h"
#include "settings.h"
#include "windows.h"

namespace testsupport {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "veldan-form-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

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

}  // namespace testsupport
