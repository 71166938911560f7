// The program killed with SIGKILL while it moves mail, then started again. A child process runs
// the program; the test watches the mailbox (and the SMTP server's record of what it took) with
// inotify and kills the child at a chosen point of the work: after the k-th message stored by a
// retrieval, after the k-th message taken by the server or the e-th change of the mailbox during
// a send, or while the server is slow to close the connection after the last message. After each
// kill a fresh child starts the program and opens the mail viewer, as the player would; then
// the test checks that nothing was lost or torn and that the index and the viewer's lists are
// in step with the message files: every file listed once in its folder, nothing else listed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalBlocker>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "connection_support.h"
#include "reviewmaildialog.h"

extern char** environ;

namespace {

using namespace connsupport;
using Clock = std::chrono::steady_clock;

// What the viewer lists in each folder (the file names, sorted): each folder's list filled as
// choosing the folder fills it, without showing a message (reading one that is missing mends
// the index on the way, which would hide what the list showed).
std::map<int, std::vector<std::string>> viewerLists(maildesk::TReviewMailDialog& v) {
  std::map<int, std::vector<std::string>> lists;
  for (int folder = maildesk::FolderNew; folder <= maildesk::FolderSent; ++folder) {
    {
      const QSignalBlocker quiet(v.Outline);
      v.Outline->setCurrentItem(v.Outline->topLevelItem(folder - 1));
    }
    v.RefreshList();
    std::vector<std::string>& names = lists[folder];
    for (int i = 0; i < v.ListBox->count(); ++i) names.push_back(v.GetFileName(i));
    std::sort(names.begin(), names.end());
  }
  return lists;
}

// --- the child ----------------------------------------------------------------------------

// The child's part: the program started in VELDAN_KILL_DIR, doing what VELDAN_KILL_MODE says:
//   retrieve         retrieving with delete again and again until killed;
//   retrieve-to-end  retrieving with delete until the server is empty;
//   send             sending the queue once;
//   restart          opening the mail viewer, then writing what each folder lists and the boxes
//                    shown into restart.txt.
TEST(KillChild, DISABLED_Run) {
  const char* dir = std::getenv("VELDAN_KILL_DIR");
  if (!dir) GTEST_SKIP() << "run by the kill tests";
  // Dies with the test that started it, also when that one is killed on a time-out.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (const char* parent = std::getenv("VELDAN_KILL_PARENT"); parent && std::to_string(::getppid()) != parent) return;
  const std::string mode = std::getenv("VELDAN_KILL_MODE");
  plat::ScriptedDialogs& dialogs = plat::installScriptedDialogs();
  game::programStart() = game::ProgramStart{fs::path(dir) / "veldan", {}};
  int code = 0;
  ASSERT_TRUE(game::startProgram(code));
  openIndexOf(game::dirs().MailboxDir);
  game::Settings& s = game::settings();
  if (const char* pop = std::getenv("VELDAN_KILL_POP")) s.POP3Server = pop;
  if (const char* smtp = std::getenv("VELDAN_KILL_SMTP")) s.SMTPServer = smtp;
  s.POP3User = "alice";
  s.POP3Password = "secret";
  s.UserFullName = "Pat Player";
  s.EmailAddress = "player@example.org";
  maildesk::TConnectionDialog* w = game::windows().ConnectionDialog;
  ASSERT_NE(w, nullptr);
  w->UpdateServerName();
  w->EditDelete->setChecked(true);
  if (mode == "retrieve" || mode == "retrieve-to-end") {
    const bool toEnd = mode == "retrieve-to-end";
    for (int round = 0; round < (toEnd ? 10 : 1000000); ++round) {
      w->UpdateButtonClick();
      if (w->Listbox->count() == 0 && toEnd) break;
      w->RetrieveAllButtonClick();
    }
  } else if (mode == "send") {
    w->SendButtonClick();
  } else if (mode == "restart") {
    maildesk::TReviewMailDialog* v = game::windows().ReviewMailDialog;
    ASSERT_NE(v, nullptr);
    v->FormActivate();
    std::ofstream out(fs::path(dir) / "restart.txt", std::ios::binary);
    for (const auto& [folder, names] : viewerLists(*v))
      for (const std::string& name : names) out << "LIST " << folder << " " << name << "\n";
    for (const std::string& box : dialogs.messages()) out << "BOX " << box << "\n";
  } else {
    FAIL() << "unknown mode " << mode;
  }
  game::endProgram();
}

// Starts the child in `dir` with the mode and the servers given; its output goes to child.log.
pid_t startChild(const fs::path& dir, const std::string& mode, const std::string& pop = {},
                 const std::string& smtp = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("VELDAN_KILL_") && !v.starts_with("QT_QPA_PLATFORM=")) env.emplace_back(v);
  }
  env.push_back("VELDAN_KILL_DIR=" + dir.string());
  env.push_back("VELDAN_KILL_MODE=" + mode);
  if (!pop.empty()) env.push_back("VELDAN_KILL_POP=" + pop);
  if (!smtp.empty()) env.push_back("VELDAN_KILL_SMTP=" + smtp);
  env.push_back("VELDAN_KILL_PARENT=" + std::to_string(::getpid()));
  env.push_back("QT_QPA_PLATFORM=offscreen");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--gtest_filter=KillChild.DISABLED_Run", "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = (dir / "child.log").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // In a folder of its own: the test's working directory may be a mailbox removed meanwhile.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

void killChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Waits for a child that is meant to end by itself; killed after two minutes. True when it ended
// well.
bool childEndsWell(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      killChild(pid);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string childLog(const fs::path& dir) {
  const std::string log = testsupport::readText(dir / "child.log");
  return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
}

// --- watching the child's work ------------------------------------------------------------------

// inotify on a few folders: the names created, renamed, changed and removed in them, in order.
class FolderWatch {
 public:
  struct Event {
    int folder = 0;  // index into the folders given
    std::string name;
    std::uint32_t mask = 0;
  };
  enum class Wait { Event, ChildEnded, TimedOut };

  FolderWatch(const std::vector<fs::path>& folders, std::uint32_t mask) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const int wd = ::inotify_add_watch(fd_, folders[i].c_str(), mask);
      if (wd >= 0) folders_[wd] = static_cast<int>(i);
    }
    ok_ = fd_ >= 0 && folders_.size() == folders.size();
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  bool ok() const { return ok_; }

  // The next event; or the child's end (it is reaped then) or the time-out.
  Wait next(pid_t child, Event& event, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pending_.empty()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) readEvents();
      if (!pending_.empty()) break;
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) return Wait::ChildEnded;
      if (Clock::now() > deadline) return Wait::TimedOut;
    }
    event = pending_.front();
    pending_.pop_front();
    return Wait::Event;
  }

 private:
  void readEvents() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        pending_.push_back({folders_[e->wd], e->len ? std::string(e->name) : std::string(), e->mask});
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  int fd_ = -1;
  bool ok_ = false;
  std::map<int, int> folders_;
  std::deque<Event> pending_;
};

// A message file put in its place (not a temporary file on its way).
bool isMessageFile(const std::string& name, std::string_view ext) {
  return !name.starts_with(".") && maildesk::InMailFolder(name, ext);
}

// --- the mail store as the test sees it -----------------------------------------------------------

struct Entry {
  std::string file, subject;
  int saveCopy = 0;
  bool marked = false;
};

// Every entry of the mailbox's index, in order, read through a record file of the test's own.
std::vector<Entry> readIndex(const fs::path& box) {
  maildesk::MailIndexEntry buffer;
  maildesk::TRecordFile index(buffer, maildesk::MailIndexEntry::DataSize);
  index.Open((box / maildesk::MailIndexName).string());
  std::vector<Entry> entries;
  for (long i = 1; i <= index.Count(); ++i) {
    index.GoTo(i);
    entries.push_back({buffer.FileName.str(), buffer.Subject.str(), buffer.SaveCopy, index.IsDeleted()});
  }
  return entries;
}

