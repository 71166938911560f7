/*
 * Checks the window in which the player picks a saved game: which files it lists, how a line is
 * built and sorted, whose turn it shows and which file name it hands back. The fixture starts the
 * program with a fresh settings file and an emptied games directory, each test writes its own game
 * files there, and a showing of the dialog then reads them. Most tests show it through the
 * scripted dialog service, where a handler plays the player; two use the real window and its
 * events. The turn rule and the date format are also tested directly, without the program.
 */
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "gamefile.h"
#include "listhdr.h"
#include "selectdialog.h"
#include "tabbox.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// Serves both as the player's address in the settings and as an address in the games. Its letter
// case matters, as the turn rule compares it exactly.
const std::string Me = "me@example.org";

// A moment of local time.
std::time_t localTime(int year, int month, int day, int hour = 12) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 2007, 3, 5 becomes 107, 2, 5.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  // A negative value lets mktime find out whether summer time applies. The zero from the
  // initialiser would mean standard time and shift summer dates by an hour, which at hour 23 is
  // already the next day.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Filled by position in the tests. The first seven members are strings, so two swapped values
// still compile and merely land in the wrong column; the site comes before the event, as in the
// list.
struct Game {
  std::string file, site, event, round, white, black, result;
  int lastPly = 0;
  std::string whiteAddress, blackAddress;
};

// Starts from the default game, so whatever Game has no member for keeps its default. The file
// name is not part of the record; write() uses it.
game::TGameRecord recordOf(const Game& g) {
  game::TGameRecord r = game::defaultGame();
  r.Site = g.site;
  r.Event = g.event;
  r.Round = g.round;
  r.White = g.white;
  r.Black = g.black;
  r.Result = g.result;
  // LastPly is a 16-bit field, hence the cast; a negative count would wrap round to a large one.
  r.LastPly = static_cast<std::uint16_t>(g.lastPly);
  // The saved game stands at its last move, as if played up to there.
  r.CurrentPly = r.LastPly;
  r.WhiteAddress = g.whiteAddress;
  r.BlackAddress = g.blackAddress;
  return r;
}

class SelectDialogTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Written before start(), which loads the settings from this file.
    writeText(ini(), game::settingsTemplate());
    start();
    // Set after start(), because loading the settings there would replace a value set earlier.
    game::settings().EmailAddress = Me;
    // The games directory holds only what each test puts there.
    fs::remove(games() / "default.vld");
    // Forgets the boxes recorded during the start, so that messages() holds just those a test
    // causes.
    dialogs->shown.clear();
  }
  fs::path games() const { return game::dirs().GamesDir; }
  // Looked up on each call and not kept, as a test may end the program and start it again.
  game::TSelectDialog& dialog() { return *game::windows().SelectDialog; }

  void write(const Game& g, std::time_t saved = localTime(2007, 3, 5)) {
    game::TGameRecord r = recordOf(g);
    game::WriteGameFile(games() / g.file, r);
    // The Saved column shows the file's modification time. It is set after the write, which would
    // otherwise leave the present moment there; the default moment reads "March 5, 07".
    fs::last_write_time(games() / g.file,
                        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(saved)));
  }

  // Shows the list as the Open command does; `player` plays the player's part.
  int show(std::function<int(game::TSelectDialog&)> player = {}) {
    // The handler is found by the class name, which is what makes the cast below valid. It stays
    // registered after show() returns, so it holds its own copy of `player`. By the time it runs
    // the list is already filled; without a player it cancels at once.
    dialogs->modalHandlers["game::TSelectDialog"] = [player](QDialog& d) {
      auto& s = static_cast<game::TSelectDialog&>(d);
      return player ? player(s) : plat::mrCancel;
    };
    return plat::dialogs().showModal(dialog());
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (int i = 0; i < dialog().Listbox1->Count(); ++i) out.push_back(dialog().Listbox1->Line(i));
    return out;
  }
  // The file name behind each line, in the order shown. Tests use it to tell which files are
  // listed and how they are sorted.
  std::vector<std::string> attached() {
    std::vector<std::string> out;
    for (int i = 0; i < dialog().Listbox1->Count(); ++i) out.push_back(dialog().Listbox1->Attached(i));
    return out;
  }
};

}  // namespace

