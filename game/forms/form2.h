// The main window: one game on a three-page notebook, the board, the status line, the players'
// label and the hint line; the program's menus and tool bar.
#pragma once

#include <QMainWindow>
#include <filesystem>
#include <string>

#include "chessdiagram.h"
#include "ctrl3d.h"
#include "gamerecord.h"
#include "moverules.h"
#include "notation.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QFrame;
class QAction;
class QDate;

namespace game {

// The open game, its file name and whether it changed since it was loaded or saved.
TGameRecord& CurrentGame();

class TForm2 : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr const char* VersionText = "v2.50 16 bits build 04.17";

  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  // The creation handler: directories, settings, the last game. Runs after construction so
  // that a failing step stops it there while the program goes on.
  void FormCreate();

  // The one way out of the program.
  void ExitProgram();
  void Exit1Click() { ExitProgram(); }
  // A close request (system menu, Alt+F4) never closes the window: it takes the way out.
  void FormClose();
  void FormKeyDown(int key);
  void SpeedButton7Click() { Setdata(); }
  void DisplayHint();
  void FormActivate();

  // Game file I/O with the player's boxes.
  bool LoadFromFile(const std::string& fileName, TGameRecord& game);
  // True when the game was written; a failure has been shown ("Error writing to file").
  bool SaveToFile(const std::string& fileName, TGameRecord& game);

  // The form and the game record.
  void GetData();
  void Setdata();
  void SetPlayerLabel();
  void SetCoordenates();
  // Shows the stored position in the stored orientation.
  void Actualizatablero();
  void ChangeCoordenates();
  void EditEventChange() { Modified = true; }
  void EditWhiteDblClick();
  void EditBlackDblClick();
  // The players from the address book: White (Button2), Black (Button1); the book from the
  // Utilities menu, its choice not used; and White's address alone (no control triggers it).
  void Button2Click();
  void Button1Click();
  void AddressBook1Click();
  void SelectOpponentButtonClick();
  void Button3Click();  // the game's date from the calendar
  void Button5Click();  // sent
  void Button4Click();  // received
  void Button6Click();  // replied
  void Button7Click();  // White's total time += last
  void Button8Click();  // Black's total time += last
  // The board paints itself whole again (after the colours or the orientation changed).
  void RepaintBoard();

  // Game file commands and the commands that open other windows.
  void SaveButtonClick();
  void Savefileas1Click();
  void NewGame1Click();
  void FindGame1Click();
  void DeleteGame1Click();
  void SpeedButton3Click();  // reload
  void ButtonNotesClick();
  void Config1Click();
  void About1Click();
  void DOCfile1Click();
  void Mailing1Click();
  // Send and retrieve: the connection window sends the queue and lists the server by itself.
  void SendMailButtonClick();
  // The mail viewer, shown modally.
  void Reviewqueuedmail1Click();
  // Rebuilds the mail index with the main window disabled.
  void Reindexmessagebase1Click();
  // Imports a text (the lines of a message) through the PGN picker, as the clipboard import does.
  void ImportTextThroughPicker(const std::string& text);
  void Editsignature1Click();
  // How a save that the player was asked for, or asked for, ended.
  enum class SaveOutcome {
    Saved,
    NotWanted,  // the game had not changed, or the player answered No
    Cancelled,  // the player cancelled the name question or the overwrite
    Failed,     // the player wanted it saved and it is not (the reason has been shown)
  };
  // Asks whether to save a changed game; Yes saves.
  SaveOutcome offerToSave();
  // The same before the open game is replaced by another: false when the player wanted it
  // saved and the save failed, so that the game stays open with its changes. A cancelled name
  // question goes on, as at exit.
  bool offerToSaveBeforeReplacing();
  // The Save and Save as commands' work, with how it ended.
  SaveOutcome saveGame();
  SaveOutcome saveGameAs();

  // Messages: the move to the opponent, an empty message, the game reports, the event entry.
  std::string OpponentAddress() const;
  std::string OpponentName() const;
  void MailEditorButtonClick();
  void MessageEditor1Click();
  void SendRecordForm1Click();  // OQMA game report
  void SendReport1Click();      // UVRB game report
  void Entryanevent1Click();    // OQMA event entry; no control runs it
  QToolButton* SpeedButton7 = nullptr;  // the message editor

  std::string CurrentGameName;
  bool Modified = false;
  std::filesystem::path IniFileName;
  bool FirstRun = false;
  bool Exiting = false;  // the way out has been taken

