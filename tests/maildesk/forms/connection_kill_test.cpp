// A retrieval killed at random moments: a child process retrieves from dovecot in a loop and is
// killed with SIGKILL; then a fresh retrieval runs to the end. Every message on the server must
// end up stored at least once, and nothing stored may be torn.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "connection_support.h"

extern char** environ;

namespace {

using namespace connsupport;

constexpr int Batch = 12;

std::string subjectOf(int i) { return "kill test " + std::to_string(i); }
std::string attachmentOf(int i) {
  std::string data = "ATTACHMENT " + std::to_string(i) + " BEGIN\n";
  while (data.size() < 30000) data += "line of game data " + std::to_string(i) + "\n";
  return data + "END " + std::to_string(i) + "\n";
}

// The child's part: the program started in VELDAN_KILL_DIR, retrieving with delete until told to
// stop (once) or killed.
TEST(KillChild, DISABLED_RetrieveInALoop) {
  const char* dir = std::getenv("VELDAN_KILL_DIR");
  if (!dir) GTEST_SKIP() << "run by KillDuringRetrieval";
  // Dies with the test that started it, also when that one is killed on a time-out.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (const char* parent = std::getenv("VELDAN_KILL_PARENT"); parent && std::to_string(::getppid()) != parent) return;
  plat::installScriptedDialogs();
  game::programStart() = game::ProgramStart{fs::path(dir) / "veldan", {}};
  int code = 0;
  ASSERT_TRUE(game::startProgram(code));
  openIndexOf(game::dirs().MailboxDir);
  game::Settings& s = game::settings();
  s.POP3Server = std::getenv("VELDAN_KILL_POP");
  s.POP3User = "alice";
  s.POP3Password = "secret";
  maildesk::TConnectionDialog* w = game::windows().ConnectionDialog;
  ASSERT_NE(w, nullptr);
  w->UpdateServerName();
  w->EditDelete->setChecked(true);
  const bool once = std::getenv("VELDAN_KILL_ONCE") != nullptr;
  for (int round = 0; round < (once ? 10 : 1000000); ++round) {
    w->UpdateButtonClick();
    if (w->Listbox->count() == 0 && once) break;
    w->RetrieveAllButtonClick();
  }
  game::endProgram();
}

pid_t startChild(const fs::path& dir, const std::string& pop, bool once) {
  setenv("VELDAN_KILL_DIR", dir.c_str(), 1);
  setenv("VELDAN_KILL_POP", pop.c_str(), 1);
  if (once) setenv("VELDAN_KILL_ONCE", "1", 1);
  else unsetenv("VELDAN_KILL_ONCE");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("VELDAN_KILL_PARENT", std::to_string(::getpid()).c_str(), 1);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--gtest_filter=KillChild.DISABLED_RetrieveInALoop",
                                   "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  unsetenv("VELDAN_KILL_DIR");
  return rc == 0 ? pid : -1;
}

// Every stored message and every saved attachment is whole; answers the subjects stored.
std::set<std::string> checkNothingTorn(const fs::path& program, int delivered) {
  std::set<std::string> subjects;
  std::set<std::string> expected;
  for (int i = 0; i < delivered; ++i) expected.insert(subjectOf(i));
  for (const auto& e : fs::directory_iterator(program / "mailbox")) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".000") || name.starts_with(".")) continue;
    mail::TmsMessage m;
    mail::LoadMessageFromFile(e.path().string(), m);
    EXPECT_TRUE(expected.count(m.Subject)) << name << " holds '" << m.Subject << "'";
    const std::string body = testing::PrintToString(m.Body);
    EXPECT_NE(body.find("body of " + m.Subject + " ends here"), std::string::npos) << name << body;
    EXPECT_NE(body.find("This message contained attachments, which have been saved as : "), std::string::npos)
        << name << body;
    subjects.insert(m.Subject);
  }
  std::set<std::string> whole;
  for (int i = 0; i < delivered; ++i) whole.insert(attachmentOf(i));
  for (const auto& e : fs::directory_iterator(program / "attach")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".")) continue;  // a temporary file a kill left behind, never renamed
    EXPECT_TRUE(whole.count(testsupport::readText(e.path()))) << name << " is torn";
  }
  return subjects;
}

TEST(KillDuringRetrieval, EveryMessageStoredAtLeastOnceNoneTorn) {
  std::unique_ptr<mailservers::Pop3Server> pop;
  try {
    pop = std::make_unique<mailservers::Pop3Server>();
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  // The server is topped up whenever a run emptied it, so that every kill can find work going.
  int delivered = 0;
  auto topUp = [&] {
    if (pop->messageFiles("alice").size() >= Batch / 2) return;
    for (int k = 0; k < Batch; ++k, ++delivered)
      pop->deliver("alice", rawMessage("Ann", "alice@example.org", subjectOf(delivered),
                                       "body of " + subjectOf(delivered) + " ends here",
                                       {{"data" + std::to_string(delivered) + ".txt", attachmentOf(delivered)}}));
  };
  testsupport::TempDir dir;
  testsupport::writeText(dir.path / "veldan.ini", game::settingsTemplate());

  std::mt19937 rng(20261227);
  std::uniform_int_distribution<int> wait(30, 900);
  int trials = 0, killedRunning = 0;
  for (; trials < 30; ++trials) {
    topUp();
    const pid_t pid = startChild(dir.path, pop->address(), false);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait(rng)));
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ++killedRunning;
    } else {
      ADD_FAILURE() << "trial " << trials << ": the retrieving child ended before the kill, status " << status;
    }
    checkNothingTorn(dir.path, delivered);
    if (HasFailure()) break;
  }
  // A fresh retrieval to the end.
  const pid_t pid = startChild(dir.path, pop->address(), true);
  ASSERT_GT(pid, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::set<std::string> stored = checkNothingTorn(dir.path, delivered);
  for (int i = 0; i < delivered; ++i) EXPECT_TRUE(stored.count(subjectOf(i))) << subjectOf(i) << " was lost";
  EXPECT_TRUE(pop->messageFiles("alice").empty());
  std::printf("kill test: %d trials, %d kills while retrieving, %d messages delivered, %zu stored\n", trials,
              killedRunning, delivered, stored.size());
  RecordProperty("trials", trials);
  RecordProperty("kills", killedRunning);
  EXPECT_GT(killedRunning, 0) << "no kill landed while a retrieval ran; the test did not test";
}

}  // namespace
