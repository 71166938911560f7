/*
 * Builds the main window and ties it to the one game in memory. Setdata copies that game into the
 * controls and GetData copies the controls back, so a save or an exit first collects what was
 * typed. Start-up runs through FormCreate, which finds the folders, reads the settings and then
 * loads the last game or makes the default one. Closing the window, by whatever route, ends in
 * ExitProgram, which offers to save before it writes the settings and stops the application.
 * Handlers that can fail are mostly run through plat::guarded, and the Modified flag has to be
 * cleared after the controls are filled, because filling them raises the same change signals as
 * typing.
 */
#include "form2.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <climits>

#include "application.h"
#include "dialogs.h"
#include "icon.h"
#include "errors.h"
#include "files.h"
#include "gamefile.h"
#include "notation.h"
#include "utilities.h"
#include "profile.h"
#include "program.h"
#include "qtext.h"
#include "settings.h"
#include "smalldialogs.h"
#include "windows.h"

namespace game {

using plat::named;

using plat::fromQt;
using plat::toQt;

// The record is created on the first call and shared by every caller through the reference, so
// assigning to CurrentGame() replaces the game for the whole program. The controls do not follow
// by themselves: Setdata has to run afterwards.
TGameRecord& CurrentGame() {
  static TGameRecord g;
  return g;
}

namespace {

// The parent widget owns the label and deletes it, so callers that only need the caption on screen
// can ignore the returned pointer.
QLabel* label(QWidget* parent, const char* text, int x, int y, int w = 90, int h = 20) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setGeometry(x, y, w, h);
  return l;
}

// The file letters under the board: the caption spaces the letters with blanks for the
// original font; here each letter is drawn under the middle of its 38-pixel square, whatever
// the font, and the caption itself stays as it is.
class CoordinateLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // Blanks are skipped and n counts only the letters drawn, so the spacing inside the caption has
  // no effect. The letter d, with three letters before it, gets n = 3 and is centred in the strip
  // from x = 114 that is 38 pixels wide. A reversed caption needs no other handling.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    int n = 0;
    for (const QChar c : text()) {
      if (c.isSpace()) continue;
      p.drawText(QRect(38 * n, 0, 38, height()), Qt::AlignCenter, QString(c));
      ++n;
    }
  }
};

}  // namespace

// Only the widgets are made here. No folder, setting or game is touched until FormCreate runs, so
// the controls hold no game data after construction.
TForm2::TForm2(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Form2");
  buildControls();
  buildMenus();
  setWindowTitle(QString("Veldan ") + VersionText);
  setWindowIcon(plat::programIcon());
}

TForm2::~TForm2() = default;

