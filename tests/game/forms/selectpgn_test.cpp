// The PGN picker and the main window's PGN commands, with the scripted dialog service.
#include <QAction>
#include <QButtonGroup>
#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <cstdio>

#include "chessdiagram.h"
#include "debuglog.h"
#include "fulldisk.h"
#include "gamefile.h"
#include "overwriteappend.h"
#include "qtext.h"
#include "selectpgn.h"
#include "tabbox.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// Five games; games 2 and 3 have a White without "Smith".
const char* const FiveGames =
    "[Event \"Spring Open\"]\n[Site \"Lisbon\"]\n[Date \"2001.01.01\"]\n[White \"Smith, John\"]\n"
    "[Black \"Lee, Ann\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 1-0\n\n"
    "[Event \"Club\"]\n[Site \"Porto\"]\n[White \"smith, joe\"]\n[Black \"Roe, Bob\"]\n[Result \"0-1\"]\n\n"
    "1. d4 d5 0-1\n\n"
    "[Event \"Club\"]\n[Site \"Porto\"]\n[White \"Kim, Li\"]\n[Black \"Smith, John\"]\n[Result \"*\"]\n\n"
    "1. c4 *\n\n"
    "[Event \"Autumn open\"]\n[Site \"Faro\"]\n[Date \"2001.10.10\"]\n[White \"Smith, Jane\"]\n"
    "[Black \"Roe, Bob\"]\n[Result \"1/2-1/2\"]\n\n1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6 1/2-1/2\n\n"
    "[Event \"Open\"]\n[Site \"Evora\"]\n[White \"Smithson, Al\"]\n[Black \"Lee, Ann\"]\n[Result \"*\"]\n\n"
    "1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n\n";

class PGNPicker : public StartedProgramTest {
 protected:
  game::TSelectPGN& picker() { return *game::windows().SelectPGN; }
  fs::path pgn(const std::string& name, const std::string& text) {
    const fs::path p = dir.path / name;
    writeText(p, text);
    return p;
  }
  // Lists the file as the picker does when it is shown.
  void list(const fs::path& file) {
    picker().PGNFileName = file.string();
    picker().RefreshOnActivate = true;
    picker().FormShow();
  }
  std::vector<std::string> attached() {
    std::vector<std::string> v;
    for (int i = 0; i < picker().listbox->Count(); ++i) v.push_back(picker().listbox->Attached(i));
    return v;
  }
  // The picker shown modally plays the player's part: select line `line`, option `option`, OK.
  void importOnShow(int line, int option) {
    dialogs->modalHandlers["game::TSelectPGN"] = [line, option](QDialog& d) {
      auto& p = static_cast<game::TSelectPGN&>(d);
      p.listbox->SetItemIndex(line);
      p.SetOptionsItemIndex(option);
      p.setResult(0);
      p.OkButtonClick();
      return p.result();
    };
  }
  std::string title() { return plat::fromQt(picker().windowTitle()); }
};

TEST_F(PGNPicker, ListsGamesWithTheirTagsAndFilters) {
  const fs::path f = pgn("five.pgn", FiveGames);
  list(f);
  ASSERT_EQ(picker().listbox->Count(), 5);
  EXPECT_EQ(picker().listbox->Line(0), "Lisbon\tSpring Open\tSmith, John\tLee, Ann\t1-0\t2001.01.01");
  EXPECT_EQ(picker().listbox->Line(2), "Porto\tClub\tKim, Li\tSmith, John\t*\t");
  EXPECT_EQ(title(), f.string() + "  5 of 5 games");
  EXPECT_TRUE(dialogs->messages().empty());

  // Case-sensitive filters; the lines keep the numbers of their games in the file.
  picker().EditWhite->setText("Smith");
  picker().FilterButtonClick();
  EXPECT_EQ(attached(), (std::vector<std::string>{"1", "4", "5"}));
  EXPECT_EQ(title(), f.string() + "  3 of 5 games");
  picker().EditEvent->setText("pen");
  picker().EditResult->setText("1");
  picker().FilterButtonClick();
  EXPECT_EQ(attached(), (std::vector<std::string>{"1", "4"}));
  picker().EditSite->setText("Faro");
  picker().EditBlack->setText("Roe");
  picker().FilterButtonClick();
  EXPECT_EQ(attached(), (std::vector<std::string>{"4"}));
  // Clear empties the filters but does not read the list again.
  picker().ClearButtonClick();
  EXPECT_EQ(picker().EditWhite->text(), "");
  EXPECT_EQ(picker().EditSite->text(), "");
  EXPECT_EQ(attached(), (std::vector<std::string>{"4"}));
  picker().FilterButtonClick();
  EXPECT_EQ(picker().listbox->Count(), 5);
}