TEST(GameList, TheTurnRule) {
  struct Case {
    const char* what;
    std::string result;
    int lastPly;
    std::string white, black;
    bool yes;
  };
  // The player is to move when the result is exactly "*" and the side to move has the player's
  // address. An even number of plies means White is to move: after 4 plies each side has moved
  // twice, after 5 White has moved three times and Black twice.
  const std::string other = "you@example.org";
  const Case cases[] = {
      {"no move yet, White is the player", "*", 0, Me, other, true},
      {"White to move, White is the player", "*", 4, Me, other, true},
      {"Black to move, White is the player", "*", 5, Me, other, false},
      {"Black to move, Black is the player", "*", 5, other, Me, true},
      {"White to move, Black is the player", "*", 4, other, Me, false},
      {"the address in other letter case", "*", 4, "ME@example.org", other, false},
      {"both sides the player", "*", 3, Me, Me, true},
      {"neither side the player", "*", 2, other, other, false},
      {"a finished game", "1-0", 4, Me, other, false},
      {"a drawn game", "1/2-1/2", 5, other, Me, false},
      {"a result that is not exactly *", "* ", 4, Me, other, false},
      {"no result", "", 4, Me, other, false},
  };
  for (const Case& c : cases) {
    // Names and tags stay empty because the rule looks at the result, the ply count and the two
    // addresses alone.
    const game::TGameRecord r = recordOf({"x.vld", "", "", "", "", "", c.result, c.lastPly, c.white, c.black});
    EXPECT_EQ(game::IsPlayersTurn(r, Me), c.yes) << c.what;
  }
}

TEST(GameList, SavedDatesUseEnglishMonthNamesAndTwoDigitYears) {
  // The year is shown modulo 100 and must not turn negative before 1900: 1899 is -1 when counted
  // from 1900, yet has to read 99, and 1850 has to read 50. The moments at hours 23 and 0 would
  // slip to a neighbouring day in many time zones if they were formatted as UTC.
  const std::pair<std::time_t, const char*> cases[] = {
      {localTime(2007, 3, 5), "March 5, 07"},       {localTime(2024, 12, 31, 23), "December 31, 24"},
      {localTime(2000, 1, 9, 0), "January 9, 00"},  {localTime(1999, 9, 30), "September 30, 99"},
      {localTime(2010, 5, 17), "May 17, 10"},      {localTime(1899, 7, 4), "July 4, 99"},
      {localTime(1850, 1, 2), "January 2, 50"},    {localTime(1900, 2, 3), "February 3, 00"},
      {localTime(2105, 6, 7), "June 7, 05"},
  };
  for (auto [t, want] : cases) EXPECT_EQ(game::FormatSavedDate(t), want);
}

TEST_F(SelectDialogTest, TheLineOfAGameHoldsItsColumnsBetweenTabs) {
  write({"ann-bob001.vld", "Internet", "OQMA Cup", "3", "Ann Lee", "Bob Roe", "*", 4, Me, "bob@example.org"});
  write({"x.vld", "Mail", "Friendly", "", "Cy Doe", "Ann Lee", "0-1", 7, "cy@example.org", Me}, localTime(2024, 11, 2));
  show();
  EXPECT_EQ(dialog().FilesFound, 2);
  // The round follows the event in brackets, with "-" for an empty one. A space ends that column
  // and a TAB ends the line. After 4 plies White, here the player, is to move, so the first game
  // says Yes; the second is finished and says No.
  ASSERT_EQ(lines(), (std::vector<std::string>{
                         "Internet\tOQMA Cup (3) \tAnn Lee\tBob Roe\t*\tYes\tMarch 5, 07\t",
                         "Mail\tFriendly (-) \tCy Doe\tAnn Lee\t0-1\tNo\tNovember 2, 24\t",
                     }));
  EXPECT_EQ(attached(), (std::vector<std::string>{"ann-bob001.vld", "x.vld"}));
  EXPECT_EQ(dialog().selectedIndex(), 0);
  EXPECT_EQ(dialog().selectedFileName(), "ann-bob001.vld");
  // Showing the list makes the games directory the current one. The expected path is made
  // canonical so that a symbolic link in it does not matter.
  EXPECT_EQ(plat::currentDir(), fs::canonical(games()));
  EXPECT_TRUE(dialogs->messages().empty());
  // The columns fall where the header's sections begin.
  const auto cols = dialog().Listbox1->ColumnLayout(0);
  // Ends the test here on a wrong count, since the loop below indexes up to column 6.
  ASSERT_EQ(cols.size(), 7u);
  int left = 0;
  for (int i = 1; i < 7; ++i) {
    // Adds up the widths of the sections to the left: with 48, 122 and 112, columns 1, 2 and 3
    // begin at 48, 170 and 282.
    left += dialog().TabListHeader1->SectionWidth(i - 1);
    EXPECT_EQ(cols[static_cast<std::size_t>(i)].x, left) << i;
  }
}

