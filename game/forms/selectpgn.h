// The PGN picker: lists the games of one PGN file with their tags, narrows the list by five
// filters, finds a line by text, and imports the chosen game into the open game as a new game,
// as the moves of the open game, or as the whole open game. It drives the program's one
// PGNReader.
#pragma once

#include <string>

#include "form.h"
#include "pgnreader.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace controls {
class TTabListBox;
}  // namespace controls

namespace game {


class TSelectPGN : public plat::Form {
  Q_OBJECT

 public:
  explicit TSelectPGN(QWidget* parent = nullptr);
  ~TSelectPGN() override;

  // The file is read once each time the window is shown, when a file is named and the caller
  // asked for it (RefreshOnActivate); the picker's own boxes never read it again.
  void FormShow() override { FormActivate(); }

  void FormCreate();
  void FormDestroy();
  void FormActivate();
  void FilterButtonClick() { RefreshList(); }
  void ClearButtonClick();
  void FirstLineButtonClick();
  void SearchButtonClick();
  void NewPGNFileButtonClick();
  void OkButtonClick();
  // Reads the file into the list through the filters.
  void RefreshList();

  // The import options, the items of `Options`.
  enum ImportOption { ImportAsNewGame = 0, ImportMovesOnly = 1, ImportWholeGame = 2 };
  int OptionsItemIndex() const;
  void SetOptionsItemIndex(int index);

  // The file to list (set by the main window), and whether showing the window reads it.
  std::string PGNFileName;
  bool RefreshOnActivate = true;

  QPushButton* TitleButtons[6] = {};  // "Site" .. "Date", without actions
  controls::TTabListBox* listbox = nullptr;
  QLineEdit* EditSite = nullptr;
  QLineEdit* EditEvent = nullptr;
  QLineEdit* EditWhite = nullptr;
  QLineEdit* EditBlack = nullptr;
  QLineEdit* EditResult = nullptr;
  QPushButton* FilterButton = nullptr;
  QPushButton* ClearButton = nullptr;
  QGroupBox* OptionsBox = nullptr;
  QButtonGroup* Options = nullptr;
  QPushButton* FirstLineButton = nullptr;
  QLineEdit* EditSearch = nullptr;
  QPushButton* SearchButton = nullptr;
  QPushButton* NewPGNFileButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* OkButton = nullptr;
};

}  // namespace game