TEST_F(PGNPicker, EveryLineKeepsItsGamesNumberAcrossTheCarriesOfItsDigits) {
  // 1,001 games: the numbers pass 9, 99 and 999; filtered, the lines keep the numbers of their
  // games in the file.
  std::string text;
  for (int i = 1; i <= 1001; ++i)
    text += "[White \"" + std::string(i % 10 == 0 ? "Ten" : "Other") + "\"]\n\n1. e4 *\n\n";
  list(pgn("many.pgn", text));
  std::vector<std::string> all;
  for (int i = 1; i <= 1001; ++i) all.push_back(std::to_string(i));
  EXPECT_EQ(attached(), all);
  picker().EditWhite->setText("Ten");
  picker().FilterButtonClick();
  std::vector<std::string> tens;
  for (int i = 10; i <= 1001; i += 10) tens.push_back(std::to_string(i));
  EXPECT_EQ(attached(), tens);
}

TEST_F(PGNPicker, LongTagValuesAreCutToTheirRoomAndTheLineTo255) {
  // Values of 90 characters: each field keeps 80 (10 for the result), the line 255 bytes. The
  // second game's shorter values show that nothing of the first game's stays in its line.
  auto game = [](char c, std::size_t n) {
    const std::string v(n, c);
    return "[Site \"" + v + "\"]\n[Event \"" + v + "\"]\n[White \"" + v + "\"]\n[Black \"" + v + "\"]\n[Result \"" + v +
           "\"]\n[Date \"" + v + "\"]\n\n1. e4 *\n\n";
  };
  list(pgn("long-tags.pgn", game('a', 90) + game('b', 3)));
  ASSERT_EQ(picker().listbox->Count(), 2);
  const std::string a80(80, 'a');
  const std::string first = a80 + "\t" + a80 + "\t" + a80 + "\t" + std::string(255 - 3 * 81, 'a');
  EXPECT_EQ(picker().listbox->Line(0), first);
  EXPECT_EQ(picker().listbox->Line(1), "bbb\tbbb\tbbb\tbbb\tbbb\tbbb");
}

TEST_F(PGNPicker, TheCaptionCountsTheGamesWhileTheFileIsRead) {
  const fs::path f = pgn("five.pgn", FiveGames);
  std::vector<std::string> captions;
  QObject::connect(&picker(), &QWidget::windowTitleChanged,
                   [&](const QString& t) { captions.push_back(plat::fromQt(t)); });
  list(f);
  EXPECT_EQ(captions, (std::vector<std::string>{"1 games", "5 games", f.string() + "  5 of 5 games"}));
}

TEST_F(PGNPicker, ImportsTheGameOfTheFilteredLine) {
  list(pgn("five.pgn", FiveGames));
  picker().EditWhite->setText("Smith");
  picker().FilterButtonClick();
  importOnShow(1, game::TSelectPGN::ImportAsNewGame);
  EXPECT_EQ(plat::dialogs().showModal(picker()), plat::mrOk);
  const game::TGameRecord& g = game::CurrentGame();
  EXPECT_EQ(g.Event, "Autumn open");  // game 4
  EXPECT_EQ(g.LastPly, 10);
  EXPECT_EQ(g.CurrentPly, 10);        // played to the last ply
  EXPECT_EQ(form()->CurrentGameName, "default.vld");
  EXPECT_EQ(g.WhiteAtBottom, 1);
  EXPECT_EQ(plat::fromQt(form()->EditWhite->text()), "Smith, Jane");
  EXPECT_EQ(form()->ChessDiagram2D1->Position().GetFEN(),
            "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - ");
}

TEST_F(PGNPicker, ANewGameOffersToSaveTheChangedGameItReplaces) {
  list(pgn("five.pgn", FiveGames));
  form()->CurrentGameName = "mine.vld";
  form()->EditEvent->setText("Unsaved club game");
  form()->Modified = true;
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrYes};
  importOnShow(1, game::TSelectPGN::ImportAsNewGame);
  EXPECT_EQ(plat::dialogs().showModal(picker()), plat::mrOk);
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Current game has changed, do you want to save it?"});
  std::string saved;
  ASSERT_TRUE(plat::readFile(game::dirs().GamesDir / "mine.vld", saved));
  EXPECT_NE(saved.find("Unsaved club game"), std::string::npos);
  EXPECT_EQ(form()->CurrentGameName, "default.vld");
  EXPECT_EQ(game::CurrentGame().Event, "Club");  // the second game of the file
}

