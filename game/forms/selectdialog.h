// The game list: the game files of the games directory in a column list (site, event and
// round, both players, result, whether it is the player's move, the day the file was saved).
// The player picks a game and closes with OK or a double click; two buttons switch between the
// games in play and all games. The Open command and the editor's Merge show it and take the
// file name attached to the selected line.
#pragma once

#include <ctime>
#include <string>

#include "form.h"
#include "gamerecord.h"

class QPushButton;

namespace controls {
class TTabListBox;
class TTabListHeader;
}  // namespace controls

namespace game {

// Whether it is the player's move: only in a game in play (result exactly "*"), White's move
// after an even number of plies and Black's after an odd one, the mover's address being the
// player's own (letter case counted).
bool IsPlayersTurn(const TGameRecord& game, const std::string& emailAddress);

// A moment in local time as "mmmm d, yy" with English month names: "March 5, 07".
std::string FormatSavedDate(std::time_t when);

// The line of a game: Site, Event and " (" round (or "-") ") ", White, Black, Result,
// "Yes" or "No", the saved date, each followed by a TAB.
std::string GameListLine(const TGameRecord& game, bool playersTurn, const std::string& savedDate);

class TSelectDialog : public plat::Form {
  Q_OBJECT

 public:
  explicit TSelectDialog(QWidget* parent = nullptr);

  // The list is read once each time the window is shown.
  void FormShow() override { RefreshList(); }

  void FormCreate();
  void inplayButtonClick();
  void AllGamesButtonClick();
  void ListBox1DblClick();
  // Reads the games directory into the list.
  void RefreshList();

  // The number of files "*.vld" the last refresh found, games or not; 0: nothing to open.
  int FilesFound = 0;

  // The selected line (Listbox1's current line), -1 for none.
  int selectedIndex() const;
  // The whole file name of the game on the selected line; empty for none and for "NO GAMES".
  std::string selectedFileName() const;

  controls::TTabListHeader* TabListHeader1 = nullptr;
  controls::TTabListBox* Listbox1 = nullptr;
  QPushButton* InplayButton = nullptr;
  QPushButton* AllGamesButton = nullptr;
  QPushButton* Button1 = nullptr;  // Ok
  QPushButton* Button2 = nullptr;  // Cancel

 private:
  TGameRecord game_;  // each file is read into this record, not into the open game
};

}  // namespace game
