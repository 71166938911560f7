#include "selectpgn.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <type_traits>

#include "application.h"
#include "dialogs.h"
#include "files.h"
#include "form2.h"
#include "qtext.h"
#include "tabbox.h"
#include "windows.h"

namespace game {

using plat::fromQt;
using plat::named;
using plat::toQt;

namespace {

// The hourglass while a game is found and converted; the normal cursor again on every way out.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { release(); }
  void release() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};

// The filter texts of one reading of the list.
struct Filters {
  std::string site, event, white, black, result;
  bool none() const { return site.empty() && event.empty() && white.empty() && black.empty() && result.empty(); }
};

// A count kept as its decimal digits, counted up in place: the numbers of a long list cost no
// conversion each.
class DecimalCount {
 public:
  void next() {
    std::size_t i = Room;
    while (i > Room - size_ && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i == Room - size_) digits_[Room - ++size_] = '1';
    else ++digits_[i - 1];
  }
  std::string_view text() const { return {digits_.data() + Room - size_, size_}; }

 private:
  static constexpr std::size_t Room = 20;  // the digits of any count that a long holds
  std::array<char, Room> digits_{};
  std::size_t size_ = 0;
};

bool contains(std::string_view field, const std::string& filter) {
  return filter.empty() || field.find(filter) != std::string_view::npos;
}

}  // namespace

namespace {

// Room for a list line as writeListLine writes it: six fields of up to 80 characters with
// their tabs, and a field's whole room behind the last.
constexpr std::size_t ListLineRoom = 6 * 81 + 80;

// Writes the list line of the reader's game into `out` (ListLineRoom bytes) and answers its
// length. Each field is copied in pieces of a fixed size (the first 32 bytes, the rest of its
// room only for a longer text), and the next field written over what lies behind its text.
std::size_t writeListLine(const TPGNReader& r, char* out) {
  std::size_t at = 0;
  auto put = [&](const auto& field) {
    constexpr std::size_t capacity = std::remove_cvref_t<decltype(field)>::Capacity;
    const char* const text = reinterpret_cast<const char*>(field.raw().data() + 1);
    if constexpr (capacity > 32) {
      std::memcpy(out + at, text, 32);
      if (field.size() > 32) std::memcpy(out + at + 32, text + 32, capacity - 32);
    } else {
      std::memcpy(out + at, text, capacity);
    }
    at += field.size();
  };
  put(r.Site);
  out[at++] = '\t';
  put(r.Event);
  out[at++] = '\t';
  put(r.White);
  out[at++] = '\t';
  put(r.Black);
  out[at++] = '\t';
  put(r.Result);
  out[at++] = '\t';
  put(r.Date);
  return std::min<std::size_t>(at, 255);
}

}  // namespace