void TForm2::buildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  // Everything below is placed by fixed coordinates and no layout is used, so the central area has
  // a fixed size. A control that is moved or widened has to be checked by hand against its
  // neighbours.
  central->setFixedSize(730, 464);

  // The tool bar's speed buttons.
  auto* toolbar = new QFrame(central);
  toolbar->setGeometry(0, 0, 730, 32);
  SpeedButton11 = named(new QToolButton(toolbar), "SpeedButton11");
  SpeedButton11->setText("E&xit Veldan");
  SpeedButton11->setGeometry(630, 2, 96, 28);
  connect(SpeedButton11, &QToolButton::clicked, this, [this] { plat::guarded([this] { Exit1Click(); }); });
  // The button pointer is taken by reference so that the helper fills the member itself. The click
  // handler copies the member function pointer, because the helper's own parameters are gone by
  // the time the button is clicked.
  auto speed = [&](QToolButton*& b, const char* name, const char* caption, const char* hint, int x, int w,
                   void (TForm2::*handler)()) {
    b = named(new QToolButton(toolbar), name, hint);
    b->setText(QString::fromUtf8(caption));
    b->setGeometry(x, 2, w, 28);
    connect(b, &QToolButton::clicked, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  };
  speed(SpeedButton1, "SpeedButton1", "&Load Game", "Load a game from disk", 4, 90, &TForm2::FindGame1Click);
  speed(SpeedButton4, "SpeedButton4", "&Save Game", "Save the game", 98, 90, &TForm2::SaveButtonClick);
  speed(SpeedButton5, "SpeedButton5", "&Reload Game", "Discard last changes", 192, 96, &TForm2::SpeedButton3Click);
  speed(SendRetrieveButton, "SendRetrieveButton", "&Send/Retrieve", "Connect with your mail servers", 292, 104,
        &TForm2::SendMailButtonClick);
  speed(SpeedButton6, "SpeedButton6", "Mail &Boxes", "Open the mail viewer dialog", 400, 90, &TForm2::Reviewqueuedmail1Click);
  speed(SpeedButton7, "SpeedButton7", "Message &Editor", "Open the mail editor", 494, 110, &TForm2::MailEditorButtonClick);

  Notebook = named(new QTabWidget(central), "Notebook");
  Notebook->setGeometry(4, 36, 370, 330);
  // The pages are made without a parent; addTab hands them to the notebook, which then owns them.
  auto* pageMain = new QWidget;
  auto* pageDate = new QWidget;
  auto* pageOptions = new QWidget;
  Notebook->addTab(pageMain, "&Main");
  Notebook->addTab(pageDate, "&Date/Time");
  Notebook->addTab(pageOptions, "&Options");

  // Works for any control and signal, whatever the signal carries: the inner function takes no
  // arguments, so Qt drops them. It has to be called after the control has got its first contents
  // if building the window is not to count as a change.
  auto changes = [this](auto* control, auto signal) {
    connect(control, signal, this, [this] { EditEventChange(); });
  };

  // Main page: the tags and the addresses.
  int y = 8;
  // Makes one captioned row and moves y to the next one. Because y has already advanced by 28 when
  // the call returns, a button meant for the same row is placed at y - 28: the Date row sits at
  // 92, y is then 120, and its button goes back to 92.
  auto edit = [&](const char* name, const char* caption, const char* hint, int width = 200) {
    label(pageMain, caption, 8, y);
    auto* e = named(new QLineEdit(pageMain), name, hint);
    e->setGeometry(100, y, width, 22);
    y += 28;
    return e;
  };
  EditEvent = edit("EditEvent", "Event", "The club or organization that organize the tournament");
  EditSite = edit("EditSite", "Site", "The match or tournament in which you are playing");
  EditRound = edit("EditRound", "Round", "The round of the match, usually 1", 40);
  EditDate = edit("EditDate", "Date", "The date of begin\\completion of the game (depends on club)", 170);
  Button3 = named(new QPushButton("?", pageMain), "Button3", "Open the calendar dialog");
  Button3->setGeometry(274, y - 28, 26, 22);
  EditWhite = edit("EditWhite", "White", "Double-click to put your name", 170);
  Button2 = named(new QPushButton("?", pageMain), "Button2", "Open the address book");
  Button2->setGeometry(274, y - 28, 26, 22);
  EditWhiteAddress = edit("EditWhiteAddress", "W. Address", "White email address");
  EditBlack = edit("EditBlack", "Black", "Double-click to put your name", 170);
  Button1 = named(new QPushButton("?", pageMain), "Button1", "Open the address book");
  Button1->setGeometry(274, y - 28, 26, 22);
  connect(Button2, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button2Click(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button1Click(); }); });
  EditBlackAddress = edit("EditBlackAddress", "B. Address", "Black email address");
  label(pageMain, "Result", 8, y);
  EditResult = named(new QComboBox(pageMain), "EditResult", "The game result. '*' means unfinished");
  // The order matters: Setdata selects these entries by the fixed indexes 0 to 3. GetData stores
  // the text of the entry, so the wording goes into the game as it stands.
  EditResult->addItems({"*", "1-0", "0-1", "1/2-1/2"});
  EditResult->setGeometry(100, y, 90, 22);
  ButtonNotes = named(new QToolButton(pageMain), "ButtonNotes", "Open the comments editor");
  ButtonNotes->setText("&Notes");
  ButtonNotes->setGeometry(220, y, 80, 24);
  connect(ButtonNotes, &QToolButton::clicked, this, [this] { plat::guarded([this] { ButtonNotesClick(); }); });
  // Every field that changes the game marks it changed, White's name and the result included.
  for (QLineEdit* e : {EditEvent, EditSite, EditRound, EditDate, EditWhite, EditWhiteAddress, EditBlack, EditBlackAddress})
    changes(e, &QLineEdit::textChanged);
  // Connected after addItems, since adding the first entry to an empty box already moves the
  // current index from -1 to 0 and raises this signal.
  changes(EditResult, &QComboBox::currentIndexChanged);
  // A line edit has no double-click signal, so eventFilter watches these four fields and fills in
  // the player's own name and address.
  for (QLineEdit* e : {EditWhite, EditWhiteAddress, EditBlack, EditBlackAddress}) e->installEventFilter(this);
  connect(Button3, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button3Click(); }); });

  // Date/Time page: the date register and the time register.
  auto* dates = new QGroupBox("Date Register", pageDate);
  dates->setGeometry(8, 8, 340, 130);
  EditSendDate = named(new QCheckBox("Send Date Register", dates), "EditSendDate", "Send date information");
  EditSendDate->setGeometry(10, 20, 200, 22);
  changes(EditSendDate, &QCheckBox::toggled);
  // The label and button members are held by reference, so the loop below assigns the form's own
  // pointers while it builds each row.
  struct DateRow { const char* caption; QLabel*& label; const char* name; const char* hint; QPushButton*& button; const char* buttonName; };
  DateRow rows[] = {
      {"Sent:", LabelSent, "LabelSent", "The date of the last opponent message", Button5, "Button5"},
      {"Received:", LabelReceived, "LabelReceived", "The date you received the last message", Button4, "Button4"},
      {"Replied:", LabelReplied, "LabelReplied", "The date you sent your last message", Button6, "Button6"},
  };
  int dy = 46;
  for (DateRow& r : rows) {
    label(dates, r.caption, 10, dy, 80);
    r.label = named(new QLabel(dates), r.name, r.hint);
    r.label->setGeometry(100, dy, 120, 20);
    // A plain label has no click signal; eventFilter picks up the mouse release on it.
    r.label->installEventFilter(this);
    r.button = named(new QPushButton("?", dates), r.buttonName, "Display calendar");
    r.button->setGeometry(230, dy, 26, 22);
    dy += 26;
  }
  auto* times = new QGroupBox("Time Register", pageDate);
  times->setGeometry(8, 146, 340, 100);
  label(times, "Last", 90, 18, 80);
  label(times, "Total", 180, 18, 80);
  auto spin = [&](const char* name, const char* hint, int x, int yy) {
    auto* s = named(new QSpinBox(times), name, hint);
    // Without this call the box would keep Qt's default range of 0 to 99, and Setdata would have
    // its larger or negative times cut to that range.
    s->setRange(INT_MIN, INT_MAX);  // the field has no limits of its own
    s->setGeometry(x, yy, 80, 22);
    changes(s, &QSpinBox::valueChanged);
    return s;
  };
  label(times, "White", 10, 40, 70);
  EditWhiteTime = spin("EditWhiteTime", "Time spent by White in last move", 90, 40);
  EditWhiteTotalTime = spin("EditWhiteTotalTime", "White total time", 180, 40);
  Button7 = named(new QPushButton("+", times), "Button7");
  Button7->setGeometry(270, 40, 26, 22);
  label(times, "Black", 10, 68, 70);
  EditBlackTime = spin("EditBlackTime", "Time spent by Black in last move", 90, 68);
  EditBlackTotalTime = spin("EditBlackTotalTime", nullptr, 180, 68);
  Button8 = named(new QPushButton("+", times), "Button8");
  Button8->setGeometry(270, 68, 26, 22);
  connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button5Click(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button4Click(); }); });
  connect(Button6, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button6Click(); }); });

  // Options page.
  auto* language = named(new QGroupBox("Language", pageOptions), "EditLanguageBox", "Select the language for the move list");
  language->setGeometry(8, 8, 160, 160);
  EditLanguage = new QButtonGroup(this);
  EditLanguage->setObjectName("EditLanguage");
  const char* languages[] = {"English", "Spanish", "German", "Italian", "French"};
  for (int i = 0; i < 5; ++i) {
    auto* r = new QRadioButton(languages[i], language);
    r->setGeometry(10, 22 + 26 * i, 120, 22);
    // The id given here is the language number stored in the game: GetData reads it back with
    // checkedId and Setdata finds the button by it. Reordering the names would change the meaning
    // of games already saved.
    EditLanguage->addButton(r, i);
  }
  // Choosing another language toggles two buttons, the old one off and the new one on. Reacting
  // only to the one switched on reports a single change.
  connect(EditLanguage, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) EditEventChange();
  });
  auto check = [&](const char* name, const char* caption, const char* hint, int yy) {
    auto* c = named(new QCheckBox(caption, pageOptions), name, hint);
    c->setGeometry(180, yy, 170, 22);
    return c;
  };
  EditSendVLDfile = check("EditSendVLDfile", "Send game attached", "If check, the game file will be attached to the messages", 20);
  EditPGNFormat = check("EditPGNFormat", "Send PGN", "Check if the game must be sent in PGN format", 48);
  EditSendDiagram = check("EditSendDiagram", "Send Diagram", "Check if you want to sent a board diagram  ", 76);
  EditSendSignature = check("EditSendSignature", "Send Signature", "Signature file will be added to your messages", 104);
  for (QCheckBox* c : {EditPGNFormat, EditSendDiagram, EditSendSignature, EditSendVLDfile}) changes(c, &QCheckBox::toggled);

  // The status line under the notebook and the hint line at the bottom.
  PlayerLabel = named(new QLabel(central), "PlayerLabel");
  PlayerLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PlayerLabel->setGeometry(4, 370, 370, 24);
  HintPanel = named(new QLabel(central), "HintPanel");
  HintPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  HintPanel->setGeometry(4, 434, 722, 24);

  // The board with its coordinates and the players' label.
  Panel1 = named(new QFrame(central), "Panel1");
  Panel1->setGeometry(380, 36, 346, 394);
  buildBoard();
  letras = named(new CoordinateLabel(Panel1), "letras");
  letras->setGeometry(8, 314, 305, 16);
  const char* rankNames[] = {"uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho"};
  for (int i = 0; i < 8; ++i) {
    ranks[i] = named(new QLabel(Panel1), rankNames[i]);
    // Index 0 is the bottom row of the board and 7 the top one: ranks[0] lands at 8 + 266 + 11 =
    // 285 and ranks[7] at 19. ChangeCoordenates relies on this when it numbers the rows for either
    // side.
    ranks[i]->setGeometry(0, 8 + 38 * (7 - i) + 11, 8, 16);
  }
  LabelPlayers = named(new controls::TLabel3D(Panel1), "LabelPlayers");
  LabelPlayers->SetTextStyle(controls::T3dStyle::tsShadowed);
  LabelPlayers->SetShadowOffset(2);
  LabelPlayers->SetColorShadow(QColor(0x80, 0x80, 0x80));
  LabelPlayers->SetColorHighlight(LabelPlayers->palette().color(QPalette::Light));
  QFont playersFont = LabelPlayers->font();
  playersFont.setPixelSize(13);
  playersFont.setBold(true);
  LabelPlayers->setFont(playersFont);
  LabelPlayers->setGeometry(8, 334, 305, 17);
  LabelPlayers->setAlignment(Qt::AlignCenter);
}

