// The main window's message commands and the editor's own commands (merge, save as text,
// print, close), with the scripted dialog service.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "addressbook.h"
#include "editordialog.h"
#include "gamefile.h"
#include "movemessage.h"
#include "oqmaentry.h"
#include "printer.h"
#include "qtext.h"
#include "selectdialog.h"
#include "tabbox.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;



// What the editor held when it was shown.
struct EditorSnapshot {
  // Stays false until the editor's modal handler runs, so a test can tell a refused command from
  // one that opened the editor with empty fields.
  bool shown = false;
  std::string recipient, address, subject, editingFile;
  game::TextLines body;
  std::vector<std::string> copies, attachments;
  bool signature = false;
};

// Lets the main window's commands run without a user: SetUp opens a game between the configured
// player and an opponent, and a scripted handler stands in for the editor's modal loop. The
// handler copies the fields into `seen`, runs `duringEditor` if a test has set it, and answers OK.
class EditorCommandsTest : public StartedProgramTest {
 protected:
  void SetUp() override {
    StartedProgramTest::SetUp();
    game::settings().EmailAddress = "me@x.org";
    game::settings().UserFullName = "Anna Berg";
    game::TGameRecord g = game::defaultGame();
    g.WhiteAtBottom = 1;
    g.Event = "Club";
    g.Round = "3";
    g.Site = "Mail";
    g.Date = "2026.12.27";
    g.White = "Anna Berg";
    g.WhiteAddress = "me@x.org";
    // The comma is deliberate: the message body keeps it, while the recipient field is expected to
    // hold a blank in its place.
    g.Black = "Carl, Dahl";
    g.BlackAddress = "you@y.org";
    game::CurrentGame() = g;
    form()->Actualizatablero();
    form()->Setdata();
    // Filling the form must not count as a change, or the message commands would first ask whether
    // to save the game.
    form()->Modified = false;
    // Handlers are looked up by the dialog's class name. `seen` is filled before `duringEditor`
    // runs, so it holds what the command put into the editor and not what the test does there
    // afterwards. It is not reset between openings; a test that opens the editor twice and relies
    // on `shown` must clear it itself.
    dialogs->modalHandlers["maildesk::TEditorDialog"] = [this](QDialog& d) {
      auto& e = static_cast<maildesk::TEditorDialog&>(d);
      seen.shown = true;
      seen.recipient = plat::fromQt(e.EditRecipient->text());
      seen.address = plat::fromQt(e.EditAddress->text());
      seen.subject = plat::fromQt(e.EditSubject->text());
      seen.editingFile = e.EditingFile;
      seen.body = e.BodyLines();
      seen.copies = e.CarbonCopies();
      seen.attachments = e.AttachmentLines();
      seen.signature = e.EditSignature->isChecked();
      if (duringEditor) duringEditor(e);
      return plat::mrOk;
    };
  }
  void drag(const char* from, const char* to) { dragPiece(*form()->ChessDiagram2D1, from, to); }
  void playOpening() {
    drag("e2", "e4");
    drag("e7", "e5");
    drag("g1", "f3");
    drag("b8", "c6");
    // LastPly counts half-moves, so two moves by each side give 4. A failed ASSERT leaves just
    // this helper; the calling test goes on.
    ASSERT_EQ(game::CurrentGame().LastPly, 4);
  }
  // Saves the open game under `name` in the games folder.
  void saveAs(const std::string& name) {
    form()->CurrentGameName = name;
    form()->SaveToFile(name, game::CurrentGame());
    ASSERT_FALSE(form()->Modified);
  }
  // The window list holds one editor that serves successive commands, so text, lists and the
  // dialog result left by one use are still there at the next unless a command or the test resets
  // them.
  maildesk::TEditorDialog& editor() { return *game::windows().EditorDialog; }
  fs::path games() const { return game::dirs().GamesDir; }

  EditorSnapshot seen;
  std::function<void(maildesk::TEditorDialog&)> duringEditor;
};

