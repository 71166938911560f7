/*
 * Starts the program in a temporary folder with scripted dialogs and checks what it leaves behind:
 * settings file, games folder, message boxes and main window state. What lies in the folder before
 * start() picks the branch: without a settings file the settings dialog opens, while a prepared
 * template leads straight to the game named under "Last Game". Settings and game files therefore
 * have to be written first, and answers to boxes queued before the call that raises them. The
 * later tests leave through ExitProgram(), the menu action or close(), then read the files back
 * from disk to see what was stored.
 */
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QCoreApplication>
#include <QTimer>
#include <QAction>
#include <cstring>

#include "gamefile.h"
#include "settings.h"
#include "fulldisk.h"
#include "qtext.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

std::string templateText() { return game::settingsTemplate(); }

}  // namespace

TEST_F(ProgramTest, FirstStartInAnEmptyDirectory) {
  // Starts as true so that the check further down also fails if the settings dialog is never shown
  // and the handler never runs.
  bool mainWindowVisibleDuringSettings = true;
  dialogs->modalHandlers["game::TConfigDialog"] = [&](QDialog&) {
    mainWindowVisibleDuringSettings = form()->isVisible();
    // Cancelling the settings dialog does not undo the first start: the settings file still holds
    // the whole template and the default game is still written.
    return plat::mrCancel;
  };
  start();
  for (const char* sub : {"mailbox", "attach", "games"}) EXPECT_TRUE(fs::is_directory(dir.path / sub)) << sub;
  EXPECT_EQ(readText(ini()), templateText());
  const std::string game = readText(dir.path / "games" / "default.vld");
  // 2745 bytes is the fixed size of a serialised game record, the same as the array toBytes()
  // fills in the signature test below.
  ASSERT_EQ(game.size(), 2745u);
  // The signature takes seven bytes: a length byte of 6, then the six letters VELDAN.
  EXPECT_EQ(game.substr(0, 7), "\x06VELDAN");
  EXPECT_EQ(game[game::offsets::WhiteAtBottom], 0);
  EXPECT_TRUE(form()->FirstRun);
  // The settings dialog came first, before the main window showed; nothing else was asked.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "modal");
  EXPECT_EQ(dialogs->shown[0].text, "game::TConfigDialog");
  EXPECT_FALSE(mainWindowVisibleDuringSettings);
  EXPECT_TRUE(form()->isVisible());
  EXPECT_EQ(form()->CurrentGameName, "default.vld");
  EXPECT_FALSE(form()->Modified);
  EXPECT_FALSE(form()->ChessDiagram2D1->WhiteIsAtBottom());  // the default game: Black at the bottom
  // GetFEN() ends with a space that InitialFEN lacks, so it has to be added before comparing.
  EXPECT_EQ(form()->ChessDiagram2D1->Position().GetFEN(), std::string(game::InitialFEN) + " ");
  EXPECT_TRUE(game::CurrentGame().Result.empty());
  EXPECT_EQ(plat::app().Title, "VELDAN 2.0");
  EXPECT_EQ(fs::current_path(), dir.path);
  EXPECT_EQ(form()->windowTitle().toStdString(), "Veldan v2.50 16 bits build 04.17  default.vld");
  // Every window was created.
  const game::Windows& w = game::windows();
  EXPECT_TRUE(w.AboutBox && w.EditorDialog && w.SelectDialog && w.ConfigDialog && w.AddressDialog &&
              w.OQMAentrydialog && w.OverwriteAppendDialog && w.PromotionDialog && w.EditAddressDialog &&
              w.CalendarDialog && w.HeadersDialog && w.ReviewMailDialog && w.SaveAttachmentDialog &&
              w.ConnectionDialog && w.GAugeDialog && w.NotesDialog && w.SelectPGN && w.SelectExtractOption);
}