// The hint becomes the action's status tip and may be null, in which case none is set. The menu
// owns the action; the returned pointer is for callers that keep it in a member to reach the
// command later.
QAction* TForm2::addCommand(QMenu* menu, const char* name, const char* caption, const char* hint,
                            void (TForm2::*handler)()) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  if (hint) a->setStatusTip(QString::fromUtf8(hint));
  connect(a, &QAction::triggered, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  return a;
}

void TForm2::buildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  addCommand(file, "NewGame1", "&New Game", "Create a new game file", &TForm2::NewGame1Click);
  addCommand(file, "FindGame1", "&Open Game...", nullptr, &TForm2::FindGame1Click);
  addCommand(file, "SaveFile1", "&Save Game", nullptr, &TForm2::SaveButtonClick);
  addCommand(file, "Savefileas1", "Save Game &as...", nullptr, &TForm2::Savefileas1Click);
  addCommand(file, "DeleteGame1", "&Delete Game", "Erase current game", &TForm2::DeleteGame1Click);
  file->addSeparator();
  addCommand(file, "Config1", "Config...", "Open the configuration window", &TForm2::Config1Click);
  file->addSeparator();
  Exit1 = addCommand(file, "Exit1", "Exit", nullptr, &TForm2::Exit1Click);
  // Menus appear on the bar in the order they are added, so this call stands between File and Mail
  // to give the PGN menu its place.
  buildPGNMenu();
  QMenu* mail = menuBar()->addMenu("&Mail");
  addCommand(mail, "Sendqueuedmail1", "Send / Retrieve &mail...", nullptr, &TForm2::SendMailButtonClick);
  addCommand(mail, "MessageEditor1", "&New Message...", nullptr, &TForm2::MessageEditor1Click);
  Reviewqueuedmail1 = addCommand(mail, "Reviewqueuedmail1", "&Mail boxes...", nullptr, &TForm2::Reviewqueuedmail1Click);
  addCommand(mail, "Mailing1", "Mailing to your opponents", nullptr, &TForm2::Mailing1Click);
  QMenu* utilities = menuBar()->addMenu("&Utilities");
  InvertBoard1 = addCommand(utilities, "InvertBoard1", "Invert Board", nullptr, &TForm2::ReverseBoard);
  addCommand(utilities, "Deletequeuedmail2", "Address book...", nullptr, &TForm2::AddressBook1Click);
  addCommand(utilities, "Editsignature1", "Edit signature", "Edit signature file", &TForm2::Editsignature1Click);
  Reindexmessagebase1 = addCommand(utilities, "Reindexmessagebase1", "Reindex message base",
                                   "Click if you are having problems with mail viewer", &TForm2::Reindexmessagebase1Click);
  QMenu* oqma = utilities->addMenu("OQMA");
  oqma->menuAction()->setObjectName("OQMA1");
  addCommand(oqma, "SendRecordForm1", "Send Game Report", nullptr, &TForm2::SendRecordForm1Click);
  QMenu* uvrb = utilities->addMenu("UVRB");
  uvrb->menuAction()->setObjectName("UVRB");
  addCommand(uvrb, "SendReport1", "Send Game Report", nullptr, &TForm2::SendReport1Click);
  QMenu* help = menuBar()->addMenu("&Help");
  addCommand(help, "DOCfile1", "Index", "View the documentation of the program", &TForm2::DOCfile1Click);
  addCommand(help, "About1", "About...", "Show the credits window", &TForm2::About1Click);
}