std::optional<mail::TmsMessage> loadMessage(const fs::path& file) {
  mail::TmsMessage m;
  try {
    mail::LoadMessageFromFile(file.string(), m);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return m;
}

bool bodyHas(const mail::TmsMessage& m, const std::string& line) {
  return std::find(m.Body.begin(), m.Body.end(), line) != m.Body.end();
}

// What the restarted program's viewer lists per folder (file names) and the boxes it showed.
struct Restart {
  bool endedWell = false;
  std::map<int, std::vector<std::string>> listed;
  std::vector<std::string> boxes;
  bool rebuilt() const {
    return std::find(boxes.begin(), boxes.end(), "Database Index Error. The index will be rebuilt") != boxes.end();
  }
};

Restart restart(const fs::path& dir) {
  Restart r;
  fs::remove(dir / "restart.txt");
  const pid_t pid = startChild(dir, "restart");
  r.endedWell = pid > 0 && childEndsWell(pid);
  std::istringstream in(testsupport::readText(dir / "restart.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("LIST ")) r.listed[line[5] - '0'].push_back(line.substr(7));
    else if (line.starts_with("BOX ")) r.boxes.push_back(line.substr(4));
  }
  return r;
}

// Where the index and the viewer's lists are not in step with the message files: a file without
// a live entry, or with two; a live entry without its file, or with another subject than its
// file's; a folder that lists other files than it holds, or one of them twice. Empty when in step.
std::vector<std::string> outOfStep(const fs::path& box, const Restart* lists) {
  std::vector<std::string> problems;
  const std::vector<std::string> files = maildesk::MessageFiles(box);
  std::map<std::string, int> live;
  for (const Entry& e : readIndex(box)) {
    if (e.marked) continue;
    ++live[e.file];
    if (!fs::exists(box / e.file)) {
      problems.push_back("an entry without its file: " + e.file);
    } else if (const auto m = loadMessage(box / e.file); m && m->Subject.substr(0, 60) != e.subject) {
      problems.push_back("the entry of " + e.file + " says '" + e.subject + "', the file '" + m->Subject + "'");
    }
  }
  for (const std::string& f : files) {
    if (live[f] == 0) problems.push_back("a file without an entry: " + f);
    if (live[f] > 1) problems.push_back("a file with " + std::to_string(live[f]) + " entries: " + f);
  }
  if (lists) {
    for (int folder = maildesk::FolderNew; folder <= maildesk::FolderSent; ++folder) {
      std::vector<std::string> held;
      for (const std::string& f : files)
        if (maildesk::InMailFolder(f, maildesk::MailFolderExtension(folder))) held.push_back(f);
      const std::vector<std::string> listed =
          lists->listed.count(folder) ? lists->listed.at(folder) : std::vector<std::string>{};
      if (listed != held)
        problems.push_back("folder " + std::to_string(folder) + " lists " + testing::PrintToString(listed) +
                           " and holds " + testing::PrintToString(held));
    }
  }
  return problems;
}

// --- a restart after a kill between a mark and the pack -------------------------------------

// The state such a kill leaves, made by hand: C stayed queued (it failed its own check), D was
// sent without a copy (file removed, entry marked), B was sent with a copy; X is New mail. The
// restarted viewer lists every message file once, in its folder, and nothing else.
class KilledBetweenMarkAndPack : public testsupport::StartedProgramTest {
 protected:
  fs::path box() const { return game::dirs().MailboxDir; }
  void add(const std::string& file, const std::string& subject, bool fileThere, bool entry, bool marked) {
    if (fileThere) {
      mail::TmsMessage m;
      m.Sender.Name = "Pat Player";
      m.Sender.Address = "player@example.org";
      m.Recipients.AddAddress("opponent@example.org", "Opponent");
      m.Subject = subject;
      m.Body = {"1. e4 e5"};
      mail::SaveMessageToFile((box() / file).string(), m);
    }
    if (!entry) return;
    maildesk::MailIndex.ClearBuffer();
    maildesk::MailIndexBuffer.FileName = file;
    maildesk::MailIndexBuffer.Subject = subject;
    maildesk::MailIndex.Append();
    if (marked) maildesk::MailIndex.ToggleDeleted();
  }
};

TEST_F(KilledBetweenMarkAndPack, TheRestartedViewerListsEveryMessageOnce) {
  const struct {
    const char* state;
    bool copyEntryRewritten;  // B's entry names its Sent Mail copy, its queued file is gone
    std::vector<std::string> boxes;
  } cases[] = {
      {"B's copy written, its entry not yet rewritten", false, {"Database Index Error. The index will be rebuilt"}},
      {"B done", true, {}},
  };
  for (const auto& c : cases) {
    for (const std::string& f : maildesk::MessageFiles(box())) fs::remove(box() / f);
    openIndexOf(box());
    maildesk::MailIndex.Zap();
    add("30000000.002", "C", true, true, false);
    add("40000000.002", "D", false, true, true);
    add("20000000.002", "B", !c.copyEntryRewritten, !c.copyEntryRewritten, false);
    add("20000000.003", "B", true, c.copyEntryRewritten, false);
    add("10000000.000", "X", true, true, false);
    dialogs->shown.clear();
    game::windows().ReviewMailDialog->FormActivate();
    EXPECT_EQ(dialogs->messages(), c.boxes) << c.state;
    std::map<int, std::vector<std::string>> wanted = {
        {maildesk::FolderNew, {"10000000.000"}},
        {maildesk::FolderRead, {}},
        {maildesk::FolderQueued, {"30000000.002"}},
        {maildesk::FolderSent, {"20000000.003"}}};
    if (!c.copyEntryRewritten) wanted[maildesk::FolderQueued] = {"20000000.002", "30000000.002"};
    EXPECT_EQ(viewerLists(*game::windows().ReviewMailDialog), wanted) << c.state;
  }
}

// --- retrieval ------------------------------------------------------------------------------------

constexpr int Batch = 12;

std::string subjectOf(int i) { return "kill test " + std::to_string(i); }
std::string attachmentOf(int i) {
  std::string data = "ATTACHMENT " + std::to_string(i) + " BEGIN\n";
  while (data.size() < 30000) data += "line of game data " + std::to_string(i) + "\n";
  return data + "END " + std::to_string(i) + "\n";
}

// Every stored message and every saved attachment is whole; counts the stored files per subject.
std::map<std::string, int> checkRetrievedNothingTorn(const fs::path& program, int delivered, int& torn) {
  std::map<std::string, int> stored;
  std::set<std::string> expected, whole;
  for (int i = 0; i < delivered; ++i) {
    expected.insert(subjectOf(i));
    whole.insert(attachmentOf(i));
  }
  for (const auto& e : fs::directory_iterator(program / "mailbox")) {
    const std::string name = e.path().filename().string();
    if (!isMessageFile(name, "000")) continue;
    const auto m = loadMessage(e.path());
    const bool ok = m && expected.count(m->Subject) && bodyHas(*m, "body of " + m->Subject + " ends here") &&
                    bodyHas(*m, "This message contained attachments, which have been saved as : ");
    EXPECT_TRUE(ok) << name << " is torn or unknown";
    if (!ok) ++torn;
    if (m) ++stored[m->Subject];
  }
  for (const auto& e : fs::directory_iterator(program / "attach")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".")) continue;  // a temporary file a kill left behind, never renamed
    const bool ok = whole.count(testsupport::readText(e.path())) > 0;
    EXPECT_TRUE(ok) << name << " is torn";
    if (!ok) ++torn;
  }
  return stored;
}