// Composes a move message with date register, diagram, signature and game file switched on, and
// starts from an editor that still holds another message's file name and copy address. Both
// leftovers must be gone when the editor is shown.
TEST_F(EditorCommandsTest, MoveMessageFillsTheEditor) {
  playOpening();
  form()->EditSendDate->setChecked(true);
  form()->EditSendDiagram->setChecked(true);
  form()->EditSendSignature->setChecked(true);
  form()->EditSendVLDfile->setChecked(true);
  saveAs("AB-CD001.VLD");
  editor().EditingFile = "12345678.002";  // left over from an earlier change
  editor().AddCarbonCopy("old@copy");
  form()->SpeedButton7->click();
  ASSERT_TRUE(seen.shown) << ::testing::PrintToString(dialogs->messages());
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{});
  // Two blanks: the comma of "Carl, Dahl" became one and the blank after it stayed.
  EXPECT_EQ(seen.recipient, "Carl  Dahl");
  EXPECT_EQ(seen.address, "you@y.org");
  // Four half-moves end with Black's second move, written as the number and its dot followed by
  // three more dots: "2." and "...Nc6".
  EXPECT_EQ(seen.subject, "Club (3). Move : 2....Nc6");
  EXPECT_EQ(seen.editingFile, "");
  EXPECT_EQ(seen.copies, std::vector<std::string>{});
  EXPECT_EQ(seen.attachments, std::vector<std::string>{(games() / "AB-CD001.VLD").string()});
  EXPECT_TRUE(seen.signature);
  // Heading and moves, the date register, the diagram.
  ASSERT_EQ(seen.body.size(), 4u + 7u + 26u);
  // The 37 lines split into 0 to 3 for heading and moves, 4 to 10 for the date register and 11 to
  // 36 for the diagram, so a change in the length of one block shifts the indexes below it.
  EXPECT_EQ(seen.body[0], "Anna Berg - Carl, Dahl");
  EXPECT_EQ(seen.body[2], "1.e4 e5 2.Nf3 Nc6 *");
  EXPECT_EQ(seen.body[4], " Sent     : " + std::string(9, ' '));
  // Body lines hold Windows-1252 bytes, not UTF-8; B4 is the acute accent used as an apostrophe.
  EXPECT_EQ(seen.body[8], "White\xB4s time :  0/0 (Anna Berg)");
  EXPECT_EQ(seen.body[13], " Black: Carl, Dahl");
  // The ranks stand two lines apart, from Black's back rank at 16 to White's at 30. A star marks a
  // black piece. The empty squares are b8 and g1, which the knights have left.
  EXPECT_EQ(seen.body[16], " | R*|   | B*| Q*| K*| B*| N*| R*| ");
  EXPECT_EQ(seen.body[30], " | R | N | B | Q | K | B |   | R | ");
  EXPECT_EQ(seen.body[35], " Position after : 2....Nc6");
  // Back on the main window, its hint line follows the hints again.
  plat::app().setHint("hint");
  EXPECT_EQ(form()->HintPanel->text(), "hint");

  // Stepping back shows an earlier position in the diagram; the subject still names the last move.
  form()->BackButtonClick();
  form()->EditSendDate->setChecked(false);
  // Stepping back or switching the box may have marked the game as changed; clearing the mark
  // keeps the save question out of the second message.
  form()->Modified = false;
  form()->MailEditorButtonClick();
  EXPECT_EQ(seen.subject, "Club (3). Move : 2....Nc6");
  EXPECT_EQ(seen.body.back(), "");
  // One step back from half-move 4 shows the position after half-move 3, White's second move. The
  // line sits just before the closing empty line.
  EXPECT_EQ(seen.body[seen.body.size() - 2], " Position after : 2.Nf3");
}

