#include "pgnconvert.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "debuglog.h"
#include "utilities.h"
#include "vldpgn.h"

namespace game {

std::int16_t PGNPly = 0;

int PGNMoveNumber() { return PGNPly / 2 + PGNPly % 2; }

namespace {

std::uint8_t byteOf(std::uint32_t packed, int n) { return static_cast<std::uint8_t>(packed >> (8 * n)); }

// The low 16 bits of the library's error number.
int libraryError() { return static_cast<std::int16_t>(VLDGETSKEVERRNO() & 0xFFFF); }

bool isFileLetter(char c) { return c >= 'a' && c <= 'h'; }

bool isPieceLetter(char c) { return c == 'N' || c == 'B' || c == 'R' || c == 'Q' || c == 'K'; }

// Whether the token holds a check or mate mark. Tokens are a few characters long: a plain loop
// beats a search call per character.
bool marksCheck(std::string_view token) {
  for (const char c : token)
    if (c == '+' || c == '#') return true;
  return false;
}

// The main program's piece for the library's promotion piece (2 queen, 5 rook, 3 bishop,
// 4 knight), White's code; 0 for any other value.
std::uint8_t promotionPiece(std::uint8_t libraryPiece) {
  switch (libraryPiece) {
    case 2: return piece::WQueen;
    case 5: return piece::WRook;
    case 3: return piece::WBishop;
    case 4: return piece::WKnight;
    default: return 0;
  }
}

// The disambiguation bits from the second and third characters of the token: the from-file
// (bit 0) when a file letter is followed by a file letter or "x", else the from-rank (bit 4)
// when a digit 0..8 is followed by one; both when a piece names its whole square of departure
// ("Qh4e1", "Qh4xe1"), so that the move is written again as it was read.
std::uint8_t disambiguation(std::string_view token) {
  if (token.size() < 3) return 0;
  const char second = token[1], third = token[2];
  if (token.size() >= 4 && isFileLetter(second) && third >= '1' && third <= '8' &&
      (isFileLetter(token[3]) || token[3] == 'x') && isPieceLetter(token[0]))
    return 0x11;
  const bool targetFollows = isFileLetter(third) || third == 'x';
  if (!targetFollows) return 0;
  if (isFileLetter(second)) return 0x01;
  if (second >= '0' && second <= '8') return 0x10;
  return 0;
}

// The rook's move of a castling, on the reader's position.
void moveCastlingRook(TChessPosition& pos, std::uint8_t king, std::uint8_t from, std::uint8_t to) {
  auto rook = [&](std::uint8_t code, std::uint8_t corner, std::uint8_t target) {
    pos.SetPiece(code, target);
    pos.SetPiece(piece::Empty, corner);
  };
  if (king == piece::WKing && from == 4 && to == 6) rook(piece::WRook, 7, 5);
  else if (king == piece::WKing && from == 4 && to == 2) rook(piece::WRook, 0, 3);
  else if (king == piece::BKing && from == 74 && to == 76) rook(piece::BRook, 77, 75);
  else if (king == piece::BKing && from == 74 && to == 72) rook(piece::BRook, 70, 73);
}

}  // namespace

std::string PGNErrorText(int errorNumber) {
  switch (errorNumber) {
    case 0: return "No error";
    case 1: return "Error in memory allocation";
    case 2: return "Invalid parameter";
    case 3: return "Invalid color";
    case 4: return "Invalid field";
    case 5: return "Invalid piece type";
    default: return {};
  }
}

std::string PGNConverterErrorText() { return PGNErrorText(libraryError()); }

std::string ResetTraceLine(std::uint32_t answer) {
  std::string line = "VLDpgn2move(\"\",\"\") = (";
  for (int n = 3; n >= 0; --n) {
    line += std::to_string(byteOf(answer, n));
    line += n ? "," : ")";
  }
  return line;
}

std::string MoveTraceLine(int moveNumber, std::string_view token, std::uint32_t answer, int errorNumber) {
  std::string call = "VLDpgn2move(\"\",\"";
  call += token;
  call += "\")";
  char bytes[32];
  std::snprintf(bytes, sizeof bytes, "%3d,%3d,%3d,%3d", byteOf(answer, 3), byteOf(answer, 2), byteOf(answer, 1),
                byteOf(answer, 0));
  return PadLeft(std::to_string(moveNumber), 3, '0') + "  " + PadRight(call, 25, ' ') + " = (" + bytes +
         ") VLDGetSKEVerrno=" + std::to_string(errorNumber);
}

std::uint32_t ResetPGNConverter() {
  const std::uint32_t answer = VLDPGN2MOVE("", "");
  if (DebugEnabled) DebugLog().writeLine(ResetTraceLine(answer));
  return answer;
}

TMoveRec PGNMoveToMoveRec(TChessPosition& pos, std::string_view token) {
  TMoveRec rec;
  int error = 0;
  const std::string text(token);  // ended by its zero byte
  if (!TryZeroEndedPGNMoveToMoveRec(pos, text, rec, error)) throw PGNtoVLDexception(PGNErrorText(error));
  return rec;
}

bool TryZeroEndedPGNMoveToMoveRec(TChessPosition& pos, std::string_view token, TMoveRec& rec, int& error) {
  rec = TMoveRec{};
  const std::uint32_t packed = VLDPGN2MOVE("", token.data());
  error = libraryError();
  if (DebugEnabled) DebugLog().writeLine(MoveTraceLine(PGNMoveNumber(), token, packed, error));
  // 0 is the library's failure and all bits set a position set without a move: neither is a
  // move, whatever the error number says.
  if (error != 0 || packed == 0 || packed == SKEV_POSITION_SET) return false;

  // The fields are worked out in locals and then stored one by one: a record put together on
  // the stack and copied whole would be read back wider than it was written.
  const std::uint8_t flags = byteOf(packed, 2);
  const bool white = PGNPly % 2 != 0;
  const std::uint8_t from = byteOf(packed, 0), to = byteOf(packed, 1);
  const std::uint8_t moved = pos.GetPiece(from), captured = pos.GetPiece(to);
  moveCastlingRook(pos, moved, from, to);
  std::uint8_t promotion = 0;
  if (flags & SKEV_MOVE_PROMOTION) {
    const std::uint8_t promoted = promotionPiece(byteOf(packed, 3));
    if (promoted) promotion = white ? promoted : static_cast<std::uint8_t>(promoted + 6);
  }
  const bool enPassant = flags & SKEV_MOVE_EP;
  if (enPassant) pos.SetPiece(piece::Empty, static_cast<std::uint8_t>(white ? to - 10 : to + 10));
  pos.SetPiece(piece::Empty, from);
  pos.SetPiece(promotion ? promotion : moved, to);
  rec.FromSquare = from;
  rec.ToSquare = to;
  rec.Promotion = promotion;
  rec.MovedPiece = moved;
  rec.CapturedPiece = captured;
  rec.Disambiguation = disambiguation(token);
  rec.EnPassant = enPassant ? 1 : 0;
  rec.Check = marksCheck(token) ? 1 : 0;
  return true;
}

}  // namespace game
