/*
 * Turns a stored move into text and a position into a board of letters, both in the language
 * passed in. Piece codes of either colour are first reduced to a kind from 1 to 6, which selects a
 * letter from a table. Colour shows only on the letter board, as lower case for Black, and the
 * text diagram relies on that. A language without a table gives an empty one, and the size tests
 * then leave the piece letters out.
 */
#include "notation.h"

#include <string_view>

namespace game {
namespace {

// Piece letters of the move text, indexed by kind 2..6 (knight .. king); the pawn has none.
std::string_view moveLetters(int language) {
  switch (language) {
    case 0: case 5: return "  NBRQK";
    case 1: case 3: return "  CATDR";
    case 2: return "  SLTDK";
    case 4: return "  CFTDR";
    default: return "";
  }
}

// Letters of the text diagram, pawn first, upper case.
std::string_view diagramLetters(int language) {
  switch (language) {
    case 0: case 5: return "PNBRQK";
    case 1: case 3: return "PCATDR";
    case 2: return "BSLTDK";
    case 4: return "PCFTDR";
    default: return "";
  }
}

// 1..6 for a piece code of either colour, 0 otherwise.
int kindOf(std::uint8_t code) {
  if (code >= 1 && code <= 6) return code;
  if (code >= 7 && code <= 12) return code - 6;
  return 0;
}

// A square off the board (a damaged record) writes nothing.
void appendFile(std::string& s, std::uint8_t square) {
  if (!TChessPosition::OffBoard(square)) s += static_cast<char>('a' + fileOf(square));
}

void appendRank(std::string& s, std::uint8_t square) {
  if (!TChessPosition::OffBoard(square)) s += static_cast<char>('1' + rankOf(square));
}

}  // namespace

std::string MoveToText(const TMoveRec& m, int language) {
  const int kind = kindOf(m.MovedPiece);
  if (kind == 6) {
    const int from = m.FromSquare, to = m.ToSquare;
    if ((from == 4 && to == 6) || (from == 74 && to == 76)) return "O-O";
    if ((from == 4 && to == 2) || (from == 74 && to == 72)) return "O-O-O";
  }
  const bool pawn = kind == 1;
  // An en-passant capture stores no captured piece, so its flag is tested as well: a pawn from 44
  // to 53 gives "exd6 {e.p.}".
  const bool captures = m.CapturedPiece != 0 || m.EnPassant != 0;
  const std::string_view letters = moveLetters(language);

  std::string s;
  if ((pawn || m.Promotion != 0) && captures) {
    appendFile(s, m.FromSquare);
  } else if (kind >= 2 && static_cast<std::size_t>(kind) < letters.size()) {
    s += letters[static_cast<std::size_t>(kind)];
  }
  // A capturing pawn has already written its from-file, so the hints would repeat it.
  if (!pawn) {
    if (m.Disambiguation & 0x01) appendFile(s, m.FromSquare);
    if (m.Disambiguation & 0x10) appendRank(s, m.FromSquare);
  }
  if (captures) s += 'x';
  appendFile(s, m.ToSquare);
  appendRank(s, m.ToSquare);
  if (m.Promotion != 0) {
    const int promoted = kindOf(m.Promotion);
    if (promoted >= 2) {
      s += '=';
      // The promotion letter is English in every language. Code 11, the black queen, is kind 5 and
      // gives "=Q".
      s += std::string_view("  NBRQK")[static_cast<std::size_t>(promoted)];
    }
  }
  if (m.Check) s += '+';
  // Braces enclose a comment in PGN, so the remark is not part of the move itself.
  if (m.EnPassant) s += " {e.p.}";
  return s;
}

void UpdateAsciiBoard(TAsciiBoard& board, const TChessPosition& pos, int language) {
  const std::string_view letters = diagramLetters(language);
  for (int rank = 0; rank < 8; ++rank)
    for (int file = 0; file < 8; ++file) {
      const std::uint8_t code = pos.GetPiece(squareAt(rank, file));
      const int kind = kindOf(code);
      char c = ' ';
      // This table has no leading blanks, so kind 6 is at index 5 and the test is <=, where
      // MoveToText needs <. A black knight, code 8, is kind 2 and becomes 'n' in English.
      if (kind && static_cast<std::size_t>(kind) <= letters.size()) {
        c = letters[static_cast<std::size_t>(kind - 1)];
        if (code >= 7) c = static_cast<char>(c - 'A' + 'a');
      }
      board[static_cast<std::size_t>(rank)][static_cast<std::size_t>(file)] = c;
    }
}

}  // namespace game
