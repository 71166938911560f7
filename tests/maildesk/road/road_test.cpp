// The whole road: two installations, each in a program directory of its own with its own copy of
// the executable and the move library, play a correspondence game through a real SMTP server
// (delivering into each player's Maildir by recipient) and a real POP3 server on 127.0.0.1.
// Every turn is a child process (this program started again in the player's directory), so the
// players never share the program's process-wide state. The windows are driven through their
// handlers and the scripted dialog service.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "connectiondialog.h"
#include "dialogs.h"
#include "editordialog.h"
#include "files.h"
#include "form2.h"
#include "gamefile.h"
#include "mailstore.h"
#include "recordfile.h"
#include "testsupport.h"
#include "mailservers.h"
#include "msmsg.h"
#include "profile.h"
#include "program.h"
#include "reviewmaildialog.h"
#include "saveattachmentdialog.h"
#include "selectdialog.h"
#include "selectextractoption.h"
#include "selectpgn.h"
#include "settings.h"
#include "smalldialogs.h"
#include "tabbox.h"
#include "windows.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The game: a capture on the second move, a promotion (bxa8=Q), both sides castling short.
// As from-to squares with the promotion piece, one ply per entry.
const char* const Plies[] = {"e2e4", "d7d5", "e4d5", "c7c6", "d5c6", "g8f6", "c6b7", "c8d7",
                             "b7a8q", "d8c7", "g1f3", "e7e6", "f1e2", "f8d6", "e1g1", "e8g8",
                             "d2d4", "b8c6", "a8f8", "g8f8", "c2c3", "h7h6", "f1e1", "a7a5"};
constexpr int PlyCount = sizeof Plies / sizeof Plies[0];

struct Player {
  std::string key;   // "alice" or "bob": also the POP3 user and the local part of the address
  std::string name;
  std::string password;
  fs::path dir;
  std::string address() const { return key + "@example.org"; }
};

// ---- the child: one turn of one player ----------------------------------------------------

int sq(const std::string& name) { return 10 * (name[1] - '1') + (name[0] - 'a'); }