TEST_F(PGNPicker, ANewGameThatCannotSaveTheChangedGameKeepsIt) {
  // A save that fails keeps the open game and the picker; a cancelled name question goes on
  // and the game is taken over.
  const fs::path five = pgn("five.pgn", FiveGames);
  for (const SaveBeforeReplacingCase& c : saveBeforeReplacingCases()) {
    FullDisk disk(game::dirs().GamesDir);
    list(five);
    form()->CurrentGameName = c.name;
    form()->EditEvent->setText("Unsaved club game");
    form()->Modified = true;
    if (c.diskFull) disk.fill();
    dialogs->shown.clear();
    dialogs->messageAnswers = {plat::mrYes};
    dialogs->inputAnswers = {{false, ""}};  // the name question of a game without a file
    importOnShow(1, game::TSelectPGN::ImportAsNewGame);
    EXPECT_EQ(plat::dialogs().showModal(picker()) == plat::mrOk, !c.kept) << c.name;
    EXPECT_EQ(dialogs->messages(), c.boxes) << c.name;
    if (c.kept) {
      EXPECT_EQ(form()->CurrentGameName, c.name);
      EXPECT_EQ(plat::fromQt(form()->EditEvent->text()), "Unsaved club game") << c.name;
      EXPECT_EQ(game::CurrentGame().LastPly, 0) << c.name;
      EXPECT_TRUE(form()->Modified) << c.name;
    } else {
      EXPECT_EQ(form()->CurrentGameName, "default.vld");
      EXPECT_EQ(plat::fromQt(form()->EditEvent->text()), "Club") << c.name;
      EXPECT_EQ(game::CurrentGame().LastPly, 2) << c.name;
    }
  }
}

TEST_F(PGNPicker, Search) {
  list(pgn("five.pgn", FiveGames));
  picker().EditSearch->setText("open");
  picker().listbox->SetItemIndex(-1);
  picker().SearchButtonClick();
  EXPECT_EQ(picker().listbox->ItemIndex(), 0);  // "Spring Open", capitals ignored
  picker().SearchButtonClick();
  EXPECT_EQ(picker().listbox->ItemIndex(), 3);  // continues after the selected line
  picker().SearchButtonClick();
  EXPECT_EQ(picker().listbox->ItemIndex(), 4);
  picker().SearchButtonClick();
  EXPECT_EQ(picker().listbox->ItemIndex(), 4);
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"No more matches"});
  // All columns with their TABs are searched.
  picker().listbox->SetItemIndex(0);
  picker().EditSearch->setText("PORTO\tCLUB\tKIM");
  picker().SearchButtonClick();
  EXPECT_EQ(picker().listbox->ItemIndex(), 2);
  // An empty text matches nothing.
  picker().EditSearch->setText("");
  picker().listbox->SetItemIndex(-1);
  picker().SearchButtonClick();
  EXPECT_EQ(picker().listbox->ItemIndex(), -1);
  EXPECT_EQ(dialogs->messages().size(), 2u);
  // First line.
  picker().listbox->SetItemIndex(3);
  picker().FirstLineButtonClick();
  EXPECT_EQ(picker().listbox->ItemIndex(), 0);
}

TEST_F(PGNPicker, ImportOnlyTheMovesKeepsTheOpenGame) {
  list(pgn("five.pgn", FiveGames));
  game::TGameRecord open = game::defaultGame();
  open.Event = "Email match";
  open.White = "Me";
  open.WhiteAddress = "me@example.org";
  open.BlackAddress = "you@example.org";
  open.SentDate = "12/20/26";
  open.WhiteTotalTime = 9;
  game::CurrentGame() = open;
  form()->CurrentGameName = "ME-YO001.VLD";
  form()->Setdata();
  form()->EditSite->setText("Typed, not yet copied");
  importOnShow(0, game::TSelectPGN::ImportMovesOnly);
  plat::dialogs().showModal(picker());
  const game::TGameRecord& g = game::CurrentGame();
  EXPECT_EQ(g.Event, "Email match");
  EXPECT_EQ(g.Site, "Typed, not yet copied");
  EXPECT_EQ(g.White, "Me");
  EXPECT_EQ(g.WhiteAddress, "me@example.org");
  EXPECT_EQ(g.BlackAddress, "you@example.org");
  EXPECT_EQ(g.SentDate, "12/20/26");
  EXPECT_EQ(g.WhiteTotalTime, 9);
  EXPECT_EQ(g.LastPly, 5);
  EXPECT_EQ(g.CurrentPly, 5);
  EXPECT_EQ(g.WhiteAtBottom, 1);
  EXPECT_EQ(g.ply(5).ToSquare, 41);  // Bb5
  EXPECT_EQ(form()->CurrentGameName, "ME-YO001.VLD");
  EXPECT_EQ(form()->ChessDiagram2D1->Position().GetPiece(41), game::piece::WBishop);
}