// Runs the start-up steps and, if one of them throws, puts the form into a usable state before
// passing the exception on. The caller therefore still has to handle it, but can go on with the
// window afterwards.
void TForm2::FormCreate() {
  try {
    createSteps();
  } catch (...) {
    // A start that stops at a failed step (a full disk, a folder that cannot be made) still
    // leaves a game to work on: the default game, in memory, under its own name. The
    // application shows what failed.
    CurrentGame() = defaultGame();
    // The name is set before Setdata, which shows it in the window title. Modified is cleared
    // last, because filling the controls raises their change signals.
    CurrentGameName = "default.vld";
    Setdata();
    Actualizatablero();
    Modified = false;
    throw;
  }
}

// The order of the steps is fixed by what each one needs: the folders come from the program's own
// path, the settings file must exist before it is read, and converting old games uses the player's
// name and address from those settings. Any exception leaves through FormCreate, which falls back
// to the default game.
void TForm2::createSteps() {
  Directories& d = dirs();
  Settings& s = settings();
  const std::filesystem::path exe = programStart().exePath;
  d.setProgramDir(exe.parent_path());
  // The settings file sits beside the executable and shares its name, so a program started as
  // prog.exe uses prog.ini.
  IniFileName = std::filesystem::path(exe).replace_extension(".ini");
  plat::setCurrentDir(d.ProgramDir);
  plat::app().ShowHint = true;
  plat::app().OnHint = [this] { DisplayHint(); };
  plat::app().installHintTracking();
  // Replacements of the program's files that a kill or a power loss cut short leave their
  // temporary files behind; only one copy of the program runs, so none is in use now.
  for (const std::filesystem::path& dir : {d.ProgramDir, d.GamesDir, d.MailboxDir, d.AttachDir})
    plat::removeStaleReplacements(dir);

  for (const std::filesystem::path& dir : {d.MailboxDir, d.AttachDir}) {
    // Entering the folder doubles as the test that it is there; only when that fails is it
    // created. Success moves the working directory as a side effect, which the games folder step
    // further down settles again.
    if (!plat::setCurrentDir(dir)) {
      std::error_code ec;
      std::filesystem::create_directory(dir, ec);
      if (ec) throw plat::FileError::fromErrno(ec.value(), dir.string());
    }
  }

  FirstRun = false;
  std::string probe;
  // One byte is enough, since only whether the file can be read matters. When it cannot, the
  // template is written first so that readSettings just below has a file to read, and FirstRun
  // records that this happened.
  if (!plat::readFilePrefix(IniFileName, 1, probe)) {
    writeSettingsTemplate(IniFileName);
    FirstRun = true;
  }

  readSettings(IniFileName, d.ProgramDir / "veldan.pwd", s);

  // A games folder that cannot be entered is taken as a sign of the older arrangement, with the
  // games lying beside the program, and starts the conversion.
  if (plat::setCurrentDir(d.GamesDir)) {
    // the games directory stays the working directory
  } else {
    convertOlderGames();
  }

  // Comes after readSettings, because the visibility of the coordinates is one of the settings.
  SetCoordenates();
  RepaintBoard();

  if (!s.LastGame.empty()) {
    // Only the file name part of the stored value is used and it is looked up in the games folder,
    // so a path kept in the settings does not lead elsewhere.
    LoadFromFile((d.GamesDir / fileNamePart(s.LastGame)).string(), CurrentGame());
  } else {
    writeDefaultGame();
    s.LastGame = "default.vld";
  }
  // LoadFromFile has put the full path into CurrentGameName. The stored name replaces it before
  // Setdata builds the title from it.
  CurrentGameName = s.LastGame;
  Setdata();
  Actualizatablero();
  Modified = false;
}