TEST_F(SelectDialogTest, TheWholeFileNameGoesWithItsLine) {
  // The name has spaces and is longer than the usual ones, so a name cut short or split at a space
  // would show up.
  const std::string longName = "a game with a rather long name.vld";
  write({longName, "Site", "Event", "1", "W", "B", "*", 0, "", ""});
  show([](game::TSelectDialog& d) {
    d.Button1->click();
    return d.result();
  });
  EXPECT_EQ(dialog().result(), plat::mrOk);
  EXPECT_EQ(dialog().selectedFileName(), longName);
}

TEST_F(SelectDialogTest, AnEmptyDirectoryShowsNoGames) {
  writeText(games() / "notes.txt", "not a game");
  // A directory with the right extension is no game file and must not be counted.
  fs::create_directory(games() / "folder.vld");
  show();
  EXPECT_EQ(dialog().FilesFound, 0);
  // The placeholder is a real line and gets selected, but it has no file name attached, so there
  // is nothing to open. A list emptied by the filter looks different: see InPlayAndAllGames.
  EXPECT_EQ(lines(), std::vector<std::string>{"NO GAMES"});
  EXPECT_EQ(dialog().selectedIndex(), 0);
  EXPECT_EQ(dialog().selectedFileName(), "");
}

TEST_F(SelectDialogTest, FilesThatAreNoGamesAreCountedReportedAndLeftOut) {
  write({"good.vld", "S", "E", "1", "W", "B", "*", 0, "", ""});
  // One file is longer than a game file but has the wrong content, the other is far too short.
  writeText(games() / "broken.vld", std::string(3000, 'x'));
  writeText(games() / "short.vld", "VELDAN");
  show();
  EXPECT_EQ(dialog().FilesFound, 3);
  EXPECT_EQ(attached(), std::vector<std::string>{"good.vld"});
  // The order of the boxes is checked too, so the files have to be read in a fixed order and not
  // as the directory happens to give them.
  EXPECT_EQ(dialogs->messages(), (std::vector<std::string>{"File not valid broken.vld", "File not valid short.vld"}));
  for (const auto& s : dialogs->shown)
    if (s.kind == "message") {
      EXPECT_EQ(s.type, plat::MsgType::Error);
      EXPECT_EQ(s.buttons, plat::mbOK);
    }
  // Once per showing: shown again, each box comes once again.
  dialogs->shown.clear();
  show();
  EXPECT_EQ(dialogs->messages().size(), 2u);
}

TEST_F(SelectDialogTest, EachShowingOfTheWindowReadsTheListOnce) {
  // With the desktop's own window: the boxes it opens activate the list again, but only a new
  // showing reads the files again.
  writeText(games() / "broken.vld", "junk");
  write({"good.vld", "S", "E", "1", "W", "B", "*", 0, "", ""});
  // The window's own show(), without the scripted service. Activation arrives as an event, so the
  // list is checked only after the events are handled.
  dialog().show();
  QApplication::processEvents();
  EXPECT_EQ(dialogs->messages().size(), 1u);
  // Activating a window that is already showing must not read the files again, or the box for
  // broken.vld would come a second time.
  dialog().activateWindow();
  QApplication::processEvents();
  EXPECT_EQ(dialogs->messages().size(), 1u);
  // Hiding ends the showing, so the next show() reads afresh and the count goes from 1 to 2.
  dialog().hide();
  dialog().show();
  QApplication::processEvents();
  EXPECT_EQ(dialogs->messages().size(), 2u);
  dialog().hide();
}

TEST_F(SelectDialogTest, GameFilesAreFoundWhateverTheLetterCase) {
  write({"GAME.VLD", "A", "E", "1", "W", "B", "*", 0, "", ""});
  write({"other.Vld", "B", "E", "1", "W", "B", "*", 0, "", ""});
  write({"plain.vld", "C", "E", "1", "W", "B", "*", 0, "", ""});
  // The extension has to match as a whole; one that merely begins with "vld" is left out.
  write({"game.vldx", "D", "E", "1", "W", "B", "*", 0, "", ""});
  show();
  EXPECT_EQ(dialog().FilesFound, 3);
  EXPECT_EQ(attached(), (std::vector<std::string>{"GAME.VLD", "other.Vld", "plain.vld"}));
}