TEST_F(PGNPicker, ImportTheWholeGameKeepsTheFileName) {
  list(pgn("five.pgn", FiveGames));
  game::CurrentGame().WhiteAddress = "me@example.org";
  form()->CurrentGameName = "ME-YO001.VLD";
  importOnShow(4, game::TSelectPGN::ImportWholeGame);
  plat::dialogs().showModal(picker());
  const game::TGameRecord& g = game::CurrentGame();
  EXPECT_EQ(g.Event, "Open");
  EXPECT_EQ(g.WhiteAddress, "");
  EXPECT_EQ(g.WhiteAtBottom, 0);  // Black at the bottom
  EXPECT_EQ(g.LastPly, 7);
  EXPECT_EQ(g.ply(7).Check, 1);   // Qxf7#
  EXPECT_EQ(form()->CurrentGameName, "ME-YO001.VLD");
  EXPECT_FALSE(form()->ChessDiagram2D1->WhiteIsAtBottom());
  EXPECT_TRUE(dialogs->messages().empty());  // the result token after the mate ends it quietly
}

TEST_F(PGNPicker, OkWithoutSelectionImportsNothing) {
  list(pgn("five.pgn", FiveGames));
  const game::TGameRecord before = game::CurrentGame();
  picker().listbox->SetItemIndex(-1);
  picker().setResult(0);
  picker().OkButtonClick();
  EXPECT_EQ(picker().result(), plat::mrOk);
  EXPECT_EQ(game::CurrentGame().toBytes(), before.toBytes());
}

TEST_F(PGNPicker, AGameThatCannotBeFoundAnyMore) {
  fs::path f = pgn("five.pgn", FiveGames);
  list(f);
  writeText(f, "[Event \"one\"]\n\n1. e4 *\n");  // the file changed since it was listed
  const game::TGameRecord before = game::CurrentGame();
  picker().listbox->SetItemIndex(3);
  picker().setResult(0);
  picker().OkButtonClick();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Game not loaded"});
  EXPECT_EQ(dialogs->shown.back().type, plat::MsgType::Information);
  EXPECT_EQ(picker().result(), 0);  // the picker stays open
  EXPECT_EQ(game::CurrentGame().toBytes(), before.toBytes());

  // The file was written again without its first game: under the first line's number there is
  // another game now, and it is not taken over in place of the one listed.
  list(f = pgn("five.pgn", FiveGames));
  writeText(f, std::string(FiveGames).substr(std::string(FiveGames).find("[Event \"Club\"]")));
  dialogs->shown.clear();
  picker().listbox->SetItemIndex(0);
  picker().setResult(0);
  picker().OkButtonClick();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Game not loaded"});
  EXPECT_EQ(game::CurrentGame().toBytes(), before.toBytes());
}

TEST_F(PGNPicker, AMoveThatCannotBeConverted) {
  list(pgn("bad.pgn", "[Event \"bad\"]\n\n1. e4 e5 2. Nf3 Nf6 3. Nxe9 Nc6 *\n"));
  importOnShow(0, game::TSelectPGN::ImportAsNewGame);
  plat::dialogs().showModal(picker());
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(dialogs->messages()[0], "Invalid field\rMove Num   : 3\rMove       : [Nxe9]");
  EXPECT_EQ(dialogs->shown.back().type, plat::MsgType::Error);
  EXPECT_EQ(game::CurrentGame().LastPly, 4);  // up to the last good move
  EXPECT_EQ(game::CurrentGame().CurrentPly, 4);
}