// The game is put in memory before the write is tried, so it is there whether or not the file is.
// Only file errors are absorbed; any other exception goes on to FormCreate.
void TForm2::writeDefaultGame() {
  CurrentGame() = defaultGame();
  try {
    WriteGameFile(dirs().GamesDir / "default.vld", CurrentGame());
  } catch (const plat::FileError&) {
    // a first start that cannot write its default game goes on with the game in memory
  }
}

// Makes the games folder, copies the old games into it and converts the copies, never the
// originals. The settings must have been read by now. With no old games it just creates the folder
// and shows no message.
void TForm2::convertOlderGames() {
  Directories& d = dirs();
  plat::setCurrentDir(d.ProgramDir);
  std::error_code ec;
  std::filesystem::create_directory(d.GamesDir, ec);
  if (ec) throw plat::FileError::fromErrno(ec.value(), d.GamesDir.string());
  const std::vector<std::string> old = plat::listMatching(d.ProgramDir, "*.vld");
  for (const std::string& name : old) FileCopy(d.ProgramDir / name, d.GamesDir / name);
  if (!old.empty()) {
    // The listing gives bare file names and LoadFromFile passes them on unchanged, so the working
    // directory has to be the games folder while the loop runs.
    plat::setCurrentDir(d.GamesDir);
    for (const std::string& name : plat::listMatching(d.GamesDir, "*.vld")) {
      TGameRecord scratch;
      // A file that cannot be read has already been reported by LoadFromFile; its copy stays
      // unconverted and the loop goes on with the next one.
      if (!LoadFromFile(name, scratch)) continue;
      convertOldLayout(scratch, settings().UserFullName, settings().EmailAddress);
      SaveToFile(name, scratch);
    }
    plat::dialogs().messageDlg("The directory " + d.GamesDir.string() +
                                   " has been created and all your old games have been copied to it." +
                                   "The old files have been left with its old structure in the old directory",
                               plat::MsgType::Information, plat::mbOK);
  }
  // SaveToFile moves the working directory to the games folder, so it is set back here whatever
  // happened above.
  plat::setCurrentDir(d.ProgramDir);
}