TSelectPGN::TSelectPGN(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Select PGN game");
  setFixedSize(616, 384);
  QFont listFont = font();
  listFont.setPixelSize(10);

  // Six buttons without actions stand above the columns as their titles.
  const char* titles[6] = {"Site", "Event", "White", "Black", "Result", "Date"};
  const int widths[6] = {60, 100, 120, 120, 50, 150};
  for (int i = 0, x = 8; i < 6; x += widths[i], ++i) {
    TitleButtons[i] = new QPushButton(titles[i], this);
    TitleButtons[i]->setObjectName(QString("TitleButton") + QString::number(i + 1));
    TitleButtons[i]->setFocusPolicy(Qt::NoFocus);
    TitleButtons[i]->setFont(listFont);
    TitleButtons[i]->setGeometry(x, 8, widths[i], 20);
  }

  listbox = named(new controls::TTabListBox(this), "listbox");
  listbox->BeginLoad();
  listbox->setFont(listFont);
  listbox->SetColumns(6);
  listbox->SetColWidthCalc(controls::TWidthCalc::lbPixels);
  const long columnWidths[] = {60, 100, 120, 120, 50};
  listbox->ReadColumnWidths(columnWidths);
  listbox->SetItemHeight(15);
  listbox->setGeometry(8, 28, 600, 220);
  listbox->Loaded();

  auto edit = [this](QLineEdit*& e, const char* name, int x, int w) {
    e = named(new QLineEdit(this), name);
    e->setGeometry(x, 254, w, 22);
  };
  edit(EditSite, "EditSite", 8, 60);
  edit(EditEvent, "EditEvent", 68, 100);
  edit(EditWhite, "EditWhite", 168, 120);
  edit(EditBlack, "EditBlack", 288, 120);
  edit(EditResult, "EditResult", 408, 50);
  FilterButton = named(new QPushButton("F&ilter!", this), "FilterButton", "Filter the game list");
  FilterButton->setGeometry(464, 252, 70, 26);
  ClearButton = named(new QPushButton("C&lear", this), "ClearButton", "Clear filter mask");
  ClearButton->setGeometry(538, 252, 70, 26);

  OptionsBox = named(new QGroupBox("Options", this), "OptionsBox");
  OptionsBox->setGeometry(8, 284, 312, 92);
  Options = new QButtonGroup(this);
  Options->setObjectName("Options");
  const char* items[3] = {"Import as new game", "Import only game record (overwrite current)",
                          "Overwrite all current game"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(items[i], OptionsBox);
    b->setGeometry(10, 20 + 22 * i, 298, 20);
    Options->addButton(b, i);
  }
  SetOptionsItemIndex(ImportAsNewGame);

  FirstLineButton = named(new QPushButton("&First line", this), "FirstLineButton");
  FirstLineButton->setGeometry(328, 292, 80, 26);
  EditSearch = named(new QLineEdit(this), "EditSearch");
  EditSearch->setGeometry(412, 294, 112, 22);
  SearchButton = named(new QPushButton("&+Search", this), "SearchButton");
  SearchButton->setGeometry(528, 292, 80, 26);
  NewPGNFileButton = named(new QPushButton("&New PGN file", this), "NewPGNFileButton");
  NewPGNFileButton->setGeometry(328, 346, 96, 28);
  CancelButton = named(new QPushButton("&Cancel", this), "CancelButton");
  CancelButton->setGeometry(428, 346, 86, 28);
  OkButton = named(new QPushButton("&Ok", this), "OkButton");
  OkButton->setGeometry(520, 346, 88, 28);
  OkButton->setDefault(true);

  auto bind = [this](QPushButton* b, void (TSelectPGN::*handler)()) {
    connect(b, &QPushButton::clicked, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  };
  bind(FilterButton, &TSelectPGN::FilterButtonClick);
  bind(ClearButton, &TSelectPGN::ClearButtonClick);
  bind(FirstLineButton, &TSelectPGN::FirstLineButtonClick);
  bind(SearchButton, &TSelectPGN::SearchButtonClick);
  bind(NewPGNFileButton, &TSelectPGN::NewPGNFileButtonClick);
  bind(OkButton, &TSelectPGN::OkButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
  connect(listbox, &controls::TTabListBox::DblClick, this, [this] { plat::guarded([this] { OkButtonClick(); }); });

  FormCreate();
}

TSelectPGN::~TSelectPGN() { FormDestroy(); }

void TSelectPGN::FormCreate() {
  PGNReader.Init();
  RefreshOnActivate = true;
  PGNFileName.clear();
}

void TSelectPGN::FormDestroy() { PGNReader.Done(); }

void TSelectPGN::FormActivate() {
  if (!PGNFileName.empty() && RefreshOnActivate) RefreshList();
}

int TSelectPGN::OptionsItemIndex() const { return Options->checkedId(); }

void TSelectPGN::SetOptionsItemIndex(int index) {
  if (QAbstractButton* b = Options->button(index)) b->setChecked(true);
}

void TSelectPGN::ClearButtonClick() {
  for (QLineEdit* e : {EditSite, EditEvent, EditWhite, EditBlack, EditResult}) e->clear();
}

void TSelectPGN::FirstLineButtonClick() {
  if (listbox->ItemIndex() > 0) listbox->SetItemIndex(0);
}

void TSelectPGN::SearchButtonClick() {
  const std::string wanted = plat::upperCase(fromQt(EditSearch->text()));
  if (!wanted.empty()) {
    for (int i = listbox->ItemIndex() + 1; i < listbox->Count(); ++i) {
      if (plat::upperCase(listbox->Line(i)).find(wanted) != std::string::npos) {
        listbox->SetItemIndex(i);
        return;
      }
    }
  }
  plat::dialogs().messageDlg("No more matches", plat::MsgType::Error, plat::mbOK);
}

void TSelectPGN::NewPGNFileButtonClick() {
  plat::FileDialogRequest req;
  req.filter = "*.pgn|*.pgn";
  req.fileName = "*.pgn";
  std::string chosen;
  if (!plat::dialogs().openFile(req, chosen)) return;
  PGNFileName = chosen;
  RefreshList();
}

void TSelectPGN::RefreshList() {
  // A file that exists but cannot be opened (no permission, a folder) is taken as missing.
  if (!PGNReader.Open(PGNFileName)) {
    plat::dialogs().messageDlg("Error opening file " + plat::pathText(PGNFileName), plat::MsgType::Error, plat::mbOK);
    return;
  }
  const Filters f{fromQt(EditSite->text()), fromQt(EditEvent->text()), fromQt(EditWhite->text()),
                  fromQt(EditBlack->text()), fromQt(EditResult->text())};
  listbox->ClearItems();
  long count = 0;
  listbox->setUpdatesEnabled(false);
  // The caption counts the games read so far; it is set for the first game and then a few
  // times a second, so that a large file is not slowed down by its captions.
  using Clock = std::chrono::steady_clock;
  Clock::time_point nextCaption{};
  char line[ListLineRoom];
  const bool everyGame = f.none();
  DecimalCount number;
  while (PGNReader.ReadGameTags()) {  // the list shows tags only
    ++count;
    number.next();
    if ((count & 255) == 1) {
      const Clock::time_point now = Clock::now();
      if (now >= nextCaption) {
        setWindowTitle(QString::number(count) + " games");
        nextCaption = now + std::chrono::milliseconds(200);
      }
    }
    if (everyGame ||
        (contains(PGNReader.Site.view(), f.site) && contains(PGNReader.Event.view(), f.event) &&
         contains(PGNReader.White.view(), f.white) && contains(PGNReader.Black.view(), f.black) &&
         contains(PGNReader.Result.view(), f.result))) {
      listbox->AddItem(std::string_view(line, writeListLine(PGNReader, line)), number.text());
    }
  }
  listbox->setUpdatesEnabled(true);
  setWindowTitle(QString::number(count) + " games");
  if (count == 0) plat::dialogs().messageDlg("Cannot find any PGN record!", plat::MsgType::Error, plat::mbOK);
  PGNReader.Close();
  setWindowTitle(plat::pathToQt(PGNFileName) + "  " + QString::number(listbox->Count()) + " of " +
                 QString::number(count) + " games");
}

void TSelectPGN::OkButtonClick() {
  const int selected = listbox->ItemIndex();
  if (selected < 0) {
    closeWith(plat::mrOk);
    return;
  }
  BusyCursor busy;
  PGNReader.Open(PGNFileName);
  const std::string number = listbox->Attached(selected);
  const std::int32_t n = number.empty() ? 0 : static_cast<std::int32_t>(std::stol(number));
  // The game found under the number must be the one listed: a file changed since it was read
  // holds another game there, and that one is not taken over in its place.
  char found[ListLineRoom];
  if (n < 1 || !PGNReader.SeekGame(n) ||
      std::string_view(found, writeListLine(PGNReader, found)) != listbox->Line(selected)) {
    PGNReader.Close();
    busy.release();
    plat::dialogs().messageDlg("Game not loaded", plat::MsgType::Information, plat::mbOK);
    return;
  }
  const TBuildResult built = PGNReader.BuildGameRecord();
  busy.release();
  if (built.Result == TBuildResult::Outcome::ConversionError)
    plat::dialogs().messageDlg(built.Message, plat::MsgType::Error, plat::mbOK);
  else if (built.Result == TBuildResult::Outcome::TooManyPlies)
    plat::dialogs().messageDlg(built.Message, plat::MsgType::Warning, plat::mbOK);

  TForm2* main = windows().Form2;
  TGameRecord& game = CurrentGame();
  const TGameRecord& record = PGNReader.GameRecord;
  switch (OptionsItemIndex()) {
    case ImportMovesOnly:
      // The open game keeps its tags, addresses, options, dates and times, also those typed
      // since they were last copied into it.
      if (main) main->GetData();
      game.Moves = record.Moves;
      game.LastPly = record.LastPly;
      game.CurrentPly = 0;
      game.WhiteAtBottom = 1;
      break;
    case ImportWholeGame:
      game = record;  // orientation 0; the game keeps its file name
      break;
    default:
      if (main) {
        // The open game is replaced in memory, as by New game: its changes are offered for
        // saving first, and a game whose save failed stays open, as does the picker.
        if (!main->offerToSaveBeforeReplacing()) {
          PGNReader.Close();
          return;
        }
        main->CurrentGameName = "default.vld";
      }
      game = record;
      game.WhiteAtBottom = 1;
      break;
  }
  if (main) {
    main->Setdata();
    game.FEN = InitialFEN;
    main->Actualizatablero();
    main->FwdButtonClick();
  } else {
    game.FEN = InitialFEN;
  }
  PGNReader.Close();
  closeWith(plat::mrOk);
}

}  // namespace game
