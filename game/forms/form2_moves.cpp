// Move entry on the board, the navigation through the stored plies, and the main window's
// forwarding of the move rules to the board's position.
#include <QFrame>
#include <QToolButton>

#include "application.h"
#include "dialogs.h"
#include "form2.h"
#include "settings.h"
#include "smalldialogs.h"
#include "windows.h"

namespace game {

void TForm2::buildBoard() {
  // The board takes its colours from the settings at every drawing.
  TChessDiagram::SquareColors = [] {
    return std::pair<std::uint32_t, std::uint32_t>{settings().DarkSquaresColor, settings().LightSquaresColor};
  };
  ChessDiagram2D1 = new TChessDiagram2D(Panel1);
  ChessDiagram2D1->setObjectName("ChessDiagram2D1");
  ChessDiagram2D1->setGeometry(8, 8, 305, 305);
  ChessDiagram2D1->SetWhiteIsAtBottom(true);
  ChessDiagram2D1->OnMouseDown = [this](TChessDiagram*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    ChessDiagram2D1MouseDown();
  };
  ChessDiagram2D1->OnMouseUp = [this](TChessDiagram*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    plat::guarded([this] { ChessDiagram2D1MouseUp(); });
  };

  // The navigation buttons under the players' label.
  struct Nav { QToolButton*& button; const char* name; const char* caption; const char* hint; void (TForm2::*handler)(); };
  // Each row refers to the form's own pointer, so the loop below stores the new button in the
  // right member.
  Nav nav[] = {
      {SpeedButton2, "SpeedButton2", "|<", "First move", &TForm2::RewButtonClick},
      {SpeedButton3, "SpeedButton3", "<", "Previous move", &TForm2::BackButtonClick},
      {SpeedButton9, "SpeedButton9", ">", "Next move", &TForm2::NextButtonClick},
      {EndButton, "EndButton", ">|", "Last move", &TForm2::FwdButtonClick},
  };
  // Centres the row under the board. Four steps of 44 take 176 of the 305 pixels, half of the
  // remaining 129 is 64, and so the buttons start at 72, 116, 160 and 204.
  int x = 8 + (305 - 4 * 44) / 2;
  for (Nav& n : nav) {
    n.button = new QToolButton(Panel1);
    n.button->setObjectName(n.name);
    n.button->setText(n.caption);
    n.button->setToolTip(n.hint);
    n.button->setStatusTip(n.hint);
    n.button->setGeometry(x, 362, 40, 26);
    x += 44;
    // The handler is copied into the lambda because the table is local and gone by the time a
    // button is clicked.
    connect(n.button, &QToolButton::clicked, this, [this, h = n.handler] { plat::guarded([this, h] { (this->*h)(); }); });
  }
}

std::uint8_t TForm2::PiezaEn(std::uint8_t square) const { return ChessDiagram2D1->Position().GetPiece(square); }

void TForm2::PonPieza(std::uint8_t piece, std::uint8_t square, bool redraw) {
  ChessDiagram2D1->Position().SetPiece(piece, square);
  if (redraw) ChessDiagram2D1->RedrawSquare(square);
}

bool TForm2::ValidMove(const TMoveRec& move, bool PlayerMove) {
  return Rules.ValidMove(ChessDiagram2D1->Position(), CurrentGame().CurrentPly, move, PlayerMove);
}

bool TForm2::EnJaque() { return Rules.EnJaque(ChessDiagram2D1->Position(), CurrentGame().CurrentPly); }

int TForm2::Coincidencia(const TMoveRec& move) { return Rules.Coincidencia(ChessDiagram2D1->Position(), move); }

void TForm2::DoMove(const TMoveRec& move) {
  Rules.DoMove(ChessDiagram2D1->Position(), move, [this](std::uint8_t sq) { ChessDiagram2D1->RedrawSquare(sq); });
}

void TForm2::ReverseMove(const TMoveRec& move) {
  Rules.ReverseMove(ChessDiagram2D1->Position(), CurrentGame().CurrentPly, move,
                    [this](std::uint8_t sq) { ChessDiagram2D1->RedrawSquare(sq); });
}

void TForm2::UpdateAsciiBoard() {
  game::UpdateAsciiBoard(AsciiBoard, ChessDiagram2D1->Position(), CurrentGame().Language);
}

// CurrentPly counts the half-moves played so far, so White is to move at 0, 2, 4 and so on.
bool TForm2::WhiteTurn() const { return CurrentGame().CurrentPly % 2 == 0; }

// Gives the number of the move last played, not of the one to come: plies 3 and 4 both give 2, and
// the starting position gives 0.
int TForm2::CurrentMove() const {
  const int p = CurrentGame().CurrentPly;
  return WhiteTurn() ? p / 2 : p / 2 + 1;
}

// Rounds up like CurrentMove: 5 stored plies make 3 moves, the last without Black's reply.
int TForm2::LastMove() const {
  const int p = CurrentGame().LastPly;
  return p / 2 + (p % 2);
}

// Turns a finished drag into a stored ply: the rules test it, the board plays it, and the record
// then gets the move with all its details. A refused move leaves the position alone, so redrawing
// the square it came from is enough to put the piece back.
void TForm2::ChessDiagram2D1MouseUp() {
  // A failure to copy the form must never leave the board with the dragged piece missing.
  try {
    GetData();
  } catch (...) {
    ChessDiagram2D1->RedrawSquare(ChessDiagram2D1->DragMove().FromSquare);
    throw;
  }
  TMoveRec move;
  ChessDiagram2D1->GetMove(move);
  const std::uint8_t from = move.FromSquare;
  TGameRecord& g = CurrentGame();
  // The drag supplies only the two squares. These fields start at zero and are filled in below as
  // each value becomes known.
  move.EnPassant = 0;
  move.Check = 0;
  move.CapturedPiece = 0;
  move.Promotion = 0;
  move.Disambiguation = 0;
  // Both pieces must be read before the move is played, because afterwards the two squares no
  // longer hold them.
  Rules.PieceMoved = PiezaEn(move.FromSquare);
  Rules.PieceCaptured = PiezaEn(move.ToSquare);
  const std::uint8_t moved = Rules.PieceMoved;

  if (!ValidMove(move, true)) {
    ChessDiagram2D1->RedrawSquare(from);
    return;
  }
  // Kept straight after the ValidMove call that found it, before Rules is used again.
  const bool enPassant = Rules.EnPassantReport.Flag;
  // Tested after the rules, so the message appears only for a move that was otherwise allowed. It
  // also keeps the ply index used below within MaxPlies.
  if (g.CurrentPly >= MaxPlies) {
    plat::dialogs().messageDlg("Too many moves!", plat::MsgType::Error, plat::mbOK);
    ChessDiagram2D1->RedrawSquare(from);
    return;
  }

  // The tens digit of a square is its rank, counted from 0: square 74 gives 7 and square 4 gives
  // 0. One test serves both colours, since a pawn can only reach the end it moves towards.
  const int toRank = move.ToSquare / 10;
  if ((moved == piece::WPawn || moved == piece::BPawn) && (toRank == 7 || toRank == 0)) {
    // Shows the pawn on its last square while the dialog is open.
    PonPieza(moved, move.ToSquare, true);
    TPromotionDialog& dlg = *windows().PromotionDialog;
    plat::dialogs().showModal(dlg);  // closing it by its frame counts as OK
    // The order must match the index that selected() returns. A black piece's code is the white
    // one plus 6.
    static const std::uint8_t white[] = {piece::WQueen, piece::WRook, piece::WBishop, piece::WKnight};
    move.Promotion = static_cast<std::uint8_t>(white[dlg.selected()] + (moved == piece::BPawn ? 6 : 0));
  }

  // The record carries the en-passant capture that the rules found, so that playing it (now
  // and in every later replay) takes the right pawn.
  move.EnPassant = enPassant ? 1 : 0;
  DoMove(move);
  // Read after DoMove, so the stored FEN is the position with this move played.
  g.FEN = ChessDiagram2D1->Position().GetFEN();
  g.CurrentPly = static_cast<std::uint16_t>(g.CurrentPly + 1);
  // A move made after stepping back becomes the last one; the plies that followed it before are
  // cut off.
  g.LastPly = g.CurrentPly;
  move.MovedPiece = moved;
  move.CapturedPiece = Rules.PieceCaptured;
  // Results 1 and 2 each set a flag of their own, and 3 sets both: 0x01 | 0x10 = 0x11.
  switch (Coincidencia(move)) {
    case 1: move.Disambiguation = 0x01; break;
    case 2: move.Disambiguation = 0x10; break;
    case 3: move.Disambiguation = 0x11; break;
    default: break;
  }
  // CurrentPly has already gone up, so the test is made with the other side to move.
  move.Check = EnJaque() ? 1 : 0;
  // Plies are stored from 1; CurrentPly 0 means the starting position and has no entry.
  g.ply(g.CurrentPly) = move;
  GetData();
  Setdata();
  Modified = true;
}

void TForm2::RewButtonClick() {
  TGameRecord& g = CurrentGame();
  if (g.CurrentPly == 0) return;
  Modified = true;
  g.CurrentPly = 0;
  // The board is set up again from the starting FEN instead of undoing the plies one by one, so
  // the FEN must be in place before Actualizatablero reads it.
  g.FEN = InitialFEN;
  SetPlayerLabel();
  Actualizatablero();
}

void TForm2::BackButtonClick() {
  TGameRecord& g = CurrentGame();
  if (g.CurrentPly == 0) return;
  Modified = true;
  // The ply is undone before the counter goes down, because ply 5 is the one that led to
  // CurrentPly 5. NextButtonClick mirrors this: it counts up to 5 first and then plays ply 5.
  ReverseMove(g.ply(g.CurrentPly));
  g.CurrentPly = static_cast<std::uint16_t>(g.CurrentPly - 1);
  SetPlayerLabel();
}

void TForm2::NextButtonClick() {
  TGameRecord& g = CurrentGame();
  if (g.CurrentPly == g.LastPly || g.CurrentPly >= MaxPlies) return;
  Modified = true;
  g.CurrentPly = static_cast<std::uint16_t>(g.CurrentPly + 1);
  DoMove(g.ply(g.CurrentPly));
  SetPlayerLabel();
}

// The loop's condition must match the early return in NextButtonClick. If that returned while the
// loop still went on, CurrentPly would stop changing and the loop would never end.
void TForm2::FwdButtonClick() {
  TGameRecord& g = CurrentGame();
  while (g.CurrentPly != g.LastPly && g.CurrentPly < MaxPlies) NextButtonClick();
}

// Rebuilds the board from the record's FEN and orientation, so callers put both into the record
// first. Stepping one ply does without it, since DoMove and ReverseMove redraw the squares they
// touch.
void TForm2::Actualizatablero() {
  const TGameRecord& g = CurrentGame();
  ChessDiagram2D1->SetWhiteIsAtBottom(g.WhiteAtBottom != 0);
  ChessDiagram2D1->Position().SetFEN(g.FEN.view());
  ChessDiagram2D1->Redraw();
  ChangeCoordenates();
}

void TForm2::ReverseBoard() {
  // The orientation is part of the game record, so turning the board counts as a change to the
  // game.
  Modified = true;
  TGameRecord& g = CurrentGame();
  g.WhiteAtBottom = g.WhiteAtBottom == 0 ? 1 : 0;
  ChessDiagram2D1->SetWhiteIsAtBottom(g.WhiteAtBottom != 0);
  ChangeCoordenates();
}

}  // namespace game