// Reads into a scratch record and hands it over only when the whole read succeeded, so a bad file
// leaves both the caller's game and CurrentGameName as they were. On success the controls are
// still showing the old game until the caller runs Setdata.
bool TForm2::LoadFromFile(const std::string& fileName, TGameRecord& game) {
  TGameRecord scratch;
  if (!ReadGameFile(fileName, scratch)) {
    plat::dialogs().messageDlg("Data file not valid : " + fileName, plat::MsgType::Error, plat::mbOK);
    return false;
  }
  game = scratch;
  CurrentGameName = fileName;
  return true;
}

// GetData fills CurrentGame(), whichever record is passed in, so the typed values reach the file
// only when game is that same record. The file always goes to the games folder. On a write error
// the user is told, false is returned and Modified keeps its value, so the changes still count as
// unsaved.
bool TForm2::SaveToFile(const std::string& fileName, TGameRecord& game) {
  GetData();
  game.Signature = TGameRecord::SignatureText;
  plat::setCurrentDir(dirs().GamesDir);
  try {
    WriteGameFile(dirs().GamesDir / fileName, game);
  } catch (const plat::FileError&) {
    plat::dialogs().messageDlg("Error writing to file", plat::MsgType::Error, plat::mbOK);
    return false;
  }
  Modified = false;
  return true;
}

// The counterpart of Setdata: a field added to one of them belongs in the other too, or it is lost
// on the next save or load. The moves and the current ply are not collected here; the position is
// taken from the board as FEN.
void TForm2::GetData() {
  TGameRecord& g = CurrentGame();
  g.Event = fromQt(EditEvent->text());
  g.Site = fromQt(EditSite->text());
  g.Round = fromQt(EditRound->text());
  g.Date = fromQt(EditDate->text());
  g.White = fromQt(EditWhite->text());
  g.Black = fromQt(EditBlack->text());
  // Nothing selected: the box does not list the game's result, which stays; none becomes "*".
  if (EditResult->currentIndex() >= 0) g.Result = fromQt(EditResult->currentText());
  else if (g.Result.empty()) g.Result = "*";
  g.WhiteAddress = fromQt(EditWhiteAddress->text());
  g.BlackAddress = fromQt(EditBlackAddress->text());
  g.FEN = ChessDiagram2D1->Position().GetFEN();
  g.SendPGN = EditPGNFormat->isChecked() ? 1 : 0;
  g.SendGameAttached = EditSendVLDfile->isChecked() ? 1 : 0;
  g.SendDiagram = EditSendDiagram->isChecked() ? 1 : 0;
  g.SendDateRegister = EditSendDate->isChecked() ? 1 : 0;
  g.SendSignature = EditSendSignature->isChecked() ? 1 : 0;
  // checkedId gives -1 when no button is selected; the lower bound turns that into 0, the first
  // language, before the value is narrowed to an unsigned byte, where -1 would become 255.
  g.Language = static_cast<std::uint8_t>(std::max(0, EditLanguage->checkedId()));
  g.SentDate = fromQt(LabelSent->text());
  g.ReceivedDate = fromQt(LabelReceived->text());
  g.RepliedDate = fromQt(LabelReplied->text());
  // Times are 16-bit: a larger number wraps.
  g.WhiteTime = static_cast<std::int16_t>(EditWhiteTime->value());
  g.WhiteTotalTime = static_cast<std::int16_t>(EditWhiteTotalTime->value());
  g.BlackTime = static_cast<std::int16_t>(EditBlackTime->value());
  g.BlackTotalTime = static_cast<std::int16_t>(EditBlackTotalTime->value());
}