TEST_F(EditorCommandsTest, ChecksStopTheMoveMessage) {
  struct Case {
    const char* white;
    const char* black;
    const char* whiteAddress;
    const char* blackAddress;
    const char* box;
  } cases[] = {
      {"", "B", "me@x.org", "b@y", game::msgtext::FillWhite},
      {"A", "", "me@x.org", "b@y", game::msgtext::FillBlack},
      {"A", "B", "a@y", "b@y", game::msgtext::NoOpponentMatch},
      {"A", "B", "ME@X.ORG", "", game::msgtext::NoOpponentAddress},
  };
  for (const Case& c : cases) {
    form()->EditWhite->setText(c.white);
    form()->EditBlack->setText(c.black);
    form()->EditWhiteAddress->setText(c.whiteAddress);
    form()->EditBlackAddress->setText(c.blackAddress);
    // The log accumulates over calls; clearing it makes the comparison below cover this row's box
    // alone.
    dialogs->shown.clear();
    form()->MailEditorButtonClick();
    EXPECT_EQ(dialogs->messages(), std::vector<std::string>{c.box});
    EXPECT_EQ(dialogs->shown.at(0).type, plat::MsgType::Error);
    EXPECT_FALSE(seen.shown);
  }
  // The text ends with a blank and holds the acute accent of Windows-1252.
  EXPECT_TRUE(std::string(game::msgtext::NoOpponentMatch).ends_with("config field "));
  EXPECT_NE(std::string(game::msgtext::NoOpponentMatch).find("opponent\xB4s"), std::string::npos);
}

TEST_F(EditorCommandsTest, AChangedGameIsOfferedForSaving) {
  playOpening();
  form()->EditSendVLDfile->setChecked(true);
  ASSERT_EQ(form()->CurrentGameName, "default.vld");
  // Yes: an unnamed game goes through Save as.
  dialogs->messageAnswers = {plat::mrYes};
  // The name is typed without an extension; saving adds ".VLD", and the attachment must carry the
  // new name, not "default.vld".
  dialogs->inputAnswers = {{true, "mine"}};
  form()->MailEditorButtonClick();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{game::msgtext::GameChanged});
  EXPECT_EQ(form()->CurrentGameName, "mine.VLD");
  EXPECT_TRUE(fs::exists(games() / "mine.VLD"));
  EXPECT_EQ(seen.attachments, std::vector<std::string>{(games() / "mine.VLD").string()});

  // No: the message is still composed, with a word that the attached file is older.
  drag("f1", "c4");
  // Without this reset, `shown` would still be true from the first message and prove nothing about
  // the second.
  seen = {};
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrNo};
  form()->MailEditorButtonClick();
  EXPECT_EQ(dialogs->messages(), (std::vector<std::string>{game::msgtext::GameChanged, game::msgtext::AttachedNotSaved}));
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.subject, "Club (3). Move : 3.Bc4");
  game::TGameRecord onDisk;
  ASSERT_TRUE(game::ReadGameFile(games() / "mine.VLD", onDisk));
  // The subject already names half-move 5, but the file keeps the 4 half-moves saved earlier:
  // answering No must not write to disk.
  EXPECT_EQ(onDisk.LastPly, 4);
}

// Fills the shared editor with leftovers before asking for an empty message. Body, attachments and
// the name of the edited file must be cleared, while the save-copy choice must survive.
TEST_F(EditorCommandsTest, EmptyMessage) {
  editor().SetBodyLines({"old"});
  editor().AddAttachment("/x");
  editor().EditingFile = "1.002";
  editor().EditSaveCopy->setChecked(false);
  form()->MessageEditor1Click();
  EXPECT_EQ(seen.recipient, "?");
  EXPECT_EQ(seen.address, "");
  EXPECT_EQ(seen.subject, "");
  EXPECT_EQ(seen.body, game::TextLines{});
  EXPECT_EQ(seen.attachments, std::vector<std::string>{});
  EXPECT_EQ(seen.editingFile, "");
  EXPECT_FALSE(editor().EditSaveCopy->isChecked());  // keeps the player's choice
}