TEST_F(ProgramTest, ExitWithAnUnchangedGameAsksNothingAndStoresThreeValues) {
  start();
  dialogs->shown.clear();
  form()->ExitProgram();
  EXPECT_TRUE(dialogs->shown.empty());
  std::string expected = templateText();
  // The 12 characters replaced are the ten of "Last Game=" plus CR and LF, so the empty entry
  // turns into a filled one and the line count stays the same.
  expected.replace(expected.find("Last Game=\r\n"), 12, "Last Game=default.vld\r\n");
  // The offset 30 is the length of the searched line: 20 for "Light Squares Color=", 8 digits, CR
  // and LF. Replacing zero characters there inserts the two new entries directly behind that line.
  // Comparing the whole file afterwards also proves that no other setting was touched.
  expected.replace(expected.find("Light Squares Color=16777215\r\n") + 30, 0,
                   "List_only_games_in_play=NO\r\nDelete_messages_after_retrieving=NO\r\n");
  EXPECT_EQ(readText(ini()), expected);
  EXPECT_TRUE(plat::app().Terminated());
}

TEST_F(ProgramTest, ClosingTheMainWindowTakesTheSameWay) {
  start();
  // The previous test shows NO being stored for an untouched setting, so true is set here to make
  // the stored YES come from this value.
  game::settings().ListOnlyGamesInPlay = true;
  form()->EditEvent->setText("Changed");  // marks the game changed
  ASSERT_TRUE(form()->Modified);
  dialogs->shown.clear();
  // Queued before close(), because the question is raised and answered while that call is still
  // running.
  dialogs->messageAnswers = {plat::mrNo};
  form()->close();
  EXPECT_TRUE(form()->isVisible());  // the close request itself never closes it
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(dialogs->messages()[0], "Current game has changed, do you want to save it?");
  EXPECT_EQ(dialogs->shown[0].type, plat::MsgType::Warning);
  EXPECT_EQ(dialogs->shown[0].buttons, plat::mbYes | plat::mbNo);
  // The local variable hides the fixture's method of the same name, even within its own
  // initialiser, hence this->.
  const plat::ProfileFile ini(this->ini());
  EXPECT_EQ(ini.readString("Setup", "List_only_games_in_play", ""), "YES");
  EXPECT_EQ(ini.readString("Setup", "Last Game", ""), "default.vld");
  EXPECT_TRUE(plat::app().Terminated());
  // No was answered: the game file is still the empty game.
  game::TGameRecord g;
  ASSERT_TRUE(game::ReadGameFile(dir.path / "games" / "default.vld", g));
  EXPECT_TRUE(g.Event.empty());
}

TEST_F(ProgramTest, SavingAtExitStoresTheGame) {
  // With a settings file present this is not a first start, so no settings dialog appears and the
  // game under "Last Game" is opened. The entry and the game file must both exist before start().
  writeText(ini(), templateText());
  fs::create_directory(dir.path / "games");
  game::TGameRecord g = game::defaultGame();
  g.White = "Ann";
  game::WriteGameFile(dir.path / "games" / "mine.vld", g);
  plat::ProfileFile(ini()).writeString("Setup", "Last Game", "mine.vld");
  start();
  EXPECT_TRUE(dialogs->shown.empty());  // not a first run
  EXPECT_EQ(form()->EditWhite->text().toStdString(), "Ann");
  form()->EditSite->setText("Club");
  dialogs->messageAnswers = {plat::mrYes};
  form()->ExitProgram();
  ASSERT_TRUE(game::ReadGameFile(dir.path / "games" / "mine.vld", g));
  EXPECT_EQ(g.Site.str(), "Club");
  EXPECT_EQ(plat::ProfileFile(ini()).readString("Setup", "Last Game", ""), "mine.vld");
}