// Copies the current game into every control and refreshes the status line and the title. Each
// control whose value really changes raises its change signal, so a caller that has just loaded a
// game clears Modified after this call, not before.
void TForm2::Setdata() {
  const TGameRecord& g = CurrentGame();
  EditEvent->setText(toQt(g.Event.view()));
  EditSite->setText(toQt(g.Site.view()));
  EditRound->setText(toQt(g.Round.view()));
  EditDate->setText(toQt(g.Date.view()));
  EditWhite->setText(toQt(g.White.view()));
  EditBlack->setText(toQt(g.Black.view()));
  EditWhiteAddress->setText(toQt(g.WhiteAddress.view()));
  EditBlackAddress->setText(toQt(g.BlackAddress.view()));
  const std::string result = g.Result.str();
  // A single blank counts as unfinished as well and selects "*", which the next GetData then
  // writes into the game in its place.
  if (result == "*" || result == " ") EditResult->setCurrentIndex(0);
  else if (result == "1-0") EditResult->setCurrentIndex(1);
  else if (result == "0-1") EditResult->setCurrentIndex(2);
  else if (result == "1/2-1/2") EditResult->setCurrentIndex(3);
  else EditResult->setCurrentIndex(-1);  // empty, or not one of the four: no old result stays shown
  if (QAbstractButton* b = EditLanguage->button(boundedLanguage(g))) b->setChecked(true);
  EditPGNFormat->setChecked(g.SendPGN != 0);
  EditSendDiagram->setChecked(g.SendDiagram != 0);
  EditSendDate->setChecked(g.SendDateRegister != 0);
  EditSendSignature->setChecked(g.SendSignature != 0);
  EditSendVLDfile->setChecked(g.SendGameAttached == 1);
  SetPlayerLabel();
  // Uses the edits and not the record, so it has to follow the lines that fill EditWhite and
  // EditBlack. A game with no Black player shows an empty label.
  LabelPlayers->setText(g.Black.empty() ? QString() : EditWhite->text() + " - " + EditBlack->text());
  LabelReceived->setText(toQt(g.ReceivedDate.view()));
  LabelSent->setText(toQt(g.SentDate.view()));
  LabelReplied->setText(toQt(g.RepliedDate.view()));
  EditWhiteTime->setValue(g.WhiteTime);
  EditWhiteTotalTime->setValue(g.WhiteTotalTime);
  EditBlackTime->setValue(g.BlackTime);
  EditBlackTotalTime->setValue(g.BlackTotalTime);
  setWindowTitle(QString("Veldan ") + VersionText + "  " + toQt(CurrentGameName));
}

// Shows the last move made and who plays next, with plies counted from 1. An odd ply is White's:
// ply 3 gives 3 / 2 + 1 = 2, shown as "2." and the move. An even one is Black's: ply 4 gives 4 / 2
// = 2, shown as "2..." and the move. Ply 0 means nothing has been played.
void TForm2::SetPlayerLabel() {
  const TGameRecord& g = CurrentGame();
  const int p = g.CurrentPly;
  if (p == 0) {
    PlayerLabel->setText(" White to play");
    return;
  }
  // A ply beyond MaxPlies is not looked up in the record; the label then shows the number without
  // a move.
  const std::string move = p <= MaxPlies ? MoveToText(g.ply(p), g.Language) : std::string();
  if (p % 2 == 1)
    PlayerLabel->setText(QString::number(p / 2 + 1) + "." + toQt(move) + "  Black to play");
  else
    PlayerLabel->setText(QString::number(p / 2) + "..." + toQt(move) + "  White to play");
}

void TForm2::SetCoordenates() {
  const bool on = settings().DisplayCoordinates;
  letras->setVisible(on);
  for (QLabel* l : ranks) l->setVisible(on);
}

// Relabels the edges for the side at the bottom; it does not turn the board itself. With White at
// the bottom ranks[0], the lowest label, reads 1 and ranks[7] reads 8; with Black there they read
// 8 and 1.
void TForm2::ChangeCoordenates() {
  const bool whiteBottom = CurrentGame().WhiteAtBottom != 0;
  letras->setText(whiteBottom ? "a           b           c          d           e           f            g           h"
                              : "h           g           f          e           d           c            b           a");
  for (int i = 0; i < 8; ++i) ranks[i]->setText(QString::number(whiteBottom ? i + 1 : 8 - i));
}

void TForm2::RepaintBoard() { ChessDiagram2D1->Redraw(); }

