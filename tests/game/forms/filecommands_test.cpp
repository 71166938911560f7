/*
 * Runs the main form's file commands against real files in the games folder and checks what is
 * left on disk, in the form and in the title. A command runs to its end inside the call, so a test
 * first queues the answers its dialogs will get, as name answers, button answers or a handler for
 * a whole dialog, and then calls the command. What was asked is read back from the shown list, and
 * messages() is the part of that list made of message boxes, so clearing the list restarts both
 * counts. Form, current game and folder carry over from step to step within a test, so the order
 * of the steps matters.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include "gamefile.h"
#include "smalldialogs.h"
#include "fulldisk.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

class FileCommandsTest : public StartedProgramTest {
 protected:
  fs::path games() const { return dir.path / "games"; }
  // Writes straight to disk without going through the form, so the open game, its name and its
  // change mark stay as they are. Apart from White the record is the default game.
  void saveGame(const std::string& name, const std::string& white) {
    game::TGameRecord g = game::defaultGame();
    g.White = white;
    game::WriteGameFile(games() / name, g);
  }
  // A file that cannot be read is reported with its name but does not stop the test, since a fatal
  // assertion is not possible in a function that returns a value. The caller then compares against
  // a record that was not filled.
  game::TGameRecord readGame(const std::string& name) {
    game::TGameRecord g;
    EXPECT_TRUE(game::ReadGameFile(games() / name, g)) << name;
    return g;
  }
};

}  // namespace

TEST_F(FileCommandsTest, SaveOfTheDefaultGameAsksForANameWithAProposal) {
  // The names are typed into the form and saved nowhere, so the proposal below has to come from
  // what the fields hold now.
  form()->EditWhite->setText("Ann Lee");
  form()->EditBlack->setText("Bob");
  dialogs->inputAnswers = {{false, ""}};
  form()->SaveButtonClick();
  // Fatal, because the next lines index shown[0] and an empty list would be read out of bounds.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "input");
  EXPECT_EQ(dialogs->shown[0].caption, "Save file as...");
  EXPECT_EQ(dialogs->shown[0].text, "File Name ");
  EXPECT_EQ(dialogs->shown[0].value, "AL-BB001.VLD");  // the players' initials
  EXPECT_FALSE(fs::exists(games() / "AL-BB001.VLD"));  // cancelled: nothing written
}

TEST_F(FileCommandsTest, SaveAsGivesTheNameTheGameExtension) {
  struct Case { const char* typed; const char* file; };
  // The part after the last dot is replaced, not added to: "a.b.c" keeps "a.b" and becomes
  // "a.b.VLD". A typed "vld" also comes out in capitals, which makes a different file where case
  // counts.
  const Case cases[] = {{"mygame", "mygame.VLD"}, {"other.txt", "other.VLD"}, {"x.vld", "x.VLD"}, {"a.b.c", "a.b.VLD"}};
  // The four results are four different new files, so no round meets an existing one and no
  // overwrite answer has to be queued.
  for (const Case& c : cases) {
    dialogs->inputAnswers = {{true, c.typed}};
    form()->Savefileas1Click();
    EXPECT_TRUE(fs::exists(games() / c.file)) << c.typed;
    EXPECT_EQ(form()->CurrentGameName, c.file);
    // One space stands before the name here. The title of a freshly started form has two, as
    // LabelsAndCaption in form2_test.cpp expects, so the two texts cannot share one constant.
    EXPECT_EQ(form()->windowTitle().toStdString(), std::string("Veldan v2.50 16 bits build 04.17 ") + c.file);
    EXPECT_FALSE(form()->Modified);
  }
}

TEST_F(FileCommandsTest, SaveAsRefusesNamesOutsideTheGamesFolder) {
  // These cover an empty name, a step up, a subfolder, the parent itself and a backslash, which is
  // refused although this file system would take it as an ordinary character.
  for (const char* bad : {"", "../evil", "sub/game", "..", "a\\b"}) {
    // Without this the second round would count two messages and fail on the size check.
    dialogs->shown.clear();
    dialogs->inputAnswers = {{true, bad}};
    form()->Savefileas1Click();
    ASSERT_EQ(dialogs->messages().size(), 1u) << bad;
    EXPECT_EQ(dialogs->messages()[0], std::string("Not a valid game file name: ") + bad);
  }
  // "../evil" with the game extension added would have landed here, one level above the games
  // folder.
  EXPECT_FALSE(fs::exists(dir.path / "evil.VLD"));
  EXPECT_EQ(form()->CurrentGameName, "default.vld");
}

TEST_F(FileCommandsTest, SaveAsOverAnExistingFileAsksFirst) {
  saveGame("TAKEN.VLD", "Old");
  form()->EditWhite->setText("New");
  // Each save takes the next name, but a button answer is used up only when a question comes. The
  // first save asks nothing, so mrCancel goes to the second save and mrOk waits for the third.
  dialogs->inputAnswers = {{true, "taken"}, {true, "TAKEN"}};
  dialogs->messageAnswers = {plat::mrCancel, plat::mrOk};
  // "taken.VLD" is another file on this system; "TAKEN.VLD" is the existing one.
  form()->Savefileas1Click();
  // The first save made a new file, taken.VLD, and it is now the open game, with White "New".
  EXPECT_TRUE(dialogs->messages().empty());
  form()->Savefileas1Click();
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(dialogs->messages()[0], "File already exist, overwrite?");
  // The question offers OK and Cancel, so the answers queued above are mrOk and mrCancel and not
  // mrYes and mrNo.
  EXPECT_EQ(dialogs->shown.back().buttons, plat::mbOKCancel);
  EXPECT_EQ(readGame("TAKEN.VLD").White.str(), "Old");  // Cancel: unchanged
  // The name queue is empty by now and is filled again. The mrOk left over from above lets this
  // save replace the file.
  dialogs->inputAnswers = {{true, "TAKEN"}};
  form()->Savefileas1Click();
  EXPECT_EQ(readGame("TAKEN.VLD").White.str(), "New");
}

TEST_F(FileCommandsTest, SaveAsCarriesTheNotesAlong) {
  // Notes belong to a game by file name: the same stem with .txt, so default.txt goes with the
  // open default.vld.
  writeText(games() / "default.txt", "my notes\r\n");
  dialogs->inputAnswers = {{true, "first"}};
  form()->Savefileas1Click();
  EXPECT_EQ(readText(games() / "first.txt"), "my notes\r\n");
  // The notes are copied, not moved, because the old game still exists and keeps its own.
  EXPECT_EQ(readText(games() / "default.txt"), "my notes\r\n");
  // Under its own name again: the notes stay as they are.
  dialogs->inputAnswers = {{true, "first"}};
  // An OK stands ready in case saving over the open game's own file asks. The count at the end of
  // the test accepts no question or one.
  dialogs->messageAnswers = {plat::mrOk};
  form()->Savefileas1Click();
  // Source and target of the copy are the same file here, so a copy that empties its target first
  // would lose the notes.
  EXPECT_EQ(readText(games() / "first.txt"), "my notes\r\n");
  // A game without notes makes none under the new name.
  fs::remove(games() / "first.txt");
  dialogs->inputAnswers = {{true, "second"}};
  form()->Savefileas1Click();
  EXPECT_FALSE(fs::exists(games() / "second.txt"));
  EXPECT_TRUE(dialogs->messages().size() <= 1u);
}

TEST_F(FileCommandsTest, NewAndDeleteLeaveAnEmptyGameWithWhiteAtTheBottom) {
  saveGame("g.VLD", "Ann");
  writeText(games() / "g.txt", "n");
  // Name and change mark are set by hand, without loading g.VLD. That is enough for New to ask its
  // question.
  form()->CurrentGameName = "g.VLD";
  form()->Modified = true;
  // No means go on without saving, so New still replaces the open game.
  dialogs->messageAnswers = {plat::mrNo};
  form()->NewGame1Click();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Current game has changed, do you want to save it?"});
  EXPECT_EQ(form()->CurrentGameName, "default.vld");
  // New leaves the result "*", while Delete further down leaves it empty. The two empty games
  // differ in this field.
  EXPECT_EQ(game::CurrentGame().Result.str(), "*");
  EXPECT_EQ(game::CurrentGame().WhiteAtBottom, 1);
  EXPECT_EQ(form()->EditResult->currentText(), "*");

  // New has switched to default.vld, so the name is put back to give Delete a target. The typed
  // name then shows whether a refused Delete left the form alone.
  form()->CurrentGameName = "g.VLD";
  form()->EditWhite->setText("Still here");
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrNo};
  form()->DeleteGame1Click();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Do you want to erase this game?"});
  EXPECT_TRUE(fs::exists(games() / "g.VLD"));
  EXPECT_EQ(form()->CurrentGameName, "g.VLD");
  EXPECT_EQ(form()->EditWhite->text(), "Still here");
  dialogs->messageAnswers = {plat::mrYes};
  form()->DeleteGame1Click();
  EXPECT_FALSE(fs::exists(games() / "g.VLD"));
  // The notes go with the game. Left behind, they would turn up again under a later game saved as
  // g.
  EXPECT_FALSE(fs::exists(games() / "g.txt"));
  EXPECT_EQ(form()->CurrentGameName, "default.vld");
  EXPECT_TRUE(game::CurrentGame().Result.empty());
  EXPECT_EQ(form()->EditResult->currentIndex(), -1);  // no old result left selected
  EXPECT_EQ(game::CurrentGame().WhiteAtBottom, 1);
  EXPECT_TRUE(form()->ChessDiagram2D1->WhiteIsAtBottom());
  EXPECT_FALSE(form()->Modified);
  EXPECT_TRUE(form()->windowTitle().endsWith("default.vld"));
}

TEST_F(FileCommandsTest, ReloadOnlyWhenChanged) {
  saveGame("r.VLD", "Stored");
  form()->CurrentGameName = "r.VLD";
  form()->EditWhite->setText("Typed");
  // Typing has set the change mark, so it is cleared by hand to get a form that differs from the
  // file but counts as unchanged. Reload goes by the mark and does not compare the contents.
  form()->Modified = false;
  // This method reloads the game. The button object named SpeedButton3 does something else: in
  // moveentry_test.cpp a click on it takes a move back.
  form()->SpeedButton3Click();
  EXPECT_EQ(form()->EditWhite->text(), "Typed");
  form()->Modified = true;
  form()->SpeedButton3Click();
  EXPECT_EQ(form()->EditWhite->text(), "Stored");
  EXPECT_FALSE(form()->Modified);
}

TEST_F(FileCommandsTest, NotesAreCreatedEmptyAndSavedOnOk) {
  // The handler stands in for the user. It gets the finished dialog, may read or change it, and
  // returns the button that closes it.
  dialogs->modalHandlers["game::TNotesDialog"] = [](QDialog& d) {
    EXPECT_TRUE(static_cast<game::TNotesDialog&>(d).Memo->toPlainText().isEmpty());
    return plat::mrCancel;
  };
  form()->ButtonNotesClick();
  // The notes file exists even though the dialog was cancelled, so its creation does not wait for
  // OK.
  EXPECT_TRUE(fs::exists(games() / "default.txt"));
  EXPECT_EQ(readText(games() / "default.txt"), "");
  dialogs->modalHandlers["game::TNotesDialog"] = [](QDialog& d) {
    static_cast<game::TNotesDialog&>(d).Memo->setPlainText("line one\nline two");
    return plat::mrOk;
  };
  form()->ButtonNotesClick();
  // Line breaks are written as CR LF, and the last line gets one too although the memo text ended
  // without it.
  EXPECT_EQ(readText(games() / "default.txt"), "line one\r\nline two\r\n");
  dialogs->modalHandlers["game::TNotesDialog"] = [](QDialog& d) {
    // Read back, the pairs become single line feeds, and the final one shows as an empty last
    // line.
    EXPECT_EQ(static_cast<game::TNotesDialog&>(d).Memo->toPlainText(), "line one\nline two\n");
    return plat::mrCancel;
  };
  form()->ButtonNotesClick();
  // OK gives the notes back with their own bytes: a no-break space (0xA0) stays one.
  const std::string notes = "Caf\xE9\xA0" "Central\r\nline two\r\n";
  // The literal above is split after \xA0 because a hex escape takes as many hex digits as follow,
  // and the C of "Central" is one.
  writeText(games() / "default.txt", notes);
  // OK is pressed with the memo untouched. QPlainTextEdit::toPlainText returns a no-break space as
  // a plain space, so text taken from it unchecked would come back with 0x20 for 0xA0.
  dialogs->modalHandlers["game::TNotesDialog"] = [](QDialog&) { return plat::mrOk; };
  form()->ButtonNotesClick();
  EXPECT_EQ(readText(games() / "default.txt"), notes);
}

TEST_F(FileCommandsTest, SmallCommands) {
  form()->Mailing1Click();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Coming soon....."});
  form()->About1Click();
  form()->Config1Click();
  // The list counts messages and dialogs together: "Coming soon....." is entry 0, About entry 1
  // and Config entry 2. A dialog is recorded with its class name as text.
  ASSERT_EQ(dialogs->shown.size(), 3u);
  EXPECT_EQ(dialogs->shown[1].text, "game::TAboutBox");
  EXPECT_EQ(dialogs->shown[2].text, "game::TConfigDialog");
  form()->DOCfile1Click();  // no help file beside the program
  EXPECT_EQ(dialogs->messages().back(), "The help file VELDAN.HLP is not installed.");
  // The way out on the tool bar has no hint.
  EXPECT_TRUE(form()->SpeedButton11->toolTip().isEmpty());
  EXPECT_TRUE(form()->SpeedButton11->statusTip().isEmpty());
}

TEST_F(FileCommandsTest, OpenLoadsTheChosenGame) {
  // With the default file gone, the long name is the one game this test leaves in the folder. The
  // handler presses OK without choosing a row, so the list has to have that game selected already.
  fs::remove(games() / "default.vld");
  saveGame("a-very-long-game-file-name.VLD", "Ann");
  form()->Modified = true;
  dialogs->messageAnswers = {plat::mrNo};
  dialogs->modalHandlers["game::TSelectDialog"] = [](QDialog&) { return plat::mrOk; };
  form()->FindGame1Click();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Current game has changed, do you want to save it?"});
  EXPECT_EQ(form()->CurrentGameName, "a-very-long-game-file-name.VLD");
  EXPECT_EQ(form()->EditWhite->text(), "Ann");
  EXPECT_FALSE(form()->Modified);
  // An unchanged game: nothing is asked.
  dialogs->shown.clear();
  form()->FindGame1Click();
  EXPECT_TRUE(dialogs->messages().empty());
  // Cancel in the list keeps the open game; Yes to the question saves it and still opens the list.
  form()->CurrentGameName = "other.VLD";
  // other.VLD does not exist yet, so reading "Typed" from it below proves that the save took
  // place. Typing also sets the change mark that brings the question.
  form()->EditWhite->setText("Typed");
  dialogs->shown.clear();
  dialogs->modalHandlers["game::TSelectDialog"] = [](QDialog&) { return plat::mrCancel; };
  dialogs->messageAnswers = {plat::mrYes};
  form()->FindGame1Click();
  EXPECT_EQ(form()->EditWhite->text(), "Typed");
  EXPECT_EQ(readGame("other.VLD").White.str(), "Typed");
  // Entry 0 is the question and entry 1 the list, so the save came first. The size check is fatal
  // because entry 1 is read next.
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[1].text, "game::TSelectDialog");
}

// A Save as that cannot write the game (a full disk) changes nothing: the name, the title, the
// change mark and the notes of both names stay as they were.
TEST_F(FileCommandsTest, ASaveAsThatFailsChangesNothing) {
  FullDisk disk(games());
  writeText(games() / "default.txt", "notes of the open game\r\n");
  writeText(games() / "first.txt", "notes of another game\r\n");
  // Both notes files have to be written before this point, since the disk takes no more
  // afterwards.
  disk.fill();
  form()->EditSite->setText("Club");
  ASSERT_TRUE(form()->Modified);
  const QString title = form()->windowTitle();
  dialogs->inputAnswers = {{true, "first"}};
  EXPECT_EQ(form()->saveGameAs(), game::TForm2::SaveOutcome::Failed);
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Error writing to file"});
  EXPECT_EQ(form()->CurrentGameName, "default.vld");
  EXPECT_EQ(form()->windowTitle(), title);
  EXPECT_TRUE(form()->Modified);
  EXPECT_FALSE(fs::exists(games() / "first.VLD"));
  EXPECT_EQ(readText(games() / "first.txt"), "notes of another game\r\n");
  EXPECT_EQ(readText(games() / "default.txt"), "notes of the open game\r\n");
  // A failed save must not leave its half-written temporary file in the folder either.
  for (auto& e : fs::directory_iterator(games()))
    EXPECT_FALSE(plat::isReplacementTempName(e.path().filename().string())) << e.path();
}

TEST_F(FileCommandsTest, NewAndOpenKeepAChangedGameThatCouldNotBeSaved) {
  // A save that fails keeps the open game; a cancelled name question goes on, as at exit.
  for (const bool open : {false, true}) {
    for (const SaveBeforeReplacingCase& c : saveBeforeReplacingCases()) {
      // A new disk is set up for each case, so one that was filled does not spoil the next round.
      FullDisk disk(games());
      form()->CurrentGameName = c.name;
      form()->EditWhite->setText("Typed");
      form()->Modified = true;
      if (c.diskFull) disk.fill();
      dialogs->shown.clear();
      dialogs->messageAnswers = {plat::mrYes};
      // The cancelled name is used when a case has to ask for one. A case with a name of its own
      // saves without that question.
      dialogs->inputAnswers = {{false, ""}};
      dialogs->modalHandlers["game::TSelectDialog"] = [](QDialog&) { return plat::mrCancel; };
      if (open) form()->FindGame1Click();
      else form()->NewGame1Click();
      const std::string what = std::string(open ? "open " : "new ") + c.name;
      EXPECT_EQ(dialogs->messages(), c.boxes) << what;
      bool listShown = false;
      for (const auto& s : dialogs->shown) listShown = listShown || s.text == "game::TSelectDialog";
      // The list may open just when Open was chosen and the case lets the command go on. If the
      // game is kept, the command ends before it.
      EXPECT_EQ(listShown, open && !c.kept) << what;
      // New ends on default.vld, so for a case that goes on, this holds only if its own name is
      // default.vld.
      EXPECT_EQ(form()->CurrentGameName, c.name) << what;
      // The open game survives in two ways: the command stopped after a failed save, or the list
      // came up and was cancelled.
      if (c.kept || open) {
        EXPECT_EQ(form()->EditWhite->text(), "Typed") << what;
        EXPECT_TRUE(form()->Modified) << what;
      } else {
        EXPECT_EQ(form()->EditWhite->text(), "") << what;  // the new, empty game
      }
    }
  }
}

TEST_F(FileCommandsTest, ANameTheSystemCannotUseIsAFailedSave) {
  // The name has no separator and passes the name check, but 300 characters exceed the 255 that
  // common file systems allow. The failure therefore shows up when writing and gives the write
  // message, not the one for an invalid name.
  dialogs->inputAnswers = {{true, std::string(300, 'n')}};
  form()->Savefileas1Click();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Error writing to file"});
  EXPECT_EQ(form()->CurrentGameName, "default.vld");
}