// Runs both report commands on one game. Each writes game.tmp, loads its text into the editor and
// removes the file; they differ in the leading address line, the recipient, the subject and the
// closing reminder.
TEST_F(EditorCommandsTest, GameReportsGoThroughTheReportFile) {
  playOpening();
  form()->EditResult->setCurrentIndex(1);  // 1-0
  form()->EditWhite->setText("Anna Berg");
  form()->EditBlack->setText("Carl Dahl");  // the UVRB form takes the names as typed
  const fs::path tmp = game::dirs().ProgramDir / "game.tmp";
  std::string file;
  // The file is gone once the command returns, so it has to be read while the editor is open. The
  // function stays set and picks up the second report as well.
  duringEditor = [&](maildesk::TEditorDialog&) { file = readText(tmp); };
  const std::string tags =
      "[Event \"Club\"]\r\n[Site \"Mail\"]\r\n[Date \"2026.12.27\"]\r\n[Round \"3\"]\r\n[White \"Berg, Anna\"]\r\n"
      "[Black \"Dahl, Carl\"]\r\n[Result \"1-0\"]\r\n\r\n1.e4 e5 2.Nf3 Nc6  1-0\r\n\r\n";

  // The first OK answers the question about a copy to the opponent, which puts the address into
  // the copy list; the second closes the reminder.
  dialogs->messageAnswers = {plat::mrOk, plat::mrOk};
  form()->SendRecordForm1Click();
  EXPECT_EQ(file, "My opponent email address is : you@y.org\r\n\r\n" + tags);
  // The editor's body must be the file's text split into lines, with the opponent's address line
  // included.
  EXPECT_EQ(seen.body, plat::splitLines(file));
  EXPECT_EQ(seen.recipient, "OQMA TS");
  EXPECT_EQ(seen.address, "TOURNAMENT SECRETARY address!!");
  EXPECT_EQ(seen.subject, "GAME REPORT");
  EXPECT_EQ(seen.copies, std::vector<std::string>{"you@y.org"});
  EXPECT_EQ(dialogs->messages(), (std::vector<std::string>{game::msgtext::CopyToOpponent, game::msgtext::RemindSecretary}));
  EXPECT_FALSE(fs::exists(tmp));

  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrCancel};
  form()->EditEvent->setText("Club");
  form()->SendReport1Click();
  EXPECT_EQ(file, tags);
  EXPECT_EQ(seen.recipient, "TD or Reports manager");
  EXPECT_EQ(seen.address, "?");
  // The event name is put directly before "Game report", with no blank between them.
  EXPECT_EQ(seen.subject, "ClubGame report");
  // Cancel at the copy question leaves out the copy, but the report is still composed. The empty
  // list also shows that the copy address of the first report was removed.
  EXPECT_EQ(seen.copies, std::vector<std::string>{});
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{game::msgtext::CopyToOpponent});
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(EditorCommandsTest, GameReportRefusals) {
  // The last case puts a directory at this path so that the temporary file cannot be created. It
  // must stay last, because the directory remains and would block the reports of any case after
  // it.
  const fs::path tmp = game::dirs().ProgramDir / "game.tmp";
  struct Case {
    std::function<void()> setup;
    const char* box;
  } cases[] = {
      {[&] { form()->EditBlackAddress->setText("other@z"); form()->EditWhiteAddress->setText("x@z"); },
       game::msgtext::OpponentUndefined},
      {[&] { form()->EditResult->setCurrentIndex(0); }, game::msgtext::SetValidResult},
      {[&] { form()->EditResult->setCurrentIndex(-1); }, game::msgtext::SetValidResult},  // cleared: stored as "*"
      {[&] { form()->EditResult->setCurrentIndex(2); form()->CurrentGameName.clear(); }, game::msgtext::SaveGameFirst},
      {[&] { form()->EditResult->setCurrentIndex(2); fs::create_directory(tmp); }, game::msgtext::ErrorCreatingTemp},
  };
  // Each round first restores valid addresses, a valid result and a game name, then lets `setup`
  // spoil one of them or block the file. Result index 2 in the last cases is valid too, so the
  // result check lets them through.
  for (const Case& c : cases) {
    form()->EditWhiteAddress->setText("me@x.org");
    form()->EditBlackAddress->setText("you@y.org");
    form()->EditResult->setCurrentIndex(1);
    form()->CurrentGameName = "default.vld";
    c.setup();
    dialogs->shown.clear();
    // Both report commands go through the same checks, so each case is run on both by way of
    // member function pointers.
    for (auto report : {&game::TForm2::SendRecordForm1Click, &game::TForm2::SendReport1Click}) {
      (form()->*report)();
      EXPECT_EQ(dialogs->messages().back(), c.box);
    }
    // Two boxes for two commands: each refusal shows its own box and nothing else, not even the
    // question about a copy.
    EXPECT_EQ(dialogs->messages().size(), 2u);
    EXPECT_FALSE(seen.shown);
  }
  EXPECT_TRUE(fs::is_directory(tmp));  // a failed report leaves what stood there
}