// Drags a piece as the player does, whichever side is at the bottom.
void drag(game::TForm2& f, const std::string& from, const std::string& to) {
  testsupport::dragPiece(*f.ChessDiagram2D1, from, to);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Chooses a game file in the game list by its name.
int chooseGame(QDialog& d, const std::string& file) {
  auto& list = static_cast<game::TSelectDialog&>(d);
  for (int i = 0; i < list.Listbox1->Count(); ++i) {
    list.Listbox1->SetItemIndex(i);
    if (plat::sameText(list.selectedFileName(), file)) return plat::mrOk;
  }
  ADD_FAILURE() << "game " << file << " is not in the list";
  return plat::mrCancel;
}

// One turn: retrieve the opponent's move (unless it is the first), take the game over as told,
// fill the date register, play the ply, save, queue the move message and send it.
void playTurn() {
  const fs::path dir = env("VELDAN_ROAD_DIR");
  const int ply = std::atoi(env("VELDAN_ROAD_PLY").c_str());
  const std::string takeOver = env("VELDAN_ROAD_TAKEOVER");  // "", "file" or "text"
  const std::string gameFile = env("VELDAN_ROAD_GAME");
  const std::string move = ply <= PlyCount ? Plies[ply - 1] : "";

  plat::ScriptedDialogs& dialogs = plat::installScriptedDialogs();
  game::programStart() = game::ProgramStart{dir / "veldan", {}};
  int code = -1;
  ASSERT_TRUE(game::startProgram(code));
  game::TForm2& f = *game::windows().Form2;
  // Every date asked for is taken as the calendar shows it.
  dialogs.modalHandlers["game::TCalendarDialog"] = [](QDialog&) { return plat::mrOk; };
  dialogs.modalHandlers["game::TPromotionDialog"] = [](QDialog& d) {
    static_cast<game::TPromotionDialog&>(d).select(0);  // queen
    return plat::mrOk;
  };

  if (ply == 1) {
    f.NewGame1Click();
    f.EditWhite->setText("Alice White");
    f.EditWhiteAddress->setText("alice@example.org");
    f.EditBlack->setText("Bob Black");
    f.EditBlackAddress->setText("bob@example.org");
    f.EditEvent->setText("Road test");
    f.EditSendVLDfile->setChecked(true);
    f.EditPGNFormat->setChecked(true);
    f.GetData();
    dialogs.inputAnswers.push_back({true, gameFile});
    f.Savefileas1Click();
  } else {
    // Send/Retrieve: the window sends what is queued and lists the server by itself; the player
    // retrieves everything. The attached game goes to the games folder only when it is taken
    // over from the file.
    dialogs.modalHandlers["maildesk::TSaveAttachmentDialog"] = [&](QDialog&) {
      return takeOver == "file" ? plat::mrOk : plat::mrCancel;
    };
    dialogs.modalHandlers["maildesk::TConnectionDialog"] = [](QDialog& d) {
      static_cast<maildesk::TConnectionDialog&>(d).RetrieveAllButtonClick();
      return plat::mrOk;
    };
    f.SendMailButtonClick();
    dialogs.modalHandlers["game::TSelectDialog"] = [&](QDialog& d) { return chooseGame(d, gameFile); };
    if (takeOver == "file") {
      f.FindGame1Click();
    } else {
      // From the text of the message: the viewer's Extract, updating the existing game through
      // the PGN picker.
      dialogs.modalHandlers["maildesk::TSelectExtractOption"] = [](QDialog&) { return plat::mrCancel; };
      dialogs.modalHandlers["game::TSelectPGN"] = [](QDialog& d) {
        auto& picker = static_cast<game::TSelectPGN&>(d);
        EXPECT_EQ(picker.OptionsItemIndex(), game::TSelectPGN::ImportMovesOnly);
        EXPECT_GT(picker.listbox->Count(), 0);
        picker.listbox->SetItemIndex(0);
        picker.OkButtonClick();
        return plat::mrOk;
      };
      dialogs.modalHandlers["maildesk::TReviewMailDialog"] = [](QDialog& d) {
        auto& viewer = static_cast<maildesk::TReviewMailDialog&>(d);
        viewer.SelectFolder(maildesk::FolderNew);
        EXPECT_GT(viewer.ListBox->count(), 0);
        // The newest message is the last one of the folder.
        viewer.ListBox->setCurrentRow(viewer.ListBox->count() - 1);
        viewer.ListBoxClick();
        viewer.ExctractButtonClick();
        return d.result();
      };
      f.Reviewqueuedmail1Click();
      f.SaveButtonClick();
    }
    ASSERT_EQ(game::CurrentGame().LastPly, ply - 1) << "the opponent's move was not taken over";
    f.Button4Click();  // received
  }

  if (!move.empty()) {
    drag(f, move.substr(0, 2), move.substr(2, 2));
    ASSERT_EQ(game::CurrentGame().LastPly, ply) << "the move " << move << " was not played";
    f.Button6Click();  // replied
    f.SaveButtonClick();
    // The move message: the editor filled from the game, kept in Sent Mail after sending.
    dialogs.modalHandlers["maildesk::TEditorDialog"] = [](QDialog& d) {
      auto& editor = static_cast<maildesk::TEditorDialog&>(d);
      editor.EditSaveCopy->setChecked(true);
      editor.QueueButtonClick();
      return d.result();
    };
    f.MailEditorButtonClick();
    // Send/Retrieve again: the queue goes out as the window opens.
    dialogs.modalHandlers["maildesk::TConnectionDialog"] = [](QDialog&) { return plat::mrOk; };
    f.SendMailButtonClick();
  }
  for (const std::string& m : dialogs.messages()) ADD_FAILURE() << "box shown: " << m;
  f.ExitProgram();
  game::endProgram();
}

TEST(RoadTurn, One) {
  if (env("VELDAN_ROAD_DIR").empty()) GTEST_SKIP() << "a turn of the whole-road test, started by it";
  playTurn();
}

// ---- the parent: the servers, the two installations and the turns -------------------------

void install(const Player& p, const mailservers::Pop3Server& pop, const mailservers::SmtpServer& smtp) {
  fs::create_directories(p.dir);
  const fs::path exe = VELDAN_EXE;
  fs::copy_file(exe, p.dir / "veldan", fs::copy_options::overwrite_existing);
  for (const auto& e : fs::directory_iterator(exe.parent_path()))
    if (e.path().extension() == ".so") fs::copy_file(e.path(), p.dir / e.path().filename(), fs::copy_options::overwrite_existing);
  const fs::path ini = p.dir / "veldan.ini";
  game::writeSettingsTemplate(ini);
  plat::ProfileFile profile(ini);
  profile.writeString(game::ini::Section, game::ini::UserName, p.name);
  profile.writeString(game::ini::Section, game::ini::EmailAddress, p.address());
  profile.writeString(game::ini::Section, game::ini::SMTPServer, smtp.address());
  profile.writeString(game::ini::Section, game::ini::POP3Server, pop.address());
  profile.writeString(game::ini::Section, game::ini::POP3User, p.key);
  profile.writeYesNo(game::ini::Section, game::ini::DeleteAfterRetrieving, true);
  game::writePasswordFile(p.dir / "veldan.pwd", p.password, game::DefaultPasswordKey);
}

// Runs one turn in a child process; its output is shown when it fails.
void runTurn(const Player& p, int ply, const std::string& takeOver, const std::string& gameFile) {
  const fs::path log = p.dir / ("turn" + std::to_string(ply) + ".log");
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  envs.push_back("VELDAN_ROAD_DIR=" + p.dir.string());
  envs.push_back("VELDAN_ROAD_PLY=" + std::to_string(ply));
  envs.push_back("VELDAN_ROAD_TAKEOVER=" + takeOver);
  envs.push_back("VELDAN_ROAD_GAME=" + gameFile);
  envs.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (std::string& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=RoadTurn.One";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string out;
  plat::readFile(log, out);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << p.key << "'s turn " << ply << " (" << (takeOver.empty() ? "start" : takeOver) << ") failed:\n" << out;
  ASSERT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
}

// The plies of a game file as from, to and promotion.
std::vector<std::string> pliesOf(const fs::path& file) {
  game::TGameRecord g;
  EXPECT_TRUE(game::ReadGameFile(file, g)) << file;
  std::vector<std::string> out;
  for (int i = 1; i <= g.LastPly; ++i) {
    const game::TMoveRec m = g.ply(i);
    out.push_back(std::to_string(m.FromSquare) + "-" + std::to_string(m.ToSquare) + "=" + std::to_string(m.Promotion));
  }
  return out;
}

// The mail store is whole: the index names every message file once and nothing else.
void expectStoreWhole(const Player& p, int sent, int received) {
  const fs::path box = p.dir / "mailbox";
  std::map<std::string, int> files;
  for (const auto& e : fs::directory_iterator(box))
    if (plat::matchesPattern(e.path().filename().string(), "*.00?")) files[e.path().filename().string()] = 0;
  maildesk::MailIndexEntry entry;
  maildesk::TRecordFile index(entry, maildesk::MailIndexEntry::DataSize);
  index.Open((box / "mail.lst").string());
  ASSERT_TRUE(index.Opened) << p.key;
  for (long i = 1; i <= index.Count(); ++i) {
    index.GoTo(i);
    const std::string name = entry.FileName.str();
    ASSERT_TRUE(files.count(name)) << p.key << ": the index names a missing file " << name;
    ++files[name];
  }
  int sentFiles = 0, newFiles = 0;
  for (const auto& [name, n] : files) {
    EXPECT_EQ(n, 1) << p.key << ": " << name << " has " << n << " index entries";
    if (name.ends_with(".003")) ++sentFiles;
    if (name.ends_with(".000")) ++newFiles;
    EXPECT_FALSE(name.ends_with(".002")) << p.key << ": " << name << " was left in the queue";
  }
  EXPECT_EQ(sentFiles, sent) << p.key;
  EXPECT_EQ(newFiles, received) << p.key;
}

TEST(WholeRoad, TwoPlayersPlayAGameByMail) {
  if (!env("VELDAN_ROAD_DIR").empty()) GTEST_SKIP();
  const std::string missing = mailservers::serversMissing();
  ASSERT_EQ(missing, "");
  mailservers::Pop3Server pop({{"alice", "alice-pw"}, {"bob", "bob-pw"}});
  mailservers::SmtpServer smtp(mailservers::SmtpServer::Mode::Deliver, pop.mailRoot());
  mailservers::ScratchDir root;
  const Player alice{"alice", "Alice White", "alice-pw", root.path() / "alice"};
  const Player bob{"bob", "Bob Black", "bob-pw", root.path() / "bob"};
  install(alice, pop, smtp);
  install(bob, pop, smtp);

  const std::string gameFile = "ROADGAME.VLD";
  ASSERT_NO_FATAL_FAILURE(runTurn(alice, 1, "", gameFile));
  // The game is taken over from the attached file and from the message text by turns (Bob's
  // first turn needs the file: he has no game yet).
  for (int ply = 2; ply <= PlyCount + 1; ++ply) {
    const Player& p = ply % 2 ? alice : bob;
    const std::string way = ply <= 3 || ply % 4 < 2 ? "file" : "text";
    ASSERT_NO_FATAL_FAILURE(runTurn(p, ply, way, gameFile)) << "ply " << ply;
  }

  const std::vector<std::string> a = pliesOf(alice.dir / "games" / gameFile);
  const std::vector<std::string> b = pliesOf(bob.dir / "games" / gameFile);
  ASSERT_EQ(a.size(), static_cast<std::size_t>(PlyCount));
  EXPECT_EQ(a, b);
  for (int i = 0; i < PlyCount; ++i) {
    const std::string ply = Plies[i];
    const std::string fromTo = std::to_string(sq(ply.substr(0, 2))) + "-" + std::to_string(sq(ply.substr(2, 2))) + "=";
    EXPECT_TRUE(a[static_cast<std::size_t>(i)].starts_with(fromTo)) << "ply " << i + 1 << ": " << a[static_cast<std::size_t>(i)];
    EXPECT_EQ(a[static_cast<std::size_t>(i)].ends_with("=0"), ply.size() == 4) << "ply " << i + 1;
  }
  // The date register, filled through the date buttons on every turn.
  for (const Player* p : {&alice, &bob}) {
    game::TGameRecord g;
    ASSERT_TRUE(game::ReadGameFile(p->dir / "games" / gameFile, g));
    EXPECT_FALSE(g.ReceivedDate.str().empty()) << p->key;
    EXPECT_FALSE(g.RepliedDate.str().empty()) << p->key;
    EXPECT_EQ(g.Language, 0) << p->key;  // English
  }
  // Alice sent the odd plies, Bob the even ones; each retrieved what the other sent.
  expectStoreWhole(alice, PlyCount / 2, PlyCount / 2);
  expectStoreWhole(bob, PlyCount / 2, PlyCount / 2);
  EXPECT_TRUE(pop.messageFiles("alice").empty());
  EXPECT_TRUE(pop.messageFiles("bob").empty());
}

}  // namespace