TEST_F(PGNPicker, MissingAndUnreadableFiles) {
  list(pgn("five.pgn", FiveGames));
  const std::string before = title();
  for (const fs::path& f : {dir.path / "missing.pgn", dir.path}) {
    dialogs->shown.clear();
    list(f);
    EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Error opening file " + f.string()});
    EXPECT_EQ(picker().listbox->Count(), 5);  // nothing changes
    EXPECT_EQ(title(), before);
  }
  if (geteuid() != 0) {
    const fs::path locked = pgn("locked.pgn", FiveGames);
    fs::permissions(locked, fs::perms::none);
    dialogs->shown.clear();
    list(locked);
    EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Error opening file " + locked.string()});
  }
}

TEST_F(PGNPicker, AFileWithoutGamesIsReportedOncePerShowing) {
  const fs::path f = pgn("none.pgn", "no games here\n[Event \"x\"]\n");
  picker().PGNFileName = f.string();
  picker().RefreshOnActivate = true;
  dialogs->modalHandlers["game::TSelectPGN"] = [](QDialog& d) {
    // the player reads the box and closes the picker
    static_cast<game::TSelectPGN&>(d).closeWith(plat::mrCancel);
    return plat::mrCancel;
  };
  plat::dialogs().showModal(picker());
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Cannot find any PGN record!"});
  EXPECT_EQ(picker().listbox->Count(), 0);
  EXPECT_EQ(title(), f.string() + "  0 of 0 games");
}

TEST_F(PGNPicker, ImportCommandShowsTheLastListAgain) {
  const fs::path f = pgn("five.pgn", FiveGames);
  dialogs->fileAnswers.push_back({true, f.string()});
  form()->Import1Click();
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[0].kind, "open");
  EXPECT_EQ(dialogs->shown[0].text, "*.pgn|*.pgn");
  EXPECT_EQ(dialogs->shown[1].text, "game::TSelectPGN");
  EXPECT_EQ(picker().listbox->Count(), 5);
  // The file is not read again while it exists.
  writeText(f, "[Event \"one\"]\n\n1. e4 *\n");
  form()->Import1Click();
  EXPECT_EQ(dialogs->shown.size(), 3u);
  EXPECT_EQ(picker().listbox->Count(), 5);
  // A file that is gone: the open dialog again; cancelled, nothing is shown.
  fs::remove(f);
  form()->Import1Click();
  EXPECT_EQ(dialogs->shown.size(), 4u);
  EXPECT_EQ(dialogs->shown.back().kind, "open");
  // A new file from the picker's own button is read at once.
  const fs::path other = pgn("other.pgn", "[Event \"one\"]\n\n1. e4 *\n");
  dialogs->fileAnswers.push_back({true, other.string()});
  picker().NewPGNFileButtonClick();
  EXPECT_EQ(picker().PGNFileName, other.string());
  EXPECT_EQ(picker().listbox->Count(), 1);
}

// PGN files under names in German, Russian and Chinese, picked in the file dialogs as the
// desktop gives them: read, shown by their characters, and found again when they exist.
TEST_F(PGNPicker, PGNFilesUnderNamesOfTheDesktop) {
  const QString folder = QString::fromStdString(dir.path.string()) + QString::fromUtf8("/Partien für Анна");
  fs::create_directory(plat::pathFromQt(folder));
  const QString five = folder + QString::fromUtf8("/Müller – Ségolène.pgn");
  const QString one = folder + QString::fromUtf8("/象棋.pgn");
  writeText(plat::pathFromQt(five), FiveGames);
  writeText(plat::pathFromQt(one), "[Event \"one\"]\n\n1. e4 *\n");
  dialogs->answerFile(five);
  form()->Import1Click();
  EXPECT_TRUE(dialogs->messages().empty());
  EXPECT_EQ(picker().PGNFileName, plat::pathFromQt(five));
  EXPECT_EQ(picker().listbox->Count(), 5);
  EXPECT_EQ(picker().windowTitle(), five + "  5 of 5 games");
  EXPECT_EQ(dialogs->shown[0].file.fileName, "*.pgn");
  dialogs->answerFile(one);
  picker().NewPGNFileButtonClick();
  EXPECT_EQ(picker().listbox->Count(), 1);
  EXPECT_EQ(picker().windowTitle(), one + "  1 of 1 games");

  // Export onto the file that exists: the player is asked, and the game is appended to it.
  const std::string before = readText(plat::pathFromQt(one));
  dialogs->shown.clear();
  dialogs->answerFile(one);
  form()->Export1Click();
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[0].file.defaultExt, "PGN");
  EXPECT_EQ(dialogs->shown[1].text, "game::TOverwriteAppendDialog");
  const std::string after = readText(plat::pathFromQt(one));
  EXPECT_TRUE(after.starts_with(before)) << after;
  EXPECT_GT(after.size(), before.size());
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(plat::pathFromQt(folder))) ++files;
  EXPECT_EQ(files, 2u);

  // A file that cannot be read: its name in the box as the player knows it.
  dialogs->shown.clear();
  fs::remove(plat::pathFromQt(one));
  dialogs->answerFile(one);
  picker().NewPGNFileButtonClick();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Error opening file " + dir.path.string() +
                                                          "/Partien f\xFCr ????/??.pgn"});
}