TEST_F(EditorCommandsTest, EventEntry) {
  form()->Entryanevent1Click();
  // The member key is still empty here, and the command stops before it opens the entry dialog.
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{game::msgtext::FillMemberKey});
  game::settings().MemberKey = "K-17";
  game::TOQMAentrydialog& entry = *game::windows().OQMAentrydialog;
  EXPECT_EQ(entry.chosenEvent(), 1);
  dialogs->modalHandlers["game::TOQMAentrydialog"] = [](QDialog&) { return plat::mrCancel; };
  form()->Entryanevent1Click();
  EXPECT_FALSE(seen.shown);
  // The address is put into the settings file while the program is running, and the command must
  // pick it up from there. The member key was set in memory only, and the entry below still
  // carries it.
  writeText(ini(), game::settingsTemplate() + "OQMA Entry Desk Address=entries@oqma.example\r\n");
  dialogs->modalHandlers["game::TOQMAentrydialog"] = [](QDialog& d) {
    static_cast<game::TOQMAentrydialog&>(d).choose(3);
    return plat::mrOk;
  };
  form()->Entryanevent1Click();
  EXPECT_EQ(seen.recipient, "OQMA");
  EXPECT_EQ(seen.address, "entries@oqma.example");
  // The body is a fixed form: key, player's name, player's address, then the number of the chosen
  // event, here the 3 picked in the dialog.
  EXPECT_EQ(seen.body, (game::TextLines{"BEGIN OQMA ENTRY", "ID: K-17", "Anna Berg", "me@x.org", "3", "END OQMA ENTRY"}));
  // The template itself does not carry the key.
  EXPECT_EQ(game::settingsTemplate().find("Entry Desk"), std::string::npos);
}

// Merging brings another game's text into the message while a game is open. Record, form, file
// name and the changed mark of the open game must come out as they went in.
TEST_F(EditorCommandsTest, MergeAddsAnotherGameAndPutsTheOpenOneBack) {
  // A second game on disk, with the PGN heading and the date register.
  game::TGameRecord other = game::defaultGame();
  other.White = "Eva Fox";
  other.Black = "Gil Ho";
  other.SendPGN = 1;
  other.SendDateRegister = 1;
  other.Result = "0-1";
  game::WriteGameFile(games() / "other.VLD", other);
  // The open game has changes in the form not yet in the record, nor on disk.
  playOpening();
  // Three states of the open game now differ: the file has 4 half-moves, the record has 5, and the
  // form also has a site that is not in the record. Putting the game back from the file or from
  // the record alone would lose something.
  saveAs("mine.VLD");
  drag("f1", "c4");
  form()->EditSite->setText("typed, not saved");
  const game::TGameRecord before = game::CurrentGame();
  maildesk::TEditorDialog& ed = editor();
  ed.SetBodyLines({"Hello"});
  dialogs->modalHandlers["game::TSelectDialog"] = [](QDialog& d) {
    auto& list = static_cast<game::TSelectDialog&>(d);
    // The row is found by the file name attached to it, so the test does not depend on the order
    // or the displayed text of the list.
    for (int i = 0; i < list.Listbox1->count(); ++i)
      if (list.Listbox1->Attached(i) == "other.VLD") list.Listbox1->SetItemIndex(i);
    return plat::mrOk;
  };
  ed.MergeButtonClick();
  game::TextLines want{"Hello"};
  const game::TextLines merged = game::MergedGameLines(game::TGameRecord(other));
  want.insert(want.end(), merged.begin(), merged.end());
  EXPECT_EQ(ed.BodyLines(), want);
  EXPECT_EQ(ed.BodyLines()[5], "[White \"Eva Fox\"]");
  EXPECT_EQ(form()->CurrentGameName, "mine.VLD");
  EXPECT_TRUE(form()->Modified);
  // Comparing the serialized bytes covers the whole record, including fields that have no check of
  // their own here.
  EXPECT_EQ(game::CurrentGame().toBytes(), before.toBytes());
  EXPECT_EQ(form()->EditSite->text(), "typed, not saved");
  EXPECT_EQ(form()->EditWhite->text(), "Anna Berg");

  // Cancelled in the game list: nothing added, nothing changed.
  dialogs->modalHandlers["game::TSelectDialog"] = [](QDialog&) { return plat::mrCancel; };
  ed.MergeButtonClick();
  EXPECT_EQ(ed.BodyLines(), want);
  EXPECT_EQ(game::CurrentGame().toBytes(), before.toBytes());
}