// "Last Game" names a file of the games folder by its bytes: the entry opens the game under
// them and the way out writes them back as they were.
class LastGameTest : public ProgramTest {
 protected:
  // Writes a game under the given bytes, names it in the settings, starts and leaves. The same
  // bytes must serve as file name, as CurrentGameName and as the stored entry; a conversion on the
  // way in would miss the file and raise a box, one on the way out would change the entry.
  void opensAndKeeps(const std::string& name) {
    writeText(ini(), templateText());
    fs::create_directory(dir.path / "games");
    game::TGameRecord g = game::defaultGame();
    g.White = "Anna";
    game::WriteGameFile(dir.path / "games" / name, g);
    plat::ProfileFile(ini()).writeString("Setup", "Last Game", name);
    start();
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(form()->EditWhite->text().toStdString(), "Anna");
    EXPECT_EQ(form()->CurrentGameName, name);
    form()->ExitProgram();
    EXPECT_EQ(plat::ProfileFile(ini()).readString("Setup", "Last Game", ""), name);
  }
};

TEST_F(LastGameTest, ANameAsTheDesktopSpellsIt) {
  // The Chinese characters have no place in Windows-1252, so a detour through that code page would
  // lose them.
  opensAndKeeps(plat::pathFromQt(QString::fromUtf8("Müller – 象棋.vld")));
}

// Byte FC is ü in Windows-1252 but is not valid UTF-8 on its own, so decoding the entry as UTF-8
// and encoding it again would not give the same name back.
TEST_F(LastGameTest, AnOlderEntryOfWindows1252Bytes) { opensAndKeeps("M\xFCller.vld"); }

TEST_F(ProgramTest, ALastGameThatCannotBeReadIsReported) {
  writeText(ini(), templateText());
  plat::ProfileFile(ini()).writeString("Setup", "Last Game", "gone.vld");
  fs::create_directory(dir.path / "games");
  start();
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(dialogs->messages()[0], "Data file not valid : " + (dir.path / "games" / "gone.vld").string());
  // The name stays current although its file could not be loaded, and the game does not count as
  // changed.
  EXPECT_EQ(form()->CurrentGameName, "gone.vld");
  EXPECT_FALSE(form()->Modified);
}

TEST_F(ProgramTest, ABadColourStopsTheMainWindowsCreationAndTheProgramGoesOn) {
  // The section is spelled in capitals here, while other tests address it as "Setup"; the user
  // name is found all the same.
  writeText(ini(), "[SETUP]\r\nUser Name=Ann\r\nDark Squares Color=dark\r\n");
  start();
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(dialogs->messages()[0], "'dark' is not a valid integer value");
  EXPECT_EQ(dialogs->shown[0].type, plat::MsgType::Error);
  EXPECT_EQ(dialogs->shown[0].caption, "VELDAN 2.0");
  EXPECT_EQ(game::settings().UserFullName, "Ann");
  EXPECT_NE(game::windows().SelectExtractOption, nullptr);  // the rest of the start ran
  EXPECT_FALSE(fs::exists(dir.path / "games"));             // creation stopped before the games step
}

TEST_F(ProgramTest, OlderGamesAreCopiedAndConverted) {
  writeText(ini(), templateText());
  // The conversion takes the player's own name and address from the settings, so they must be
  // there before start().
  plat::ProfileFile(ini()).writeString("Setup", "User Name", "Player P");
  plat::ProfileFile(ini()).writeString("Setup", "Email Address", "e@x.org");
  for (int userIsWhite : {0, 1}) {
    game::TGameRecord g = game::defaultGame();
    g.White = "Opponent O";
    g.WhiteAddress = "a@y.org";
    g.UserIsWhite = static_cast<std::uint8_t>(userIsWhite);
    // The old files lie beside the settings file, not in a games folder, and their extension is in
    // capitals; both are copied under their unchanged names.
    game::WriteGameFile(dir.path / ("old" + std::to_string(userIsWhite) + ".VLD"), g);
  }
  start();
  // Two games were converted, yet there is only one box for the whole run.
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(dialogs->messages()[0], "The directory " + (dir.path / "games").string() +
                                        " has been created and all your old games have been copied to it.The old "
                                        "files have been left with its old structure in the old directory");
  game::TGameRecord g;
  ASSERT_TRUE(game::ReadGameFile(dir.path / "games" / "old1.VLD", g));
  EXPECT_EQ(g.White.str(), "Player P");
  EXPECT_EQ(g.Black.str(), "Opponent O");
  EXPECT_EQ(g.BlackAddress.str(), "a@y.org");
  ASSERT_TRUE(game::ReadGameFile(dir.path / "games" / "old0.VLD", g));
  EXPECT_EQ(g.White.str(), "Opponent O");
  EXPECT_EQ(g.Black.str(), "Player P");
  EXPECT_EQ(g.BlackAddress.str(), "e@x.org");
  // The old files stay as they were.
  ASSERT_TRUE(game::ReadGameFile(dir.path / "old1.VLD", g));
  EXPECT_EQ(g.White.str(), "Opponent O");
}