TEST_F(PGNPicker, PasteFromClipboard) {
  QGuiApplication::clipboard()->setText("Here is our game:\n[Event \"Mail\"]\n[White \"Ann Lee\"]\n\n1. d4 Nf6\n2. c4 e6 *\n");
  importOnShow(0, game::TSelectPGN::ImportAsNewGame);
  form()->Pastefromclipboard1Click();
  const fs::path saved = dir.path / "clipbrd.pgn";
  EXPECT_EQ(readText(saved), "Here is our game:\r\n[Event \"Mail\"]\r\n[White \"Ann Lee\"]\r\n\r\n1. d4 Nf6\r\n2. c4 e6 *\r\n");
  EXPECT_EQ(picker().PGNFileName, saved.string());
  EXPECT_EQ(game::CurrentGame().Event, "Mail");
  EXPECT_EQ(game::CurrentGame().LastPly, 4);
  // A clipboard without a game.
  dialogs->shown.clear();
  dialogs->modalHandlers.clear();
  QGuiApplication::clipboard()->setText("just a note");
  form()->Pastefromclipboard1Click();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Cannot find any PGN record!"});
  EXPECT_EQ(readText(saved), "just a note\r\n");
  // A no-break space in a tag reaches the game as byte 0xA0; a lone CR still ends a line.
  dialogs->shown.clear();
  dialogs->messageAnswers = {plat::mrNo};  // the pasted game before is not saved
  QGuiApplication::clipboard()->setText(QString::fromUtf8("[Site \"Caf\u00E9\u00A0Central\"]\r\n\r1. e4 *\n"));
  importOnShow(0, game::TSelectPGN::ImportAsNewGame);
  form()->Pastefromclipboard1Click();
  EXPECT_EQ(readText(saved), "[Site \"Caf\xE9\xA0" "Central\"]\r\n\r\n1. e4 *\r\n");
  EXPECT_EQ(game::CurrentGame().Site.str(), "Caf\xE9\xA0" "Central");
  EXPECT_EQ(game::CurrentGame().LastPly, 1);
}

TEST_F(PGNPicker, TooManyPliesAreCutWithAWarning) {
  std::string text = "[Event \"long\"]\n\n";
  for (int m = 1; m <= 51; ++m) text += std::to_string(2 * m - 1) + ". Nf3 Nf6 " + std::to_string(2 * m) + ". Ng1 Ng8 ";
  list(pgn("long.pgn", text + "*\n"));
  importOnShow(0, game::TSelectPGN::ImportAsNewGame);
  plat::dialogs().showModal(picker());
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(dialogs->shown.back().type, plat::MsgType::Warning);
  EXPECT_EQ(game::CurrentGame().LastPly, 200);
  EXPECT_EQ(game::CurrentGame().CurrentPly, 200);
}

// ---- Export --------------------------------------------------------------------------------