TEST_F(EditorCommandsTest, SaveAsText) {
  maildesk::TEditorDialog& ed = editor();
  ed.SetBodyLines({"line 1", "", "line 3"});
  ed.EditAddress->setText("you@y.org");
  const fs::path out = dir.path / "msg.txt";
  // New file, with the "To:" line.
  dialogs->fileAnswers = {{true, out.string()}};
  // This answers the question whether to write the "To:" line; Yes puts it in front of the text,
  // followed by an empty line.
  dialogs->messageAnswers = {plat::mrYes};
  ed.SaveToDiskButtonClick();
  EXPECT_EQ(readText(out), "To: you@y.org\r\n\r\nline 1\r\n\r\nline 3\r\n\r\n");
  // The proposed name is the game's with ".txt".
  ASSERT_EQ(dialogs->shown.at(0).kind, "save");
  // Append (the overwrite dialog's default), without the "To:" line.
  dialogs->fileAnswers = {{true, out.string()}};
  dialogs->messageAnswers = {plat::mrNo};
  // In this dialog Cancel stands for append and OK for overwrite, so Cancel still writes to the
  // file.
  dialogs->modalHandlers["game::TOverwriteAppendDialog"] = [](QDialog&) { return plat::mrCancel; };
  ed.SaveToDiskButtonClick();
  EXPECT_EQ(readText(out), "To: you@y.org\r\n\r\nline 1\r\n\r\nline 3\r\n\r\nline 1\r\n\r\nline 3\r\n\r\n");
  // Overwrite.
  dialogs->fileAnswers = {{true, out.string()}};
  dialogs->messageAnswers = {plat::mrNo};
  dialogs->modalHandlers["game::TOverwriteAppendDialog"] = [](QDialog&) { return plat::mrOk; };
  ed.SaveToDiskButtonClick();
  EXPECT_EQ(readText(out), "line 1\r\n\r\nline 3\r\n\r\n");
  // A file that cannot be written gets the error box.
  dialogs->shown.clear();
  dialogs->fileAnswers = {{true, (dir.path / "missing" / "msg.txt").string()}};
  dialogs->messageAnswers = {plat::mrNo};
  ed.SaveButton->click();
  // The three are the file dialog, the "To:" question and the error box. No overwrite question
  // comes up, since the target does not exist.
  ASSERT_EQ(dialogs->shown.size(), 3u);
  EXPECT_EQ(dialogs->shown[2].type, plat::MsgType::Error);
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

// Save as text onto a file with an accented name that exists: the player is asked, the text is
// appended to that file, and no second file appears beside it.
TEST_F(EditorCommandsTest, SaveAsTextOntoAFileOfTheDesktopThatExists) {
  maildesk::TEditorDialog& ed = editor();
  ed.SetBodyLines({"1.e4 e5"});
  // The game name has an umlaut and a dash, and the folder below has Cyrillic letters, which
  // Windows-1252 cannot hold. Paths must therefore not go through the encoding used for the
  // message body.
  form()->CurrentGameName = plat::pathFromQt(QString::fromUtf8("Müller – Ségolène.vld"));
  const QString folder = QString::fromStdString(dir.path.string()) + QString::fromUtf8("/Texte für Анна");
  fs::create_directory(plat::pathFromQt(folder));
  const QString existing = folder + QString::fromUtf8("/Spielstand für Ösi.txt");
  writeText(plat::pathFromQt(existing), "before\r\n");
  dialogs->answerFile(existing);
  dialogs->messageAnswers = {plat::mrNo};
  dialogs->modalHandlers["game::TOverwriteAppendDialog"] = [](QDialog&) { return plat::mrCancel; };
  ed.SaveToDiskButtonClick();
  ASSERT_EQ(dialogs->shown.size(), 3u);
  // The proposed name is the game's with ".txt", the default extension "txt".
  EXPECT_EQ(dialogs->shown[0].file.fileName, plat::pathFromQt(QString::fromUtf8("Müller – Ségolène.txt")));
  EXPECT_EQ(dialogs->shown[0].file.defaultExt, "txt");
  EXPECT_EQ(dialogs->shown[2].text, "game::TOverwriteAppendDialog");
  EXPECT_EQ(readText(plat::pathFromQt(existing)), "before\r\n1.e4 e5\r\n\r\n");
  // A wrongly converted name would create a second file beside the first and could go unnoticed,
  // so the folder's entries are counted.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(plat::pathFromQt(folder))) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(EditorCommandsTest, CloseAsksFirstAndListsAreEdited) {
  maildesk::TEditorDialog& ed = editor();
  dialogs->messageAnswers = {plat::mrNo};
  ed.ExitButtonClick();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Discard this message?"});
  // The result is still 0, so No has left the dialog open for further editing.
  EXPECT_EQ(ed.result(), 0);
  dialogs->messageAnswers = {plat::mrYes};
  ed.ExitButtonClick();
  EXPECT_EQ(ed.result(), plat::mrOk);

  // Attachments keep the path's letter case, made absolute against the working directory.
  plat::setCurrentDir(dir.path);
  dialogs->fileAnswers = {{true, "Games/My Game.VLD"}};
  ed.FindAttachmentsbuttonClick();
  form()->CurrentGameName = "AB-CD001.VLD";
  ed.AttachGameButtonClick();
  // The chosen file is resolved against the working directory, the open game against the games
  // folder.
  EXPECT_EQ(ed.AttachmentLines(),
            (std::vector<std::string>{(dir.path / "Games/My Game.VLD").string(), (games() / "AB-CD001.VLD").string()}));
  ed.ClearAttachmentsButtonClick();
  EXPECT_EQ(ed.AttachmentLines(), std::vector<std::string>{});
  ed.AddCarbonCopy("a@b");
  ed.ClearCarbonCopyButtonClick();
  EXPECT_EQ(ed.CarbonCopies(), std::vector<std::string>{});
}

TEST_F(EditorCommandsTest, EscapeAsksAsCloseDoesAndTheCloseBoxDoesNot) {
  maildesk::TEditorDialog& ed = editor();
  // Escape pressed in the body, in a line and in a list: the question of Close each time.
  for (QWidget* w : std::initializer_list<QWidget*>{ed.Memo1, ed.EditSubject, ed.EditCarbonCopy}) {
    const std::string where = w->objectName().toStdString();
    // The function holds references to this round's `w` and `where`. That works because the
    // command below runs the handler before the round ends.
    duringEditor = [&](maildesk::TEditorDialog& e) {
      e.Memo1->insertPlainText(QString::fromUtf8("Grüße, "));
      QTest::keyClicks(e.Memo1, "12.Nf3");
      dialogs->shown.clear();
      dialogs->messageAnswers = {plat::mrNo};
      QTest::keyClick(w, Qt::Key_Escape);
      EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Discard this message?"}) << where;
      EXPECT_EQ(e.result(), 0) << where;
      // The text must survive an Escape answered with No. In Windows-1252 the ü is FC and the ß is
      // DF; the literal is split because the following "e" would otherwise be read as part of the
      // hex escape.
      EXPECT_EQ(e.BodyLines(), game::TextLines{"Gr\xFC\xDF" "e, 12.Nf3"}) << where;
      dialogs->messageAnswers = {plat::mrYes};
      QTest::keyClick(w, Qt::Key_Escape);
      // The log was not cleared since the first Escape, so two entries mean that the second one
      // asked again.
      EXPECT_EQ(dialogs->messages().size(), 2u) << where;
      EXPECT_EQ(e.result(), plat::mrOk) << where;
    };
    // The shared dialog keeps the OK of the previous round; without the reset, the check for 0
    // after No would fail.
    ed.setResult(0);
    form()->MessageEditor1Click();
    ASSERT_TRUE(seen.shown);
  }
  // Drops the function before anything can call it with references to loop variables that no
  // longer exist.
  duringEditor = nullptr;
  // While Queue runs, Close is off, and Escape with it.
  ed.setResult(0);
  dialogs->shown.clear();
  ed.DisableControls();
  QTest::keyClick(ed.Memo1, Qt::Key_Escape);
  ed.EnableControls();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{});
  EXPECT_EQ(ed.result(), 0);
  // The close box closes with Cancel and asks nothing.
  ed.reject();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{});
  EXPECT_EQ(ed.result(), plat::mrCancel);
}

