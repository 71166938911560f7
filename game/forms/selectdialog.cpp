/*
 * Lists the saved games of the games directory and lets the player pick one. RefreshList does the
 * work: it reads the "*.vld" files one by one into game_, drops finished games when
 * ListOnlyGamesInPlay is set, and adds a line made by GameListLine with the file name attached. It
 * runs when the window is shown and after either filter button, which changes the setting first.
 * The choice is read back through selectedFileName.
 */
#include "selectdialog.h"

#include <QFont>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "application.h"
#include "dialogs.h"
#include "files.h"
#include "gamefile.h"
#include "listhdr.h"
#include "settings.h"
#include "tabbox.h"

namespace game {

using plat::named;

namespace fs = std::filesystem;

namespace {


constexpr const char* MonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

// The saved date of a file: its time of last writing, or empty when it cannot be read.
std::string savedDateOf(const fs::path& file) {
  // With the error code the call reports a failure instead of throwing, so an unreadable time only
  // leaves the column empty.
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(file, ec);
  if (ec) return {};
  // The file clock may count from another epoch than time_t, hence the conversion before
  // formatting.
  const auto sys = std::chrono::file_clock::to_sys(written);
  return FormatSavedDate(std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)));
}

}  // namespace

bool IsPlayersTurn(const TGameRecord& game, const std::string& emailAddress) {
  if (!(game.Result == "*")) return false;
  // LastPly counts half-moves: 0 or 2 gives White the move, 3 gives it to Black.
  if (game.LastPly % 2 == 0) return game.WhiteAddress == emailAddress;
  return game.BlackAddress == emailAddress;
}

std::string FormatSavedDate(std::time_t when) {
  std::tm t{};
  if (!localtime_r(&when, &t)) return {};
  // The last two digits of the year, whatever the century (tm_year counts from 1900).
  const int year = t.tm_year + 1900;
  // 2007 gives 7 and prints as "07"; adding 100 keeps a negative remainder in range, so year -1
  // gives 99.
  const int lastTwo = ((year % 100) + 100) % 100;
  char yy[3] = {static_cast<char>('0' + lastTwo / 10), static_cast<char>('0' + lastTwo % 10), 0};
  return std::string(MonthNames[t.tm_mon]) + " " + std::to_string(t.tm_mday) + ", " + yy;
}

std::string GameListLine(const TGameRecord& game, bool playersTurn, const std::string& savedDate) {
  // An event "Open" without a round shows as "Open (-) " in the second column.
  const std::string round = game.Round.empty() ? std::string("-") : game.Round.str();
  std::string line;
  // Seven fields in the order of the header's sections; a change here needs the same change to the
  // column count, widths and titles in the constructor.
  for (const std::string& column :
       {game.Site.str(), game.Event.str() + " (" + round + ") ", game.White.str(), game.Black.str(), game.Result.str(),
        std::string(playersTurn ? "Yes" : "No"), savedDate}) {
    line += column;
    line += '\t';
  }
  return line;
}

