/*
 * Tests, plays and takes back moves on a TChessPosition whose squares count 10 per rank and 1 per
 * file, so numbers ending in 8 or 9 lie off the board. ValidMove is the core: EnJaque and
 * Coincidencia call it with PlayerMove false to ask which pieces reach a square. Those calls
 * overwrite EnPassantReport, so the report of an accepted move must be used before either runs.
 * DoMove and ReverseMove do not test the move and mirror each other, so moves are taken back
 * newest first, with the same records.
 */
#include "moverules.h"

#include <cstdlib>

namespace game {
namespace {

using namespace piece;

bool sameColour(std::uint8_t a, std::uint8_t b) {
  return (isWhite(a) && isWhite(b)) || (isBlack(a) && isBlack(b));
}

int sign(int v) { return (v > 0) - (v < 0); }

// Bishop, rook and queen: every square between the two must be empty.
bool pathFree(const TChessPosition& pos, int from, int to, int dr, int df) {
  // From a1 to d4 dr and df are both 3, so the step is 11 and squares 11 and 22 are tested before
  // 33 ends the loop. The two squares must share a line or a diagonal, or s would never meet to;
  // the callers test that first.
  const int step = 10 * sign(dr) + sign(df);
  for (int s = from + step; s != to; s += step)
    if (pos.GetPiece(static_cast<std::uint8_t>(s)) != Empty) return false;
  return true;
}

std::uint8_t sq(int s) { return static_cast<std::uint8_t>(s); }

// Puts a piece on a square and tells the board.
void put(TChessPosition& pos, std::uint8_t code, int square, const SquareChanged& changed) {
  // The position changes before the call, so the callback can read the new piece. An empty
  // std::function throws when called, hence the test of changed.
  pos.SetPiece(code, sq(square));
  if (changed && !TChessPosition::OffBoard(sq(square))) changed(sq(square));
}

}  // namespace

bool TMoveRules::ValidMove(const TChessPosition& pos, int currentPly, const TMoveRec& move, bool PlayerMove) {
  // Cleared ahead of the first return, so a refused move cannot leave the report of an earlier
  // one.
  EnPassantReport = {};
  const int from = move.FromSquare, to = move.ToSquare;
  const std::uint8_t P = pos.GetPiece(move.FromSquare);
  const std::uint8_t C = pos.GetPiece(move.ToSquare);
  if (P == Empty) return false;
  // A square off the board is no destination (the board control only ever gives board squares).
  if (TChessPosition::OffBoard(move.ToSquare)) return false;
  if (PlayerMove) {
    if ((isWhite(P) && C == BKing) || (isBlack(P) && C == WKing)) return false;
    if ((isWhite(P) && !WhiteTurn(currentPly)) || (isBlack(P) && WhiteTurn(currentPly))) return false;
  }
  // This also refuses a move that stays on its square, where both pieces are the same one; the
  // king's one-step test would otherwise accept it.
  if (sameColour(P, C)) return false;

  const int dr = rankOf(move.ToSquare) - rankOf(move.FromSquare);
  const int df = fileOf(move.ToSquare) - fileOf(move.FromSquare);
  const int adr = std::abs(dr), adf = std::abs(df);

  switch (P) {
    case WPawn:
    case BPawn: {
      const bool white = P == WPawn;
      const int d = white ? to - from : from - to;
      const int fromRank = rankOf(move.FromSquare);
      // A diagonal step cannot wrap round the board's edge: from a2 (10) a step of 9 gives 19,
      // which is off the board and was refused above.
      if (d != 9 && d != 10 && d != 11 && d != 20) return false;
      if (d == 20 && fromRank != (white ? 1 : 6)) return false;
      if (d == 10 || d == 20) {
        if (C != Empty) return false;
        const int ahead = white ? from + 10 : from - 10;
        // For a double step this is the square jumped over; for a single step it is the target
        // again.
        if ((white ? fromRank < 7 : fromRank > 0) && pos.GetPiece(sq(ahead)) != Empty) return false;
        return true;
      }
      // A diagonal step.
      if (C == Empty && fromRank == (white ? 4 : 3)) {
        const std::uint8_t enemyPawn = white ? BPawn : WPawn;
        // White: d = 9 goes to the left (the pawn on from - 1), 11 to the right; Black mirrored.
        const int beside = (white ? d == 9 : d == 11) ? from - 1 : from + 1;
        // White from e5 (44) to d6 (53) has d = 9, so the pawn to take stands on 43, d5. With no
        // enemy pawn there, the return below refuses the step, because the target is empty.
        if (pos.GetPiece(sq(beside)) == enemyPawn) {
          EnPassantReport = {true, sq(beside)};
          return true;
        }
      }
      return white ? isBlack(C) : isWhite(C);
    }
    case WKnight:
    case BKnight:
      return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
    case WBishop:
    case BBishop:
      return adf == adr && pathFree(pos, from, to, dr, df);
    case WRook:
    case BRook:
      return (df == 0 || dr == 0) && pathFree(pos, from, to, dr, df);
    case WQueen:
    case BQueen:
      return (adf == adr || df == 0 || dr == 0) && pathFree(pos, from, to, dr, df);
    case WKing:
    case BKing: {
      const int home = P == WKing ? 4 : 74;
      const std::uint8_t rook = P == WKing ? WRook : BRook;
      auto empty = [&](int s) { return pos.GetPiece(sq(s)) == Empty; };
      // Castling comes before the one-step test because the king moves two files. It cannot count
      // as an attack on a king, since the target square must be empty.
      if (from == home && to == home + 2 && pos.GetPiece(sq(home + 3)) == rook && empty(home + 1) && empty(home + 2))
        return true;
      // The square home - 3 is not crossed by the king, but the rook passes over it.
      if (from == home && to == home - 2 && pos.GetPiece(sq(home - 4)) == rook && empty(home - 1) && empty(home - 2) &&
          empty(home - 3))
        return true;
      return adf <= 1 && adr <= 1;
    }
    default:
      return false;
  }
}

bool TMoveRules::EnJaque(const TChessPosition& pos, int currentPly) {
  const std::uint8_t king = WhiteTurn(currentPly) ? WKing : BKing;
  int kingSquare = -1;
  for (int rank = 0; rank < 8; ++rank)
    for (int file = 0; file < 8; ++file)
      if (pos.GetPiece(squareAt(rank, file)) == king) kingSquare = squareAt(rank, file);  // the last one counts
  if (kingSquare < 0) return false;
  TMoveRec probe;
  probe.ToSquare = sq(kingSquare);
  for (int rank = 0; rank < 8; ++rank)
    for (int file = 0; file < 8; ++file) {
      // All 64 squares can be tried without picking attackers: ValidMove refuses an empty from
      // square, and a piece of the king's own colour fails the colour test.
      probe.FromSquare = squareAt(rank, file);
      if (ValidMove(pos, currentPly, probe, false)) return true;
    }
  return false;
}

int TMoveRules::Coincidencia(TChessPosition& pos, const TMoveRec& move) {
  // Every other piece of the kind that reaches the square counts: the file tells the piece when
  // none of them stands on its file, else the rank when none stands on its rank, else only
  // both do (three knights or more of one colour can need that).
  bool others = false, sameFile = false, sameRank = false;
  for (int rank = 0; rank < 8; ++rank)
    for (int file = 0; file < 8; ++file) {
      const std::uint8_t q = squareAt(rank, file);
      if (q == move.ToSquare || pos.GetPiece(q) != move.MovedPiece) continue;
      // Take the move back in the model only; the to square stays empty during the test.
      const std::uint8_t onTo = pos.GetPiece(move.ToSquare);
      // Back on its from square, the piece blocks lines as it did before the move: when a rook
      // goes from b1 to d1, a rook on a1 is not counted, as b1 stood in its way. The to square
      // must be emptied, or ValidMove would refuse it for holding a piece of the same colour.
      pos.SetPiece(Empty, move.ToSquare);
      pos.SetPiece(move.MovedPiece, move.FromSquare);
      TMoveRec probe;
      probe.FromSquare = q;
      probe.ToSquare = move.ToSquare;
      // The ply is only a filler here, because the turn is not tested when PlayerMove is false.
      const bool reaches = ValidMove(pos, 0, probe, false);
      // Restored before the continue below, so that the rest of the scan reads the real position.
      pos.SetPiece(onTo, move.ToSquare);
      pos.SetPiece(Empty, move.FromSquare);
      if (!reaches) continue;
      others = true;
      sameFile = sameFile || fileOf(q) == fileOf(move.FromSquare);
      sameRank = sameRank || rankOf(q) == rankOf(move.FromSquare);
    }
  if (!others) return 0;
  // Knights on b1 and f3, b1 to d2: the files differ, so 1. Rooks on a1 and a5, a1 to a3: same
  // file, different ranks, so 2. These codes are not the bits of Disambiguation, where the rank is
  // bit 4, so they cannot be stored there unchanged.
  if (!sameFile) return 1;
  return sameRank ? 3 : 2;
}

void TMoveRules::DoMove(TChessPosition& pos, const TMoveRec& move, const SquareChanged& changed) {
  const int from = move.FromSquare, to = move.ToSquare;
  // Read from the board, not from the record's MovedPiece, and before the from square is cleared.
  PieceMoved = pos.GetPiece(move.FromSquare);
  put(pos, Empty, from, changed);
  const int toRank = rankOf(move.ToSquare);
  if ((PieceMoved == WPawn || PieceMoved == BPawn) && (toRank == 7 || toRank == 0) && move.Promotion != 0)
    PieceMoved = move.Promotion;
  // The pawn taken en passant is known from the record alone.
  if (move.EnPassant) {
    // The taken pawn stands one rank behind the target as its capturer moves: for White going to
    // 53 it is on 43.
    if (PieceMoved == WPawn) put(pos, Empty, to - 10, changed);
    else if (PieceMoved == BPawn) put(pos, Empty, to + 10, changed);
  }
  // An ordinary king move covers one file at most, so two files from the home square mean
  // castling.
  if (PieceMoved == WKing && from == 4 && to == 6) { put(pos, WRook, 5, changed); put(pos, Empty, 7, changed); }
  if (PieceMoved == WKing && from == 4 && to == 2) { put(pos, WRook, 3, changed); put(pos, Empty, 0, changed); }
  if (PieceMoved == BKing && from == 74 && to == 76) { put(pos, BRook, 75, changed); put(pos, Empty, 77, changed); }
  if (PieceMoved == BKing && from == 74 && to == 72) { put(pos, BRook, 73, changed); put(pos, Empty, 70, changed); }
  // This overwrites a captured piece without keeping it, so ReverseMove depends on the record's
  // CapturedPiece.
  put(pos, PieceMoved, to, changed);
}

void TMoveRules::ReverseMove(TChessPosition& pos, int currentPly, const TMoveRec& move, const SquareChanged& changed) {
  const int from = move.FromSquare, to = move.ToSquare;
  PieceMoved = pos.GetPiece(move.ToSquare);
  // A CapturedPiece of 0 empties the square, which suits both a quiet move and an en-passant
  // capture.
  put(pos, move.CapturedPiece, to, changed);
  put(pos, PieceMoved, from, changed);
  if (move.EnPassant) {
    if (PieceMoved == WPawn) put(pos, BPawn, to - 10, changed);
    else if (PieceMoved == BPawn) put(pos, WPawn, to + 10, changed);
  }
  // The colour comes from the ply: with currentPly 61 White has just moved, WhiteTurn is false and
  // a white pawn returns. This has to follow the put on the from square, which placed the promoted
  // piece there.
  if (move.Promotion != 0) put(pos, WhiteTurn(currentPly) ? BPawn : WPawn, from, changed);
  if (PieceMoved == WKing && from == 4 && to == 6) { put(pos, WRook, 7, changed); put(pos, Empty, 5, changed); }
  if (PieceMoved == WKing && from == 4 && to == 2) { put(pos, WRook, 0, changed); put(pos, Empty, 3, changed); }
  if (PieceMoved == BKing && from == 74 && to == 76) { put(pos, BRook, 77, changed); put(pos, Empty, 75, changed); }
  if (PieceMoved == BKing && from == 74 && to == 72) { put(pos, BRook, 70, changed); put(pos, Empty, 73, changed); }
}

}  // namespace game