TEST_F(EditorCommandsTest, AddressBookFillsRecipientAndCopies) {
  maildesk::TEditorDialog& ed = editor();
  ed.EditRecipient->setText("?");
  int answer = plat::mrOk;
  // The dialog passes its choice through the global AddressBuffer and its result. The handler
  // fills the buffer even when it answers Cancel, so the last checks show that the editor goes by
  // the result and not by the buffer's content.
  dialogs->modalHandlers["maildesk::TAddressDialog"] = [&](QDialog&) {
    maildesk::AddressBuffer.Name = "Carl Dahl";
    maildesk::AddressBuffer.Address = "carl@y.org";
    return answer;
  };
  ed.addressbutton->click();
  EXPECT_EQ(ed.EditRecipient->text(), "Carl Dahl");
  EXPECT_EQ(ed.EditAddress->text(), "carl@y.org");
  ed.FindCarbonCopyButton->click();
  ed.FindCarbonCopyButton->click();
  // Choosing the same address twice gives two entries; the copy list does not drop duplicates.
  EXPECT_EQ(ed.CarbonCopies(), (std::vector<std::string>{"carl@y.org", "carl@y.org"}));
  // Cancel takes nothing.
  answer = plat::mrCancel;
  ed.EditRecipient->setText("kept");
  ed.addressbutton->click();
  ed.FindCarbonCopyButton->click();
  EXPECT_EQ(ed.EditRecipient->text(), "kept");
  EXPECT_EQ(ed.CarbonCopies().size(), 2u);
}