TEST_F(PGNPicker, ExportWritesTheFormsTagsAndAppendsOrOverwrites) {
  list(pgn("five.pgn", FiveGames));
  importOnShow(0, game::TSelectPGN::ImportAsNewGame);
  plat::dialogs().showModal(picker());
  // Typed after the import, not yet copied into the game.
  form()->EditWhite->setText("John Smith");
  form()->EditEvent->setText("Typed event");
  dialogs->shown.clear();
  dialogs->fileAnswers.push_back({true, (dir.path / "out.txt").string()});
  form()->Export1Click();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "save");
  EXPECT_EQ(dialogs->shown[0].caption, "Save game");
  const fs::path out = dir.path / "out.pgn";  // the extension becomes .pgn
  const std::string one =
      "[Event \"Typed event\"]\r\n[Site \"Lisbon\"]\r\n[Date \"2001.01.01\"]\r\n[Round \"\"]\r\n"
      "[White \"Smith, John\"]\r\n[Black \"Lee, Ann\"]\r\n[Result \"1-0\"]\r\n\r\n"
      "1.e4 e5 2.Nf3 Nc6 3.Bb5  1-0\r\n\r\n";
  EXPECT_EQ(readText(out), one);
  // The file exists: Append (the default answer, Cancel) adds the game.
  dialogs->fileAnswers.push_back({true, out.string()});
  form()->Export1Click();
  EXPECT_EQ(dialogs->shown.back().text, "game::TOverwriteAppendDialog");
  EXPECT_EQ(readText(out), one + one);
  // Overwrite writes it anew; a game kept in German is written with German letters.
  dialogs->modalHandlers["game::TOverwriteAppendDialog"] = [](QDialog& d) {
    static_cast<game::TOverwriteAppendDialog&>(d).OverwriteButton->click();
    return d.result();
  };
  form()->EditLanguage->button(2)->setChecked(true);
  dialogs->fileAnswers.push_back({true, out.string()});
  form()->Export1Click();
  EXPECT_EQ(readText(out), std::string(one).replace(one.find("3.Bb5"), 5, "3.Lb5").replace(one.find("2.Nf3 Nc6"), 9,
                                                                                           "2.Sf3 Sc6"));
  // A name with the extension in capitals is the file written (no "GAMES.pgn" beside it).
  writeText(dir.path / "GAMES.PGN", "");
  dialogs->fileAnswers.push_back({true, (dir.path / "GAMES.PGN").string()});
  form()->Export1Click();
  EXPECT_FALSE(fs::exists(dir.path / "GAMES.pgn"));
  EXPECT_NE(readText(dir.path / "GAMES.PGN"), "");
  // Cancelled: nothing.
  const std::size_t shown = dialogs->shown.size();
  form()->Export1Click();
  EXPECT_EQ(dialogs->shown.size(), shown + 1);
  // A file that cannot be written: the error goes to the application's box.
  dialogs->fileAnswers.push_back({true, (dir.path / "no-such-dir" / "x.pgn").string()});
  plat::guarded([this] { form()->Export1Click(); });
  EXPECT_EQ(dialogs->shown.back().type, plat::MsgType::Error);
}

TEST_F(PGNPicker, OverwriteAppendDialog) {
  game::TOverwriteAppendDialog& d = *game::windows().OverwriteAppendDialog;
  EXPECT_EQ(plat::fromQt(d.windowTitle()), "Select option");
  EXPECT_EQ(plat::fromQt(d.OverwriteButton->text()), "&Overwrite file");
  EXPECT_EQ(plat::fromQt(d.AppendButton->text()), "&Append");
  EXPECT_TRUE(d.AppendButton->isDefault());
  d.OverwriteButton->click();
  EXPECT_EQ(d.result(), plat::mrOk);
  d.AppendButton->click();
  EXPECT_EQ(d.result(), plat::mrCancel);
}

TEST_F(PGNPicker, MenuEntries) {
  const struct { const char* name; const char* caption; const char* hint; } entries[] = {
      {"Import1", "Import ...", ""},
      {"Pastefromclipboard1", "Paste from clipboard...", ""},
      {"Export1", "Export...", "Export game to PGN file"}};
  for (const auto& e : entries) {
    auto* a = form()->findChild<QAction*>(e.name);
    ASSERT_NE(a, nullptr) << e.name;
    EXPECT_EQ(plat::fromQt(a->text()), e.caption);
    EXPECT_EQ(plat::fromQt(a->statusTip()), e.hint) << e.name;
  }
}

TEST_F(PGNPicker, SelfTestOfTheLibrary) {
  plat::guarded([this] { form()->Button9Click(); });
  const std::vector<std::string> m = dialogs->messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], "e4: from 14 to 34, moved piece 1, captured piece 0");
  EXPECT_EQ(m[2], "d3: from 13 to 23, moved piece 1, captured piece 0");
  EXPECT_EQ(m[3], "Invalid parameter");  // no black knight reaches e4
}

// A PGNDEBUG run writes every call of the library to debug.log while it imports.
class PGNDebugRun : public ProgramTest {};