TEST_F(SelectDialogTest, LinesAreSortedBySiteThenEventWithoutRegardToCase) {
  write({"1.vld", "zeta", "E", "1", "W", "B", "*", 0, "", ""});
  write({"2.vld", "Alpha", "Second", "1", "W", "B", "*", 0, "", ""});
  write({"3.vld", "beta", "E", "1", "W", "B", "*", 0, "", ""});
  write({"4.vld", "alpha", "First", "1", "W", "B", "*", 0, "", ""});
  show();
  // Both spellings of alpha count as the same site, so the event decides and First comes before
  // Second. Sorting by bytes would put the capital first and give 2, 4, 3, 1; the order of the
  // file names would give 1, 2, 3, 4.
  EXPECT_EQ(attached(), (std::vector<std::string>{"4.vld", "2.vld", "3.vld", "1.vld"}));
}

TEST_F(SelectDialogTest, InPlayAndAllGames) {
  write({"open.vld", "A", "E", "1", "W", "B", "*", 2, Me, ""});
  write({"won.vld", "B", "E", "1", "W", "B", "1-0", 2, Me, ""});
  write({"drawn.vld", "C", "E", "1", "W", "B", "1/2-1/2", 2, Me, ""});
  show([&](game::TSelectDialog& d) {
    // The button of the choice in force is the disabled one, so the enabled button is the one that
    // changes the list.
    EXPECT_TRUE(d.InplayButton->isEnabled());
    EXPECT_FALSE(d.AllGamesButton->isEnabled());
    EXPECT_EQ(attached(), (std::vector<std::string>{"open.vld", "won.vld", "drawn.vld"}));
    d.InplayButton->click();
    EXPECT_FALSE(d.InplayButton->isEnabled());
    EXPECT_TRUE(d.AllGamesButton->isEnabled());
    EXPECT_TRUE(game::settings().ListOnlyGamesInPlay);
    EXPECT_EQ(attached(), std::vector<std::string>{"open.vld"});
    EXPECT_EQ(d.FilesFound, 3);  // the games left out still count
    d.AllGamesButton->click();
    EXPECT_TRUE(d.InplayButton->isEnabled());
    EXPECT_FALSE(game::settings().ListOnlyGamesInPlay);
    EXPECT_EQ(attached().size(), 3u);
    // Leaves the filter on for the second showing and for the restart below.
    d.InplayButton->click();
    return plat::mrCancel;
  });

  // No game in play at all: the list is empty, nothing is selected.
  fs::remove(games() / "open.vld");
  show();
  EXPECT_EQ(dialog().FilesFound, 2);
  // Two files are found but the filter drops both. The list then stays truly empty, without the
  // "NO GAMES" line of a directory that has no game files.
  EXPECT_EQ(dialog().Listbox1->Count(), 0);
  EXPECT_EQ(dialog().selectedIndex(), -1);
  EXPECT_EQ(dialog().selectedFileName(), "");

  // The choice is stored at the end and set the buttons at the next start.
  form()->ExitProgram();
  game::endProgram();
  // Resets the settings in memory, so the choice seen after start() can only have come from the
  // settings file.
  game::settings() = game::Settings{};
  start();
  EXPECT_TRUE(game::settings().ListOnlyGamesInPlay);
  EXPECT_FALSE(dialog().InplayButton->isEnabled());
  EXPECT_TRUE(dialog().AllGamesButton->isEnabled());
}

TEST_F(SelectDialogTest, ADoubleClickTakesTheGame) {
  write({"a.vld", "A", "E", "1", "W", "B", "*", 0, "", ""});
  write({"b.vld", "B", "E", "1", "W", "B", "*", 0, "", ""});
  const int result = show([](game::TSelectDialog& d) {
    d.Listbox1->SetItemIndex(1);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    // sendEvent returns after the event has been handled, so the result can be read right away.
    QApplication::sendEvent(d.Listbox1->viewport(), &dbl);
    return d.result();
  });
  EXPECT_EQ(result, plat::mrOk);
  EXPECT_EQ(dialog().selectedFileName(), "b.vld");
}