// Names in a folder: the files put in place, and the temporary ones a kill left on their way.
std::pair<int, int> countFiles(const fs::path& folder) {
  int files = 0, temporary = 0;
  for (const auto& e : fs::directory_iterator(folder)) (e.path().filename().string().starts_with(".") ? temporary : files)++;
  return {files, temporary};
}

TEST(KillDuringRetrieval, KilledAfterTheKthMessageStoredNothingIsLostTornOrHidden) {
  std::unique_ptr<mailservers::Pop3Server> pop;
  try {
    pop = std::make_unique<mailservers::Pop3Server>();
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  // The server is topped up whenever a retrieval emptied it, so that every kill finds work.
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
  const fs::path box = dir.path / "mailbox";
  const fs::path attach = dir.path / "attach";
  ASSERT_TRUE(restart(dir.path).endedWell) << childLog(dir.path);  // the program's folders made

  constexpr int Trials = 30;
  std::mt19937 rng(20261227);
  std::map<std::string, int> steps;  // where the kills landed
  std::string perKill;
  int kills = 0, duringTransfer = 0, rebuilt = 0, torn = 0, outOfStepAfterRestart = 0;
  for (int trial = 0; trial < Trials && !HasFailure(); ++trial) {
    topUp();
    const int available = static_cast<int>(pop->messageFiles("alice").size());
    // The kill follows the k-th message stored by this run: at once, within 3 ms, or within
    // 20 ms (well into the storing of the next one).
    const int k = std::uniform_int_distribution<int>(1, available)(rng);
    const int upTo = trial % 3 == 0 ? 0 : trial % 3 == 1 ? 3000 : 20000;
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, upTo)(rng));
    std::set<std::string> before;
    for (const std::string& f : maildesk::MessageFiles(box)) before.insert(f);
    const auto [attachBefore, tempBefore] = countFiles(attach);
    const int tempBoxBefore = countFiles(box).second;
    FolderWatch watch({box}, IN_MOVED_TO | IN_CREATE);
    ASSERT_TRUE(watch.ok());
    const pid_t pid = startChild(dir.path, "retrieve", pop->address());
    ASSERT_GT(pid, 0);
    int seen = 0;
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      FolderWatch::Event e;
      const FolderWatch::Wait w = watch.next(pid, e, std::chrono::seconds(1));
      if (w == FolderWatch::Wait::ChildEnded) {
        ADD_FAILURE() << "trial " << trial << ": the retrieving child ended\n" << childLog(dir.path);
        break;
      }
      if (w == FolderWatch::Wait::TimedOut) {
        // The server let go of messages late (a connection that the last kill cut off had
        // closed already): the k-th one may never come.
        if (static_cast<int>(pop->messageFiles("alice").size()) < k) {
          killChild(pid);
          ++kills;
          break;
        }
        if (Clock::now() < giveUp) continue;
        killChild(pid);
        ADD_FAILURE() << "trial " << trial << ": message " << k << " of " << available << " was never stored";
        break;
      }
      if (!isMessageFile(e.name, "000") || before.count(e.name) || ++seen < k) continue;
      std::this_thread::sleep_for(delay);
      killChild(pid);
      ++kills;
      break;
    }
    // What the kill left: the messages this run stored; whether the server let go of them (it
    // deletes them only when the connection closes); a message file without its entry; an
    // attachment saved for a message not stored; a file half written.
    int stored = 0;
    for (const std::string& f : maildesk::MessageFiles(box)) stored += before.count(f) ? 0 : 1;
    const bool committed = static_cast<int>(pop->messageFiles("alice").size()) < available;
    int withoutEntry = 0;
    for (const std::string& p : outOfStep(box, nullptr)) withoutEntry += p.starts_with("a file without an entry");
    const auto [attachAfter, tempAfter] = countFiles(attach);
    const bool halfWritten = tempAfter > tempBefore || countFiles(box).second > tempBoxBefore;
    std::string step = committed                      ? "after the transfer"
                       : withoutEntry > 0             ? "a message file stored, its entry not yet written"
                       : attachAfter - attachBefore > stored ? "an attachment saved, its message not yet stored"
                       : halfWritten                  ? "a file half written"
                                                      : "between two messages";
    ++steps[step];
    if (!committed) ++duringTransfer;
    checkRetrievedNothingTorn(dir.path, delivered, torn);

    const Restart r = restart(dir.path);
    ASSERT_TRUE(r.endedWell) << childLog(dir.path);
    if (r.rebuilt()) ++rebuilt;
    const std::vector<std::string> problems = outOfStep(box, &r);
    EXPECT_TRUE(problems.empty()) << "trial " << trial << " after the restart: " << testing::PrintToString(problems);
    if (!problems.empty()) ++outOfStepAfterRestart;
    perKill += "\n  kill " + std::to_string(trial + 1) + ": " + std::to_string(stored) + " of " +
               std::to_string(available) + " stored (k " + std::to_string(k) + ", +" +
               std::to_string(delay.count()) + " us), " + step + (r.rebuilt() ? "; rebuilt" : "; no rebuild") +
               (problems.empty() ? ", in step" : ", OUT OF STEP");
  }
  // A fresh retrieval to the end.
  const pid_t pid = startChild(dir.path, "retrieve-to-end", pop->address());
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(childEndsWell(pid)) << childLog(dir.path);
  const Restart r = restart(dir.path);
  ASSERT_TRUE(r.endedWell) << childLog(dir.path);
  const std::vector<std::string> problems = outOfStep(box, &r);
  EXPECT_TRUE(problems.empty()) << "at the end: " << testing::PrintToString(problems);
  const std::map<std::string, int> stored = checkRetrievedNothingTorn(dir.path, delivered, torn);
  int files = 0, twice = 0;
  for (int i = 0; i < delivered; ++i) {
    const auto it = stored.find(subjectOf(i));
    EXPECT_TRUE(it != stored.end()) << subjectOf(i) << " was lost";
    if (it == stored.end()) continue;
    files += it->second;
    if (it->second > 1) ++twice;
  }
  EXPECT_TRUE(pop->messageFiles("alice").empty());
  std::string where;
  for (const auto& [s, count] : steps) where += "\n  " + std::to_string(count) + " x " + s;
  std::printf(
      "retrieval kill test: %d kills, %d during the transfer; %d restarts rebuilt the index, %d restarts out of "
      "step; at the end %d messages delivered, all stored, %d of them more than once (%d message files), %d "
      "torn; the kills landed:%s\nper kill:%s\n",
      kills, duringTransfer, rebuilt, outOfStepAfterRestart, delivered, twice, files, torn, where.c_str(),
      perKill.c_str());
  RecordProperty("kills", kills);
  RecordProperty("during_transfer", duringTransfer);
  EXPECT_GT(duringTransfer, 0) << "no kill landed during a transfer; the test did not test";
}

