// The rules of piece movement on the board: whether a move may be played, playing a stored move
// and taking it back (with its rook move, en-passant capture and promotion), whether the side to
// move is in check, and whether a move's notation needs its from-file or from-rank.
//
// These are the rules of movement, not full chess legality. Enforced: the side to move (by the
// parity of the shown ply), each piece's geometry, blocked paths, no capture of one's own pieces,
// no capture of a king by a player's move, pawn steps, the double step from the home rank, pawn
// captures, en passant with a pawn of the other side beside the capturing pawn, and castling when
// the rook stands in its corner and the squares between are empty. Not enforced: moving into or
// staying in check, castling rights, castling out of, through or into check, the rule that the
// pawn taken en passant has just made its double step, and the end of the game.
//
// The main window keeps one TMoveRules beside the board's position and forwards its operations
// of the same names here.
#pragma once

#include <cstdint>
#include <functional>

#include "chessposition.h"
#include "gamerecord.h"

namespace game {

// Called after a square of the position changed, so that the board can show it.
using SquareChanged = std::function<void(std::uint8_t square)>;

// True when White is to move after `currentPly` plies (an even count).
inline bool WhiteTurn(int currentPly) { return currentPly % 2 == 0; }

class TMoveRules {
 public:
  struct TEnPassantReport {
    bool Flag = false;
    std::uint8_t Square = 0;  // the pawn to be taken
  };

  // The piece being played or taken back; after DoMove the piece now on the target square.
  std::uint8_t PieceMoved = 0;
  // The piece that stood on the target square when move entry began (move entry fills it).
  std::uint8_t PieceCaptured = 0;
  // Set by ValidMove when it accepts an en-passant capture; cleared at every call.
  TEnPassantReport EnPassantReport;

  // True when the move may be played. `PlayerMove` false is an attack test, which drops the
  // turn test and the ban on capturing a king. Reads only the from and to squares.
  bool ValidMove(const TChessPosition& pos, int currentPly, const TMoveRec& move, bool PlayerMove);

  // True when the king of the side to move is attacked; false when that side has no king.
  bool EnJaque(const TChessPosition& pos, int currentPly);

  // For a move already played on the board: 0 no hint needed, 1 write the from-file, 2 write
  // the from-rank, 3 write both. The position is the same afterwards.
  int Coincidencia(TChessPosition& pos, const TMoveRec& move);

  // Plays the move: its promotion, the rook of a castling and, when the record's en-passant
  // flag is set, the taken pawn. EnPassantReport is not read: move entry copies it into the
  // record's flag before it plays the move. The flag word of the position is not touched.
  void DoMove(TChessPosition& pos, const TMoveRec& move, const SquareChanged& changed = {});

  // Takes the move back; `currentPly` still counts the ply being taken back.
  void ReverseMove(TChessPosition& pos, int currentPly, const TMoveRec& move, const SquareChanged& changed = {});
};

// The main window's small helpers over the board's position.
inline std::uint8_t PiezaEn(const TChessPosition& pos, std::uint8_t square) { return pos.GetPiece(square); }

}  // namespace game