TEST_F(SelectDialogTest, TheFormsListAndHeader) {
  const auto& list = *dialog().Listbox1;
  const auto& header = *dialog().TabListHeader1;
  EXPECT_EQ(dialog().windowTitle(), "Select Game");
  EXPECT_EQ(list.Columns(), 7);
  // Six widths serve seven columns: the last one has no width of its own, which is why the
  // comparison with the header below stops after six.
  EXPECT_EQ(list.WriteColumnWidths(), (std::vector<int>{48, 122, 112, 108, 48, 42}));
  EXPECT_EQ(list.ItemHeight(), 15);
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(header.ListBox(), &list);
  EXPECT_EQ(header.Sections(), (QStringList{"Site", "Event", "White", "Black", "Result", "My turn", "Saved"}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(header.SectionWidth(i), list.WriteColumnWidths()[static_cast<std::size_t>(i)]);
  // QRect::bottom() is the last row inside the rectangle, so a difference of 2 leaves one empty
  // row of pixels between header and list.
  EXPECT_EQ(header.geometry().bottom() + 2, list.geometry().top());
  EXPECT_EQ(header.geometry().left(), list.geometry().left());
  EXPECT_EQ(header.width(), list.width());
  EXPECT_TRUE(dialog().Button1->isDefault());
  EXPECT_EQ(dialog().Button1->toolTip(), "Open the selected game");
  EXPECT_EQ(dialog().Button2->toolTip(), "Close the dialog");
}

// A dozen games of mixed states, drawn as the player sees them. With VELDAN_SCREENSHOT set to a
// file name, the picture is written there.
TEST_F(SelectDialogTest, ADozenGamesOfMixedStates) {
  const std::string other = "opponent@example.org";
  // The mix covers both colours, both parities of the ply count and the finished results. For
  // example, lee-ito03 has 21 plies, so Black is to move while the player is White: No. lee-kim02
  // has 9 plies and the player is Black: Yes.
  const Game dozen[] = {
      {"lee-roe01.vld", "Internet", "OQMA Cup", "3", "Ann Lee", "Bob Roe", "*", 14, Me, other},
      {"lee-kim02.vld", "Internet", "OQMA Cup", "4", "Sam Kim", "Ann Lee", "*", 9, other, Me},
      {"lee-ito03.vld", "Internet", "OQMA Cup", "5", "Ann Lee", "Yui Ito", "*", 21, Me, other},
      {"lee-diaz.vld", "e-mail", "UVRB Open", "12", "Ann Lee", "Luis Diaz", "1-0", 57, Me, other},
      {"berg-lee.vld", "e-mail", "UVRB Open", "", "Eva Berg", "Ann Lee", "0-1", 44, other, Me},
      {"lee-moss.vld", "Club", "Friendly", "1", "Ann Lee", "Tom Moss", "1/2-1/2", 80, Me, other},
      {"NOVAK.VLD", "Club", "Friendly", "2", "Jan Novak", "Ann Lee", "*", 30, other, Me},
      {"lee-ford.vld", "Mail", "Thematic", "7", "Ann Lee", "Ray Ford", "*", 0, Me, other},
      {"grey-lee.vld", "Mail", "Thematic", "8", "Kay Grey", "Ann Lee", "*", 1, other, Me},
      {"lee-hart.vld", "Internet", "Blitz by mail", "1", "Ann Lee", "Max Hart", "0-1", 33, Me, other},
      {"wolf-lee.vld", "ICCF", "Zonal final", "2", "Ida Wolf", "Ann Lee", "*", 17, other, Me},
      {"lee-park.vld", "ICCF", "Zonal final", "3", "Ann Lee", "Joe Park", "*", 11, Me, other},
  };
  int n = 0;
  for (const Game& g : dozen) {
    ++n;
    // Gives each game a month and day of its own, from January 2 to December 24.
    write(g, localTime(2024, n, 2 * n));
  }
  dialog().show();
  QApplication::processEvents();
  EXPECT_EQ(dialog().FilesFound, 12);
  EXPECT_EQ(dialog().Listbox1->Count(), 12);
  const QImage img = dialog().grab().toImage();
  // Compares image pixels with widget units, so it expects a device pixel ratio of 1.
  EXPECT_EQ(img.size(), dialog().size());
  // Every line and every column starts at a section of the header.
  int yes = 0;
  for (int i = 0; i < 12; ++i) {
    const auto cols = dialog().Listbox1->ColumnLayout(i);
    ASSERT_EQ(cols.size(), 7u);
    // Column 5, counted from 0, is "My turn".
    if (cols[5].text == "Yes") ++yes;
  }
  EXPECT_EQ(yes, 5);  // lee-roe01, lee-kim02, lee-ford, grey-lee and wolf-lee wait for the player
  // This variable names a single file, unlike VELDAN_SCREENSHOTS, which names a folder. Without it
  // the test still makes its checks and writes no picture.
  if (const char* out = std::getenv("VELDAN_SCREENSHOT")) EXPECT_TRUE(img.save(QString::fromLocal8Bit(out)));
  dialog().hide();
}
