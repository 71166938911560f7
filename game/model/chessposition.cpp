#include "chessposition.h"

namespace game {
namespace {

constexpr std::string_view PieceLetters = " PNBRQKpnbrqk";  // index = piece code

// Everything up to and including the first blank removed; a text without a blank stays.
std::string_view cutField(std::string_view s) {
  const std::size_t blank = s.find(' ');
  return blank == std::string_view::npos ? s : s.substr(blank + 1);
}

// Reads the placement field as one stream of squares from a8 to h1. False for a character
// without meaning, a digit that runs too far, or anything but exactly 64 squares.
bool readPlacement(std::string_view field, TChessPosition& pos) {
  int rank = 7, file = 0;
  auto put = [&](std::uint8_t code) {
    if (file <= 7) pos.SetPiece(code, squareAt(rank, file));
    ++file;
    if (file > 7 && rank > 0) {
      --rank;
      file = 0;
    }
  };
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '/') {
      // A "/" stands for nothing: the character after it is read in its place. A second "/"
      // or a "/" at the end of the field has no meaning.
      if (i + 1 >= field.size() || field[i + 1] == '/') return false;
      c = field[++i];
    }
    if (c >= '1' && c <= '8') {
      const int n = c - '0';
      if (n + file > 9) return false;
      for (int k = 0; k < n; ++k) put(piece::Empty);
    } else {
      const std::size_t code = PieceLetters.find(c);
      if (code == std::string_view::npos || code == 0) return false;
      put(static_cast<std::uint8_t>(code));
    }
    if (rank == 0 && file > 8) return false;  // more than 64 squares
  }
  return rank == 0 && file == 8;
}

}  // namespace

TChessPosition::TChessPosition() {
  static constexpr std::uint8_t backRank[8] = {4, 2, 3, 5, 6, 3, 2, 4};
  for (int f = 0; f < 8; ++f) {
    SetPiece(backRank[f], squareAt(0, f));
    SetPiece(piece::WPawn, squareAt(1, f));
    SetPiece(piece::BPawn, squareAt(6, f));
    SetPiece(static_cast<std::uint8_t>(backRank[f] + 6), squareAt(7, f));
  }
  flags_ = 0x1F;
}

void TChessPosition::SetEnPassant(std::uint8_t square) {
  flags_ = static_cast<std::uint16_t>((flags_ & 0x00FF) | (square << 8));
}

std::uint8_t TChessPosition::EnPassantSquare() const {
  const std::uint8_t s = static_cast<std::uint8_t>(flags_ >> 8);
  return (s >= 30 && s <= 47) ? s : 0;
}

std::string TChessPosition::GetFEN() const {
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int run = 0;
    for (int file = 0; file < 8; ++file) {
      const std::uint8_t p = GetPiece(squareAt(rank, file));
      if (p == piece::Empty) {
        ++run;
        continue;
      }
      if (run) fen += static_cast<char>('0' + run);
      run = 0;
      fen += PieceLetters[p];
    }
    if (run) fen += static_cast<char>('0' + run);
    if (rank > 0) fen += '/';
  }
  fen += WhiteToMove() ? " w " : " b ";
  if (CastleWK()) fen += 'K';
  if (CastleWQ()) fen += 'Q';
  if (CastleBK()) fen += 'k';
  if (CastleBQ()) fen += 'q';
  if (!(flags_ & 0x0F)) fen += '-';
  if (const std::uint8_t s = EnPassantSquare(); s != 0 && fileOf(s) <= 7) {
    fen += ' ';
    fen += "abcdefgh"[fileOf(s)];
    fen += static_cast<char>('0' + rankOf(s) + 1 + (WhiteToMove() ? 1 : -1));
    fen += ' ';
  } else {
    fen += " - ";
  }
  return fen;
}

bool TChessPosition::SetFEN(std::string_view fen) {
  TChessPosition next = *this;
  const std::size_t blank = fen.find(' ');
  const std::string_view placement = blank == std::string_view::npos ? std::string_view() : fen.substr(0, blank);
  if (!readPlacement(placement, next)) return false;

  std::string_view rest = cutField(fen);
  if (rest.empty()) return false;
  if (rest[0] == 'w') next.SetWhiteToMove(true);
  else if (rest[0] == 'b') next.SetWhiteToMove(false);
  else return false;

  rest = cutField(rest);
  if (rest.empty()) return false;
  // A right is set when its letter stands anywhere in the rest of the text.
  next.SetCastleWK(rest.find('K') != std::string_view::npos);
  next.SetCastleWQ(rest.find('Q') != std::string_view::npos);
  next.SetCastleBK(rest.find('k') != std::string_view::npos);
  next.SetCastleBQ(rest.find('q') != std::string_view::npos);

  rest = cutField(rest);
  if (rest.empty()) return false;
  int square = 0;
  if (rest[0] != '-') {
    const std::size_t f = std::string_view("abcdefgh").find(rest[0]);
    const std::size_t r = rest.size() > 1 ? std::string_view("12345678").find(rest[1]) : std::string_view::npos;
    const int file = f == std::string_view::npos ? 0 : static_cast<int>(f) + 1;
    const int rank = r == std::string_view::npos ? 0 : static_cast<int>(r) + 1;
    // The target square names the square passed over; the flag word keeps the pawn's square.
    square = 10 * (rank - 1) + (file - 1) + (next.WhiteToMove() ? -10 : 10);
    if (!((square >= 30 && square <= 37) || (square >= 40 && square <= 47))) square = 0;
  }
  next.SetEnPassant(static_cast<std::uint8_t>(square));
  *this = next;
  return true;
}

}  // namespace game