  // Controls, by their names.
  QTabWidget* Notebook = nullptr;
  QLineEdit* EditEvent = nullptr;
  QLineEdit* EditSite = nullptr;
  QLineEdit* EditRound = nullptr;
  QLineEdit* EditDate = nullptr;
  QPushButton* Button3 = nullptr;
  QLineEdit* EditWhite = nullptr;
  QLineEdit* EditWhiteAddress = nullptr;
  QPushButton* Button2 = nullptr;
  QLineEdit* EditBlack = nullptr;
  QLineEdit* EditBlackAddress = nullptr;
  QPushButton* Button1 = nullptr;
  QComboBox* EditResult = nullptr;
  QToolButton* ButtonNotes = nullptr;
  QCheckBox* EditSendDate = nullptr;
  QLabel* LabelSent = nullptr;
  QLabel* LabelReceived = nullptr;
  QLabel* LabelReplied = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button6 = nullptr;
  QSpinBox* EditWhiteTime = nullptr;
  QSpinBox* EditWhiteTotalTime = nullptr;
  QSpinBox* EditBlackTime = nullptr;
  QSpinBox* EditBlackTotalTime = nullptr;
  QPushButton* Button7 = nullptr;
  QPushButton* Button8 = nullptr;
  QButtonGroup* EditLanguage = nullptr;
  QCheckBox* EditSendVLDfile = nullptr;
  QCheckBox* EditPGNFormat = nullptr;
  QCheckBox* EditSendDiagram = nullptr;
  QCheckBox* EditSendSignature = nullptr;
  QLabel* PlayerLabel = nullptr;
  QLabel* HintPanel = nullptr;
  controls::TLabel3D* LabelPlayers = nullptr;
  QLabel* letras = nullptr;
  QLabel* ranks[8] = {};  // uno .. ocho, from the bottom up
  QFrame* Panel1 = nullptr;
  TChessDiagram2D* ChessDiagram2D1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;  // first move
  QToolButton* SpeedButton3 = nullptr;  // previous move
  QToolButton* SpeedButton9 = nullptr;  // next move
  QToolButton* EndButton = nullptr;     // last move
  QAction* InvertBoard1 = nullptr;

  // Move entry and navigation.
  void ChessDiagram2D1MouseDown() {}
  void ChessDiagram2D1MouseUp();
  void RewButtonClick();
  void BackButtonClick();
  void NextButtonClick();
  void FwdButtonClick();
  void ReverseBoard();
  bool WhiteTurn() const;
  int CurrentMove() const;
  int LastMove() const;

  // The move rules on the board's position; see TMoveRules.
  std::uint8_t PiezaEn(std::uint8_t square) const;
  void PonPieza(std::uint8_t piece, std::uint8_t square, bool redraw);
  bool ValidMove(const TMoveRec& move, bool PlayerMove);
  bool EnJaque();
  int Coincidencia(const TMoveRec& move);
  void DoMove(const TMoveRec& move);
  void ReverseMove(const TMoveRec& move);
  void UpdateAsciiBoard();

  TMoveRules Rules;      // PieceMoved, PieceCaptured, EnPassantReport
  TAsciiBoard AsciiBoard{};

  // PGN import and export.
  void Import1Click();
  void Pastefromclipboard1Click();
  void Export1Click();
  void Button9Click();  // self-test of the move-conversion library; no control runs it
  void buildPGNMenu();
  QPlainTextEdit* MemoClipboard = nullptr;  // hidden: the clipboard's text on its way to "clipbrd.pgn"

  QAction* Exit1 = nullptr;
  QToolButton* SpeedButton11 = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // load game
  QToolButton* SpeedButton4 = nullptr;  // save game
  QToolButton* SpeedButton5 = nullptr;  // reload game
  QToolButton* SendRetrieveButton = nullptr;
  QToolButton* SpeedButton6 = nullptr;  // mail boxes
  QAction* Reviewqueuedmail1 = nullptr;
  QAction* Reindexmessagebase1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void createSteps();
  void buildMenus();
  void buildBoard();
  QAction* addCommand(QMenu* menu, const char* name, const char* caption, const char* hint, void (TForm2::*handler)());
  void convertOlderGames();
  void emptyGame(const char* result);
  bool pickDate(QDate& date);
  void setRegisterDate(QLabel* label);
  void writeDefaultGame();
  void sendGameReport(bool oqma);
};

}  // namespace game