TEST_F(EditorCommandsTest, PrintWritesEveryLineOnce) {
  const fs::path pdf = dir.path / "print.pdf";
  // Sends the print job to a PDF file, whose text the test then reads back. The setting lies
  // outside the fixture, so it is cleared at the end of the test.
  plat::setPrinterOutputFile(pdf);
  maildesk::TEditorDialog& ed = editor();
  ed.SetBodyLines({"first line", "1.e4 e5 2.Nf3 Nc6 *", "last line"});
  ed.PrintButtonClick();
  const fs::path txt = dir.path / "print.txt";
  // Needs the pdftotext program on the machine; a nonzero status from the shell ends the test
  // here.
  ASSERT_EQ(std::system(("pdftotext '" + pdf.string() + "' '" + txt.string() + "'").c_str()), 0);
  const std::string text = readText(txt);
  for (const char* l : {"first line", "1.e4 e5 2.Nf3 Nc6 *", "last line"}) {
    const std::size_t at = text.find(l);
    EXPECT_NE(at, std::string::npos) << l;
    // The second search starts one character after the first hit and must find nothing. If the
    // line was missing altogether, npos + 1 wraps to 0 and the search still finds nothing, so just
    // the check above reports it.
    EXPECT_EQ(text.find(l, at + 1), std::string::npos) << l;
  }
  // A printer that fails gives the error box and leaves the window usable.
  plat::setPrinterOutputFile(dir.path / "missing" / "print.pdf");
  ed.PrintButton->click();
  // The log was not cleared before, so a single entry also shows that the successful print brought
  // up no box.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].type, plat::MsgType::Error);
  EXPECT_TRUE(ed.PrintButton->isEnabled());
  plat::setPrinterOutputFile({});
}

}  // namespace