// --- sending ---------------------------------------------------------------------------------------

struct Queued {
  std::string subject;
  bool saveCopy = false;
  std::string attachment;  // empty: none
};

std::string sendSubject(int n) { return "send kill " + std::to_string(n); }
std::string sendAttachment(int n) {
  std::string data = "NOTES " + std::to_string(n) + "\n";
  while (data.size() < 20000) data += "a line of notes " + std::to_string(n) + "\n";
  return data + "END\n";
}

// The text of a message's first attachment ("" when it has none). A text attachment is stored
// and sent with CR LF line ends.
std::string attachmentText(const mail::TmsMessage& m) {
  std::string data = m.Attachments.Count() > 0 ? m.Attachments.GetItem(0).Data : "";
  std::erase(data, '\r');
  return data;
}

// The subject of a message as the server took it, "" when it cannot be read.
std::string serverSubject(const fs::path& data, std::string* attachment) {
  mail::TmsMessage m;
  try {
    mail::DecodeMessage(testsupport::readText(data), m);
  } catch (const std::exception&) {
    return "";
  }
  if (attachment) *attachment = attachmentText(m);
  return m.Subject;
}

// The state of a queued message after a kill, from what the run had done with it.
std::string sendState(const Queued& q, const std::string& queuedFile, const fs::path& box,
                      const std::vector<Entry>& index, const std::set<std::string>& copiesBefore, bool taken) {
  const bool fileThere = fs::exists(box / queuedFile);
  int entry = 0;  // 0 none, 1 live, 2 marked
  for (const Entry& e : index)
    if (e.file == queuedFile) entry = e.marked ? 2 : 1;
  bool copy = false, copyListed = false;
  for (const std::string& f : maildesk::MessageFiles(box)) {
    if (!maildesk::InMailFolder(f, "003") || copiesBefore.count(f)) continue;
    const auto m = loadMessage(box / f);
    if (!m || m->Subject != q.subject) continue;
    copy = true;
    for (const Entry& e : index) copyListed = copyListed || (!e.marked && e.file == f);
  }
  if (!taken) return fileThere && entry == 1 && !copy ? "waiting" : "other (not taken)";
  if (q.saveCopy) {
    if (fileThere && entry == 1 && !copy) return "taken by the server, nothing filed yet";
    if (fileThere && entry == 1 && copy && !copyListed) return "Sent Mail copy written, its entry not yet rewritten";
    if (fileThere && entry == 0 && copyListed) return "entry rewritten, queued file not yet removed";
    if (!fileThere && entry == 0 && copyListed) return "done";
    return "other (kept)";
  }
  if (fileThere && entry == 1) return "taken by the server, nothing filed yet";
  if (!fileThere && entry == 1) return "queued file removed, entry not yet marked";
  if (!fileThere && entry == 2) return "done, marked";
  if (!fileThere && entry == 0) return "done";
  return "other";
}

