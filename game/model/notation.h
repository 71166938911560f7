// Move notation in the five languages of the game desk and the text diagram of the position.
// Languages: 0 English, 1 Spanish, 2 German, 3 Italian, 4 French; 5 writes English; any other
// value writes no piece letters at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "chessposition.h"
#include "gamerecord.h"

namespace game {

// One stored ply as short algebraic notation with the piece letters of the language ("Nf3",
// "exd5", "e8=Q", "O-O", "exd6 {e.p.}"). The promotion suffix is always in English letters.
// Total over any byte values: unknown pieces and squares give no letter.
std::string MoveToText(const TMoveRec& move, int language);

// The text diagram: row r is rank r (row 0 = rank 1), column f is file f; upper case for White,
// lower case for Black, a blank for an empty square. It does not depend on the board's
// orientation.
using TAsciiBoard = std::array<std::array<char, 8>, 8>;

// Overwrites all 64 characters from the position.
void UpdateAsciiBoard(TAsciiBoard& board, const TChessPosition& pos, int language);

}  // namespace game