TEST_F(PGNDebugRun, ImportIsTraced) {
  writeText(ini(), game::settingsTemplate());
  game::programStart().args = {"pgndebug"};
  start();
  const fs::path f = dir.path / "g.pgn";
  writeText(f, "[Event \"x\"]\n\n1. e4 e5 2. Zz3 *\n");
  auto& picker = *game::windows().SelectPGN;
  picker.PGNFileName = f.string();
  picker.RefreshOnActivate = true;
  picker.FormShow();
  picker.listbox->SetItemIndex(0);
  picker.OkButtonClick();
  game::endProgram();  // closes the log
  EXPECT_EQ(readText(dir.path / "debug.log"),
            "VLDpgn2move(\"\",\"\") = (255,255,255,255)\r\n"
            "001  VLDpgn2move(\"\",\"e4\")      = ( 24,  0, 34, 14) VLDGetSKEVerrno=0\r\n"
            "001  VLDpgn2move(\"\",\"e5\")      = ( 54,  0, 44, 64) VLDGetSKEVerrno=0\r\n"
            "002  VLDpgn2move(\"\",\"Zz3\")     = (  0,  0,  0,  0) VLDGetSKEVerrno=5\r\n");
}

// A debug log that cannot be written stops the import before anything of the game is taken:
// the open game stays as it was.
TEST_F(PGNDebugRun, ALogThatCannotBeWrittenImportsNothing) {
  writeText(ini(), game::settingsTemplate());
  fs::create_directory(dir.path / "debug.log");  // cannot be opened as a file
  game::programStart().args = {"PGNDEBUG"};
  start();
  game::CurrentGame().Event = "open game";
  game::CurrentGame().LastPly = 0;
  const fs::path f = dir.path / "g.pgn";
  writeText(f, "[Event \"x\"]\n\n1. e4 e5 *\n");
  auto& picker = *game::windows().SelectPGN;
  picker.PGNFileName = f.string();
  picker.RefreshOnActivate = true;
  picker.FormShow();
  picker.listbox->SetItemIndex(0);
  dialogs->shown.clear();
  plat::guarded([&] { picker.OkButtonClick(); });
  EXPECT_EQ(game::CurrentGame().Event.str(), "open game");
  ASSERT_FALSE(dialogs->messages().empty());
  EXPECT_EQ(dialogs->shown.back().type, plat::MsgType::Error);
}

// The program is bound to the move library when it is loaded.
TEST(MoveLibraryBinding, LoadedWithTheProgram) {
  plat::setCurrentDir(fs::temp_directory_path());
  FILE* p = popen("LD_TRACE_LOADED_OBJECTS=1 '" VELDAN_EXE "'", "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  const fs::path beside = fs::path(VELDAN_EXE).parent_path() / "libvldpgn16.so";
  EXPECT_NE(out.find("libvldpgn16.so => " + beside.string()), std::string::npos) << out;
}

// A picture of the picker on a real PGN file, for a person to look at: written only when
// VELDAN_SCREENSHOTS names a folder. The window's caption is drawn above its client area.
TEST_F(PGNPicker, Screenshot) {
  const char* folder = std::getenv("VELDAN_SCREENSHOTS");
  if (!folder || !*folder) GTEST_SKIP() << "VELDAN_SCREENSHOTS is not set";
  auto save = [&](const char* name) {
    const QPixmap client = picker().grab();
    QImage picture(client.width(), client.height() + 24, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x50, 0x90));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, client.width() - 16, 24), Qt::AlignVCenter, picker().windowTitle());
    painter.drawPixmap(0, 24, client);
    painter.end();
    EXPECT_TRUE(picture.save(QString::fromStdString((fs::path(folder) / name).string())));
  };
  const fs::path eco = "/usr/share/pgn-extract/eco.pgn";
  if (!fs::exists(eco)) GTEST_SKIP() << eco << " is missing";
  list(eco);
  picker().RefreshOnActivate = false;  // shown with the list as it is
  picker().listbox->SetItemIndex(2);
  picker().show();
  QApplication::processEvents();
  save("selectpgn.png");
  const fs::path lessons = "/usr/share/pychess/learn/lessons";
  if (fs::exists(lessons)) {
    for (const auto& e : fs::directory_iterator(lessons)) {
      if (e.path().filename().string().find("charles-xii") == std::string::npos) continue;
      list(e.path());
      picker().listbox->SetItemIndex(1);
      QApplication::processEvents();
      save("selectpgn-pychess.png");
    }
  }
  picker().hide();
}

}  // namespace