TSelectDialog::TSelectDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Select Game");
  setFixedSize(606, 318);
  QFont listFont = font();
  listFont.setPixelSize(10);  // near the width of the desktop font the columns were laid out for

  // The list and its header, set up as the form holds them.
  Listbox1 = named(new controls::TTabListBox(this), "Listbox1");
  Listbox1->BeginLoad();
  Listbox1->setFont(listFont);
  Listbox1->SetColumns(7);
  Listbox1->SetColWidthCalc(controls::TWidthCalc::lbPixels);
  // Six widths, 480 pixels together, for seven columns; about 110 of the box's 590 are left for
  // Saved, the last.
  const long widths[] = {48, 122, 112, 108, 48, 42};
  Listbox1->ReadColumnWidths(widths);
  Listbox1->SetItemHeight(15);
  Listbox1->SetSorted(true);
  Listbox1->setGeometry(8, 27, 590, 244);
  Listbox1->Loaded();

  TabListHeader1 = named(new controls::TTabListHeader(this), "TabListHeader1");
  TabListHeader1->BeginLoad();
  TabListHeader1->setFont(listFont);
  TabListHeader1->setGeometry(8, 8, 590, 18);
  TabListHeader1->SetListBox(Listbox1);
  TabListHeader1->SetSections({"Site", "Event", "White", "Black", "Result", "My turn", "Saved"});
  TabListHeader1->Loaded();

  InplayButton = named(new QPushButton("&In Play", this), "InplayButton");
  InplayButton->setGeometry(8, 282, 90, 26);
  AllGamesButton = named(new QPushButton("&All Games", this), "AllGamesButton");
  AllGamesButton->setGeometry(104, 282, 90, 26);
  Button1 = named(new QPushButton("&Ok", this), "Button1", "Open the selected game");
  Button1->setGeometry(412, 282, 90, 26);
  Button1->setDefault(true);
  Button2 = named(new QPushButton("&Cancel", this), "Button2", "Close the dialog");
  Button2->setGeometry(508, 282, 90, 26);

  connect(Listbox1, &controls::TTabListBox::DblClick, this, [this] { plat::guarded([this] { ListBox1DblClick(); }); });
  connect(InplayButton, &QPushButton::clicked, this, [this] { plat::guarded([this] { inplayButtonClick(); }); });
  connect(AllGamesButton, &QPushButton::clicked, this, [this] { plat::guarded([this] { AllGamesButtonClick(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { closeWith(plat::mrOk); });
  connect(Button2, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });

  // Comes last because it enables and disables buttons made above.
  FormCreate();
}

void TSelectDialog::FormCreate() {
  const bool inPlay = settings().ListOnlyGamesInPlay;
  InplayButton->setEnabled(!inPlay);
  AllGamesButton->setEnabled(inPlay);
}

void TSelectDialog::inplayButtonClick() {
  InplayButton->setEnabled(false);
  AllGamesButton->setEnabled(true);
  // Stored before the refresh, which reads the setting to choose the games.
  settings().ListOnlyGamesInPlay = true;
  RefreshList();
}

void TSelectDialog::AllGamesButtonClick() {
  InplayButton->setEnabled(true);
  AllGamesButton->setEnabled(false);
  settings().ListOnlyGamesInPlay = false;
  RefreshList();
}

void TSelectDialog::ListBox1DblClick() { closeWith(plat::mrOk); }

void TSelectDialog::RefreshList() {
  const fs::path& gamesDir = dirs().GamesDir;
  plat::setCurrentDir(gamesDir);
  Listbox1->ClearItems();
  Listbox1->SetSorted(true);
  FilesFound = 0;
  // Letter case does not count: "GAME.VLD" is a game file too.
  const std::vector<std::string> names = plat::listMatching(gamesDir, "*.vld");
  // Stands only for a directory without game files; when files exist but none passes the checks
  // below, the list stays empty.
  if (names.empty()) Listbox1->AddItem("NO GAMES");
  const bool inPlayOnly = settings().ListOnlyGamesInPlay;
  for (const std::string& name : names) {
    // Counted before the checks: with three files, one invalid and one finished, FilesFound is 3
    // though the in-play list has one line.
    ++FilesFound;
    const fs::path file = gamesDir / name;
    if (!ReadGameFile(file, game_)) {
      plat::dialogs().messageDlg("File not valid " + name, plat::MsgType::Error, plat::mbOK);
      continue;
    }
    if (inPlayOnly && !(game_.Result == "*")) continue;
    // The whole name goes with the line, so that a long name opens the right file.
    Listbox1->AddItem(GameListLine(game_, IsPlayersTurn(game_, settings().EmailAddress), savedDateOf(file)), name);
  }
  // The first line is preselected, so that OK has a game at once; an empty list gets -1.
  Listbox1->SetItemIndex(Listbox1->Count() > 0 ? 0 : -1);
}

int TSelectDialog::selectedIndex() const { return Listbox1->ItemIndex(); }

// The lines are sorted, so an index does not tell a file's place in the directory listing; the
// name attached to the line does.
std::string TSelectDialog::selectedFileName() const { return Listbox1->Attached(Listbox1->ItemIndex()); }

}  // namespace game
