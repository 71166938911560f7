// The main program's side of the move-conversion library: the reset before each game, the
// conversion of one SAN token into one TMoveRec on the reader's own position, the texts of the
// library's error numbers, and the trace lines written to "debug.log" when the program runs
// with "PGNDEBUG".
//
// The library (libvldpgn16) is bound when the program is loaded; a missing library stops the
// program before it starts. It keeps one position of its own, which the reset puts back to the
// start; the reader's position here follows it move by move.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chessposition.h"
#include "errors.h"
#include "gamerecord.h"

namespace game {

// Raised when the library refuses a token; the message is the text of its error number.
class PGNtoVLDexception : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

// The ply being converted, 1 for White's first move; odd means White moves. Set by the reader
// before each game and advanced after each stored move.
extern std::int16_t PGNPly;

// The move number of PGNPly: PGNPly div 2 + PGNPly mod 2.
int PGNMoveNumber();

// Puts the library's position back to the start (two empty texts) and answers its 32-bit
// answer. Writes the reset trace line when DebugEnabled (a write error raises plat::FileError).
std::uint32_t ResetPGNConverter();

// Converts one SAN token on `position` (the position before the move) and plays the move on
// it: the rook of a castling, the pawn taken en passant and the promoted piece included.
// Raises PGNtoVLDexception when the library refuses the token; the position is then unchanged.
// A mate mark "#" sets the check flag as "+" does; a promotion takes the piece the library
// played, whether or not the token holds "=".
TMoveRec PGNMoveToMoveRec(TChessPosition& position, std::string_view token);
// The same without raising, for a token that is followed in memory by a zero byte, as the
// library reads its text (the token is handed over where it stands, without a copy): false when
// the library refuses the token, `error` then holds its error number (the position unchanged,
// `rec` empty).
bool TryZeroEndedPGNMoveToMoveRec(TChessPosition& position, std::string_view token, TMoveRec& rec, int& error);

// The text of the library's current error number ("No error" .. "Invalid piece type"; empty for
// a number outside 0..5).
std::string PGNConverterErrorText();
std::string PGNErrorText(int errorNumber);

// The trace lines, as they are written to the log.
std::string ResetTraceLine(std::uint32_t answer);
std::string MoveTraceLine(int moveNumber, std::string_view token, std::uint32_t answer, int errorNumber);

}  // namespace game