TEST(KillDuringSending, EveryMessageStaysQueuedOrIsSentAndIsListed) {
  std::unique_ptr<mailservers::SmtpServer> smtp;
  try {
    // Slow on purpose: every message costs the sender a while, so that a kill lands during the
    // send even on a loaded machine, and the connection closes late, so that kills also land
    // between the last mark and the pack that follows the closing.
    smtp = std::make_unique<mailservers::SmtpServer>(mailservers::SmtpServer::Mode::Record,
                                                     mailservers::SmtpOptions{.slowMailMs = 20, .slowQuitMs = 200});
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  testsupport::TempDir dir;
  testsupport::writeText(dir.path / "veldan.ini", game::settingsTemplate());
  const fs::path box = dir.path / "mailbox";
  const fs::path record = smtp->recordFolder();
  ASSERT_TRUE(restart(dir.path).endedWell) << childLog(dir.path);  // the program's folders made

  // Every message ever queued, by subject; the queue is topped up to QueueSize before each run,
  // one message in two kept in Sent Mail, one in three with an attachment.
  constexpr int QueueSize = 6;
  std::map<std::string, Queued> messages;
  int queuedSoFar = 0;
  auto topUp = [&] {
    int queued = 0;
    for (const Entry& e : readIndex(box)) queued += !e.marked && maildesk::InMailFolder(e.file, "002");
    maildesk::OpenMailIndex(box);
    for (; queued < QueueSize; ++queued, ++queuedSoFar) {
      Queued q{sendSubject(queuedSoFar), queuedSoFar % 2 == 1, queuedSoFar % 3 == 0 ? sendAttachment(queuedSoFar) : ""};
      std::vector<Part> parts;
      if (!q.attachment.empty()) parts.push_back({"notes " + std::to_string(queuedSoFar) + ".txt", q.attachment});
      queueMessage(box, "opponent@example.org", q.subject, q.saveCopy, parts);
      messages[q.subject] = q;
    }
    maildesk::MailIndex.Done();
  };
  // What the server took, by subject (each of its records read once).
  std::map<std::string, int> taken;
  int records = 0, tornOnServer = 0;
  auto readServer = [&] {
    for (;; ++records) {
      const fs::path data = record / (std::to_string(records + 1) + ".data");
      if (!fs::exists(data)) break;
      std::string attachment;
      const std::string subject = serverSubject(data, &attachment);
      const bool whole = messages.count(subject) && attachment == messages[subject].attachment;
      EXPECT_TRUE(whole) << data << " holds '" << subject << "', torn or unknown";
      if (!whole) ++tornOnServer;
      ++taken[subject];
    }
  };
  int tornInMailbox = 0;
  auto checkMailboxNothingTorn = [&] {
    for (const std::string& f : maildesk::MessageFiles(box)) {
      const auto m = loadMessage(box / f);
      bool whole = m && messages.count(m->Subject) && bodyHas(*m, "Pat");
      if (whole && !messages[m->Subject].attachment.empty()) {
        if (maildesk::InMailFolder(f, "002"))
          whole = m->Attachments.Count() == 1 && attachmentText(*m) == messages[m->Subject].attachment;
        else
          whole = m->Attachments.Count() == 0 && bodyHas(*m, "This message had the following attachments:");
      }
      EXPECT_TRUE(whole) << f << " is torn or unknown";
      if (!whole) ++tornInMailbox;
    }
  };
  // After a restart: each message still queued (listed in Queued Mail) or sent (taken by the
  // server, and listed in Sent Mail when it keeps a copy); counts those that are both.
  int bothQueuedAndSent = 0;
  auto checkEveryMessageQueuedOrSent = [&](const Restart& r, const std::string& when, bool mustBeSent) {
    std::map<std::string, int> queuedNow, keptNow;
    for (int folder : {maildesk::FolderQueued, maildesk::FolderSent}) {
      for (const std::string& f : r.listed.count(folder) ? r.listed.at(folder) : std::vector<std::string>{})
        if (const auto m = loadMessage(box / f)) ++(folder == maildesk::FolderQueued ? queuedNow : keptNow)[m->Subject];
    }
    for (const auto& [subject, q] : messages) {
      const bool queued = queuedNow[subject] > 0;
      const bool sent = taken[subject] > 0 && (!q.saveCopy || keptNow[subject] > 0);
      EXPECT_TRUE(queued || sent) << when << ": " << subject << " is neither queued nor sent";
      EXPECT_TRUE(!mustBeSent || (sent && !queued)) << when << ": " << subject << " was not sent";
      if (queued && taken[subject] > 0) ++bothQueuedAndSent;
    }
  };

  constexpr int Trials = 30;
  std::mt19937 rng(20270105);
  std::map<std::string, int> steps;  // where the kills landed
  int kills = 0, duringSending = 0, ranToTheEnd = 0, rebuilt = 0, inStepAtKill = 0, outOfStepAfterRestart = 0;
  int blindCountingMarked = 0, blindCountingLive = 0;
  std::string perKill;
  int eventsPerMessage = 8;  // changes of the mailbox per message sent, measured by the first run
  for (int trial = 0; trial < Trials && !HasFailure(); ++trial) {
    topUp();
    // The queue in the order of sending, with the files and the copies there before this run.
    std::vector<std::pair<Queued, std::string>> queue;
    for (const Entry& e : readIndex(box))
      if (!e.marked && maildesk::InMailFolder(e.file, "002")) {
        const auto m = loadMessage(box / e.file);
        ASSERT_TRUE(m) << e.file;
        Queued q = messages.at(m->Subject);
        q.saveCopy = e.saveCopy != 0;  // as the index has it now (a rebuild may have changed it)
        queue.emplace_back(q, e.file);
      }
    std::set<std::string> copiesBefore;
    for (const std::string& f : maildesk::MessageFiles(box))
      if (maildesk::InMailFolder(f, "003")) copiesBefore.insert(f);
    const int recordsBefore = records;
    const int n = static_cast<int>(queue.size());

    // Trial 0 runs to the end and measures; then the kills take turns: after the server took
    // the k-th message (at once or up to 3 ms later), after the e-th change of the mailbox, or
    // after the last message while the server is slow to close.
    const int kind = trial == 0 ? -1 : trial % 3;
    const int k = std::uniform_int_distribution<int>(1, n)(rng);
    const int e = std::uniform_int_distribution<int>(1, std::max(1, eventsPerMessage * n))(rng);
    const auto delay = kind == 0   ? std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng))
                       : kind == 2 ? std::chrono::microseconds(std::uniform_int_distribution<int>(5000, 150000)(rng))
                                   : std::chrono::microseconds(0);
    FolderWatch watch({box, record}, IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_MODIFY);
    ASSERT_TRUE(watch.ok());
    const pid_t pid = startChild(dir.path, "send", {}, smtp->address());
    ASSERT_GT(pid, 0);
    int takenNow = 0, changes = 0;
    bool killed = false;
    for (;;) {
      FolderWatch::Event ev;
      const FolderWatch::Wait w = watch.next(pid, ev, std::chrono::seconds(60));
      if (w == FolderWatch::Wait::ChildEnded) break;
      if (w == FolderWatch::Wait::TimedOut) {
        killChild(pid);
        ADD_FAILURE() << "trial " << trial << ": the sending child neither ended nor reached its kill";
        break;
      }
      const bool isTaken = ev.folder == 1 && (ev.mask & IN_MOVED_TO) && ev.name.ends_with(".data");
      takenNow += isTaken;
      changes += ev.folder == 0;
      const bool now = (kind == 0 && isTaken && takenNow == k) || (kind == 1 && ev.folder == 0 && changes == e) ||
                       (kind == 2 && isTaken && takenNow == n);
      if (!now) continue;
      std::this_thread::sleep_for(delay);
      killChild(pid);
      killed = true;
      break;
    }
    if (trial == 0) eventsPerMessage = std::max(2, changes / std::max(1, n));
    readServer();
    checkMailboxNothingTorn();

    // Where the kill landed: the first message of the run not done with, or the pack.
    std::map<std::string, int> takenThisRun;
    for (int i = recordsBefore; i < records; ++i) {
      const std::string subject = serverSubject(record / (std::to_string(i + 1) + ".data"), nullptr);
      ++takenThisRun[subject];
    }
    const std::vector<Entry> index = readIndex(box);
    std::string step;
    bool marks = false;
    for (int i = 0; i < n && step.empty(); ++i) {
      const auto& [q, file] = queue[static_cast<std::size_t>(i)];
      const std::string s = sendState(q, file, box, index, copiesBefore, takenThisRun[q.subject] > 0);
      if (s == "done, marked") marks = true;
      if (s.starts_with("done")) continue;
      step = s == "waiting" ? (i == 0 ? "before the first message was taken" : "between two messages")
                            : "message " + std::to_string(i + 1) + " of " + std::to_string(n) + ": " + s;
    }
    if (step.empty()) step = marks ? "after the last message, before the pack" : "after the last message";
    if (!killed) {
      ++ranToTheEnd;
    } else {
      ++kills;
      ++steps[step];
      if (step != "after the last message") ++duringSending;
    }
    // What the check of the index sees: the counts of live entries (and, as it once did, of all
    // entries) against the message files.
    int live = 0, marked = 0;
    for (const Entry& en : index) (en.marked ? marked : live)++;
    const int files = static_cast<int>(maildesk::MessageFiles(box).size());
    const bool inStep = outOfStep(box, nullptr).empty();
    if (killed && inStep) ++inStepAtKill;
    if (killed && !inStep && live + marked == files) ++blindCountingMarked;
    if (killed && !inStep && live == files) ++blindCountingLive;

    const Restart r = restart(dir.path);
    ASSERT_TRUE(r.endedWell) << childLog(dir.path);
    if (r.rebuilt()) ++rebuilt;
    const std::vector<std::string> problems = outOfStep(box, &r);
    EXPECT_TRUE(problems.empty()) << "trial " << trial << " (" << step << ") after the restart: "
                                  << testing::PrintToString(problems);
    if (!problems.empty()) ++outOfStepAfterRestart;
    checkEveryMessageQueuedOrSent(r, "trial " + std::to_string(trial) + " (" + step + ")", false);
    static const char* const kinds[] = {"server took message k", "e-th change of the mailbox", "slow close"};
    perKill += "\n  run " + std::to_string(trial) + ": " +
               (kind < 0 ? std::string("to the end")
                         : std::string(kinds[kind]) + " (k " + std::to_string(k) + ", e " + std::to_string(e) + ", +" +
                               std::to_string(delay.count()) + " us)") +
               ": " + (killed ? step : "not killed") + "; " + (inStep ? "in step" : "out of step") +
               " at the kill" + (r.rebuilt() ? ", rebuilt" : ", no rebuild") +
               (problems.empty() ? ", in step after the restart" : ", OUT OF STEP after the restart");
  }
  // A last send to the end: nothing is left queued, everything is sent.
  const pid_t pid = startChild(dir.path, "send", {}, smtp->address());
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(childEndsWell(pid)) << childLog(dir.path);
  readServer();
  checkMailboxNothingTorn();
  const Restart r = restart(dir.path);
  ASSERT_TRUE(r.endedWell) << childLog(dir.path);
  const std::vector<std::string> problems = outOfStep(box, &r);
  EXPECT_TRUE(problems.empty()) << "at the end: " << testing::PrintToString(problems);
  const int bothBefore = bothQueuedAndSent;
  checkEveryMessageQueuedOrSent(r, "at the end", true);
  int twice = 0, copiesTwice = 0;
  for (const auto& [subject, count] : taken) twice += count > 1;
  std::map<std::string, int> copies;
  for (const std::string& f : r.listed.count(maildesk::FolderSent) ? r.listed.at(maildesk::FolderSent)
                                                                     : std::vector<std::string>{})
    if (const auto m = loadMessage(box / f)) ++copies[m->Subject];
  for (const auto& [subject, count] : copies) copiesTwice += count > 1;

  std::string where;
  for (const auto& [s, count] : steps) where += "\n  " + std::to_string(count) + " x " + s;
  std::printf(
      "sending kill test: %d kills, %d during the send, %d runs to the end; %d kills left the index in step; of the "
      "others, %d would have passed a check counting marked entries, %d pass the check counting live ones; %d "
      "restarts rebuilt the index, %d restarts out of step; %d messages queued, all sent at the end, %d taken by "
      "the server more than once, %d with two Sent Mail copies, %d times a message was still queued after the "
      "server had it; %d torn in the mailbox, %d torn on the server; the kills landed:%s\nper run:%s\n",
      kills, duringSending, ranToTheEnd, inStepAtKill, blindCountingMarked, blindCountingLive, rebuilt,
      outOfStepAfterRestart, queuedSoFar, twice, copiesTwice, bothBefore, tornInMailbox, tornOnServer, where.c_str(),
      perKill.c_str());
  RecordProperty("kills", kills);
  RecordProperty("during_sending", duringSending);
  EXPECT_GT(duringSending, 0) << "no kill landed during a send; the test did not test";
}

}  // namespace