// Sees the events of the watched fields before they do. Returning false lets the widget handle the
// event as usual, and returning true ends it here.
bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      (watched == LabelSent || watched == LabelReceived || watched == LabelReplied)) {
    EditEventChange();
    return false;
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == EditWhite || watched == EditWhiteAddress) {
      EditWhiteDblClick();
      // The double-click is consumed, so the line edit does not go on to select a word in the text
      // just put in.
      return true;
    }
    if (watched == EditBlack || watched == EditBlackAddress) {
      EditBlackDblClick();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm2::EditWhiteDblClick() {
  EditWhite->setText(toQt(settings().UserFullName));
  EditWhiteAddress->setText(toQt(settings().EmailAddress));
}

void TForm2::EditBlackDblClick() {
  EditBlack->setText(toQt(settings().UserFullName));
  EditBlackAddress->setText(toQt(settings().EmailAddress));
}

namespace {
// The 16-bit sum of two time fields, written back as the field shows it.
// The sum of two time fields as the field shows it (the copy into the game keeps 16 bits).
int addTimes(const QSpinBox* last, const QSpinBox* total) {
  // Added in 64 bits because two int values near their limits would overflow. With 30000 and 5000
  // the field shows 35000, and GetData later stores that as -30536.
  const long long sum = static_cast<long long>(last->value()) + total->value();
  return static_cast<int>(std::clamp<long long>(sum, total->minimum(), total->maximum()));
}
}  // namespace

// The last-move time stays in its field, so pressing the button twice adds it twice.
void TForm2::Button7Click() { EditWhiteTotalTime->setValue(addTimes(EditWhiteTime, EditWhiteTotalTime)); }
void TForm2::Button8Click() { EditBlackTotalTime->setValue(addTimes(EditBlackTime, EditBlackTotalTime)); }

// Returns false and leaves date alone unless the dialog is closed with OK, so callers must check
// the result before using it. The calendar dialog has to exist already. Modified is set directly
// because the register labels, unlike the edits, have no change signal to do it.
bool TForm2::pickDate(QDate& date) {
  TCalendarDialog& cal = *windows().CalendarDialog;
  if (plat::dialogs().showModal(cal) != plat::mrOk) return false;
  date = cal.date();
  Modified = true;
  return true;
}

void TForm2::setRegisterDate(QLabel* label) {
  QDate d;
  if (!pickDate(d)) return;
  // m/d/yy: the third and fourth digit of the year.
  const QString year = QString::number(d.year());
  // The parts are not padded: 5 March 2024 becomes 3/5/24. GetData stores this text as it is.
  label->setText(QString("%1/%2/%3").arg(d.month()).arg(d.day()).arg(year.mid(2, 2)));
}

void TForm2::Button5Click() { setRegisterDate(LabelSent); }
void TForm2::Button4Click() { setRegisterDate(LabelReceived); }
void TForm2::Button6Click() { setRegisterDate(LabelReplied); }

void TForm2::Button3Click() {
  QDate d;
  if (!pickDate(d)) return;
  // This field uses year.month.day, unlike the register labels, and is not padded either: 5 March
  // 2024 becomes 2024.3.5.
  EditDate->setText(QString("%1.%2.%3").arg(d.year()).arg(d.month()).arg(d.day()));
}

void TForm2::DisplayHint() { HintPanel->setText(toQt(plat::app().Hint())); }

// The application has one hint handler and the last assignment wins, so the window takes it back
// each time it becomes active, in case another form has claimed it. The handler holds a pointer to
// this window and must not be called after the window is gone.
void TForm2::FormActivate() { plat::app().OnHint = [this] { DisplayHint(); }; }

void TForm2::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Qt sends this event both when the window gains and when it loses activation; only the gain
  // should claim the hints.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm2::closeEvent(QCloseEvent* e) {
  // Qt must not close the window by itself, since the player may still have to save. ExitProgram
  // decides, and ends the application through Terminate. The guard keeps an exception from passing
  // through Qt's event handling.
  e->ignore();
  plat::guarded([this] { FormClose(); });
}

void TForm2::FormClose() {
  if (!Exiting) ExitProgram();
}

// Each way of leaving the program comes through here. The controls are collected before the
// question so that what is offered for saving includes the latest typing. Exiting is set before
// any dialog appears, which makes a second close request during the question do nothing.
void TForm2::ExitProgram() {
  if (Exiting) return;  // the way out is taken once
  Exiting = true;
  GetData();
  // Starts as Failed so that an exception inside offerToSave, which leaves the variable
  // unassigned, also keeps the program open.
  SaveOutcome saved = SaveOutcome::Failed;
  plat::guarded([&] { saved = offerToSave(); });
  if (saved == SaveOutcome::Failed) {
    // The game the player wanted to keep is not on disk: the program stays, so that it can be
    // saved elsewhere, and the way out can be taken again.
    Exiting = false;
    return;
  }
  // All three in one replacement of the settings file, after the question, so that a game
  // saved under a new name now opens next time.
  Settings& s = settings();
  plat::ProfileFile ini(IniFileName);
  try {
    // Only the file name is stored for the last game, matching the start-up step that looks it up
    // in the games folder.
    ini.writeStrings(ini::Section, {{ini::LastGame, fileNamePart(CurrentGameName)},
                                    {ini::ListOnlyGamesInPlay, plat::ProfileFile::yesNo(s.ListOnlyGamesInPlay)},
                                    {ini::DeleteAfterRetrieving, plat::ProfileFile::yesNo(deleteAfterRetrievingNow())}});
  } catch (const plat::FileError& e) {
    plat::app().ShowException(e);  // the program still ends: the game is saved or was not to be
  }
  plat::app().Terminate();
}

void TForm2::SendMailButtonClick() {
  maildesk::TConnectionDialog* w = windows().ConnectionDialog;
  if (!w) return;
  // Set before the dialog is shown, because showModal does not return until the dialog has been
  // closed.
  w->AutoRun = true;
  plat::dialogs().showModal(*w);
}

}  // namespace game
