// The real program, started as its own process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testsupport.h"

using namespace testsupport;

namespace {

// A copy of the program in a directory of its own, as after installation.
struct Installed {
  TempDir dir;
  fs::path exe = dir.path / "veldan";
  Installed() {
    fs::copy_file(VELDAN_EXE, exe);
    for (const auto& e : fs::directory_iterator(fs::path(VELDAN_EXE).parent_path()))
      if (e.path().extension() == ".so") fs::copy_file(e.path(), dir.path / e.path().filename());
  }
};

pid_t spawn(const fs::path& exe, const fs::path& cwd, const fs::path& dialogLog, std::vector<std::string> args = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(99);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VELDAN_DIALOG_LOG", dialogLog.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(98);
  }
  return pid;
}

// Waits for the process to end; -1 when it did not within the time.
int waitExit(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

template <class F>
bool waitFor(F&& condition, int seconds = 20) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitExit(pid, 10);
}

bool holdsOpen(pid_t pid, const fs::path& file) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code lec;
    if (fs::read_symlink(fd.path(), lec) == file) return true;
  }
  return false;
}

}  // namespace

TEST(Process, ASecondCopyEndsWithExitCodeOneAndOpensNoWindow) {
  Installed inst;
  const fs::path log1 = inst.dir.path / "dialogs1.log", log2 = inst.dir.path / "dialogs2.log";
  const pid_t first = spawn(inst.exe, inst.dir.path, log1);
  // The first copy is up once it has shown its first-run settings window.
  ASSERT_TRUE(waitFor([&] { return readText(log1).find("modal\tgame::TConfigDialog") != std::string::npos; }));
  // Started in an empty directory, it made its folders, its settings file and the default game.
  for (const char* sub : {"mailbox", "attach", "games"}) EXPECT_TRUE(fs::is_directory(inst.dir.path / sub)) << sub;
  EXPECT_EQ(readText(inst.dir.path / "veldan.ini"), game::settingsTemplate());
  const std::string defaultGame = readText(inst.dir.path / "games" / "default.vld");
  EXPECT_EQ(defaultGame.size(), 2745u);
  EXPECT_EQ(defaultGame.substr(0, 7), "\x06VELDAN");
  const pid_t second = spawn(inst.exe, inst.dir.path, log2);
  EXPECT_EQ(waitExit(second, 30), 1);
  EXPECT_EQ(readText(log2), "message\tVeldan is already running!\n");
  stop(first);
  // Once the first has ended, a new copy starts normally (and is not a first run any more).
  const pid_t third = spawn(inst.exe, inst.dir.path, log2);
  EXPECT_EQ(waitExit(third, 2), -1);
  stop(third);
  EXPECT_EQ(readText(log2), "message\tVeldan is already running!\n");
}

TEST(Process, PgnDebugInAnyCaseOpensTheLogForAppending) {
  Installed inst;
  const fs::path log = inst.dir.path / "debug.log";
  writeText(log, "earlier run\r\n");
  const pid_t pid = spawn(inst.exe, inst.dir.path, inst.dir.path / "dialogs.log", {"PgnDebug"});
  EXPECT_TRUE(waitFor([&] { return holdsOpen(pid, log); }));
  EXPECT_EQ(readText(log), "earlier run\r\n");
  stop(pid);
  // Started from another directory, the log is still the one beside the program.
  TempDir elsewhere;
  fs::remove(log);
  const pid_t other = spawn(inst.exe, elsewhere.path, inst.dir.path / "dialogs.log", {"pgndebug", "x"});
  EXPECT_TRUE(waitFor([&] { return holdsOpen(other, log); }));
  stop(other);
  EXPECT_TRUE(fs::exists(log));
  EXPECT_FALSE(fs::exists(elsewhere.path / "debug.log"));
  // Without the switch there is no log.
  fs::remove(log);
  const pid_t plain = spawn(inst.exe, inst.dir.path, inst.dir.path / "dialogs.log", {"other"});
  EXPECT_TRUE(waitFor([&] { return fs::exists(inst.dir.path / "games" / "default.vld"); }));
  EXPECT_EQ(waitExit(plain, 1), -1);
  stop(plain);
  EXPECT_FALSE(fs::exists(log));
}