TEST_F(ProgramTest, NoOlderGamesMeansNoBox) {
  writeText(ini(), templateText());
  start();
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(fs::is_directory(dir.path / "games"));
}

// The way out runs once, however it was asked for, also while the message loop runs.
TEST_F(ProgramTest, TheWayOutIsTakenOnceFromARunningLoop) {
  writeText(ini(), templateText());
  start();
  form()->EditEvent->setText("Changed");
  dialogs->shown.clear();
  // One answer is enough if the way out runs once. The spare one answers a repeated question,
  // which would then show up as a second message.
  dialogs->messageAnswers = {plat::mrNo, plat::mrNo};
  QObject guard;  // the timers die with the test
  // A zero timer fires only once the loop inside Run() is turning, so the exit is requested from
  // within it.
  QTimer::singleShot(0, form(), [this] { form()->Exit1->trigger(); });
  QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(3); });  // a loop that never ends fails here
  EXPECT_EQ(plat::app().Run(), 0);
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Current game has changed, do you want to save it?"});
}

TEST_F(ProgramTest, ClosingByTheFrameFromARunningLoopAsksOnce) {
  writeText(ini(), templateText());
  start();
  form()->EditEvent->setText("Changed");
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrNo, plat::mrNo};
  QObject guard;
  // Same check through the other entrance: a close request to the window instead of the menu
  // action.
  QTimer::singleShot(0, form(), [this] { form()->close(); });
  QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(3); });
  EXPECT_EQ(plat::app().Run(), 0);
  EXPECT_EQ(dialogs->messages().size(), 1u);
}

TEST_F(ProgramTest, AGameFileWithAForeignSignatureIsNotLoaded) {
  writeText(ini(), templateText());
  start();
  // The first signature differs from the real one only in the case of its letters, the second only
  // in its length byte, 7 instead of 6. Both must be refused.
  for (const char* sig : {"\x06veldan", "\x07VELDAN"}) {
    game::TGameRecord g = game::defaultGame();
    std::array<std::uint8_t, 2745> bytes = g.toBytes();
    // Only the first seven bytes of a valid record are overwritten; size and remaining content
    // stay right, so the signature alone can cause the refusal.
    std::memcpy(bytes.data(), sig, 7);
    // The length is passed explicitly because the record contains zero bytes, at which a plain C
    // string would end.
    writeText(dir.path / "games" / "bad.vld", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    dialogs->shown.clear();
    game::TGameRecord target = game::defaultGame();
    target.Event = "kept";
    EXPECT_FALSE(form()->LoadFromFile("bad.vld", target));
    // The box quotes the bare name handed to LoadFromFile(), whereas the message at start carries
    // the full path.
    EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Data file not valid : bad.vld"});
    // A refused file must leave the caller's record as it was, not half filled.
    EXPECT_EQ(target.Event.str(), "kept");
  }
}

// The player wants the game saved at exit and the save fails: the program says so and stays,
// and the way out can be taken again once there is room.
TEST_F(ProgramTest, ASaveAtExitThatFailsKeepsTheProgramOpen) {
  writeText(ini(), templateText());
  start();
  const fs::path games = dir.path / "games";
  // Written while there is still room, and under a name of its own: saving the default game would
  // ask for a name first, and the failure tested here is the one of the write.
  game::WriteGameFile(games / "mine.vld", game::CurrentGame());
  form()->CurrentGameName = "mine.vld";
  FullDisk disk(games);
  disk.fill();
  form()->EditSite->setText("Club");
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrYes};
  form()->ExitProgram();
  EXPECT_EQ(dialogs->messages(),
            (std::vector<std::string>{"Current game has changed, do you want to save it?", "Error writing to file"}));
  EXPECT_FALSE(plat::app().Terminated());
  // The flag has to be back to false, since the second ExitProgram() below must run the whole way
  // out again.
  EXPECT_FALSE(form()->Exiting);
  EXPECT_TRUE(form()->Modified);
  disk.release();
  dialogs->messageAnswers = {plat::mrYes};
  form()->ExitProgram();
  EXPECT_TRUE(plat::app().Terminated());
  game::TGameRecord g;
  ASSERT_TRUE(game::ReadGameFile(games / "mine.vld", g));
  EXPECT_EQ(g.Site.str(), "Club");
}

TEST_F(ProgramTest, ACancelledNameAtExitStillEnds) {
  writeText(ini(), templateText());
  start();
  form()->EditSite->setText("Club");
  dialogs->messageAnswers = {plat::mrYes};
  // The unnamed default game asks for a file name when saved. Cancelling that question gives up
  // the save but not the exit, unlike a failed write, which keeps the program open.
  dialogs->inputAnswers = {{false, ""}};
  form()->ExitProgram();
  EXPECT_TRUE(plat::app().Terminated());
  EXPECT_EQ(plat::ProfileFile(ini()).readString("Setup", "Last Game", ""), "default.vld");
}

// A first start on a disk without room: the program says what failed and comes up with the
// default game in memory.
TEST_F(ProgramTest, AFirstStartOnAFullDiskEndsUsable) {
  FullDisk disk(dir.path);
  // Filled before start(), so already the first files the program tries to create find no room.
  disk.fill();
  start();
  ASSERT_FALSE(dialogs->messages().empty());
  EXPECT_NE(dialogs->messages()[0].find("Disk full"), std::string::npos) << dialogs->messages()[0];
  EXPECT_EQ(form()->CurrentGameName, "default.vld");
  EXPECT_EQ(game::CurrentGame().FEN.str(), game::InitialFEN);
  EXPECT_EQ(form()->ChessDiagram2D1->Position().GetFEN(), std::string(game::InitialFEN) + " ");
  EXPECT_EQ(form()->windowTitle().toStdString(), "Veldan v2.50 16 bits build 04.17  default.vld");
  EXPECT_FALSE(form()->Modified);
  EXPECT_TRUE(form()->isVisible());
}

// Temporary files of replacements that were cut short go at start, in the program's four
// folders only and only under the replacement's own pattern.
TEST_F(ProgramTest, StaleTemporariesAreRemovedAtStart) {
  writeText(ini(), templateText());
  for (const char* sub : {"games", "mailbox", "attach", "other"}) fs::create_directory(dir.path / sub);
  // The pattern is a leading dot, the name of the file being replaced, ".vldtmp-" and a suffix,
  // here six letters or digits. One example lies in each of the four folders.
  const fs::path stale[] = {dir.path / ".veldan.ini.vldtmp-AbC123", dir.path / "games" / ".x.vld.vldtmp-abcdef",
                            dir.path / "mailbox" / ".mail.lst.vldtmp-q1w2e3",
                            dir.path / "attach" / ".a.bin.vldtmp-zzzzzz"};
  // Files of the player's that only look like temporaries stay, an attachment among them.
  const fs::path kept[] = {dir.path / "other" / ".x.vld.vldtmp-abcdef", dir.path / "games" / "x.vld.vldtmp-abcdef",
                           dir.path / "games" / ".x.vld.vldtmp-abc", dir.path / "games" / ".notes.backup",
                           dir.path / "attach" / ".report.backup", dir.path / ".veldan.ini.AbC123"};
  for (const fs::path& p : stale) writeText(p, "part of a file");
  // Each of these misses the pattern in one respect: a folder that is not the program's, no
  // leading dot, a suffix of three characters instead of six, or no ".vldtmp-" part.
  for (const fs::path& p : kept) writeText(p, "a file of the player's");
  start();
  for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}
