// The chess position the game desk works on: one piece code per square, packed four bits to a
// square, and a flag word with the castling rights, the side to move and the square of a pawn
// that has just made a two-square step. It reads and writes the first four fields of FEN.
//
// Squares are 10 * rank + file with rank and file 0..7 (a1 = 0, h1 = 7, a8 = 70, h8 = 77); every
// other byte value is off the board. Pieces: 0 empty, 1..6 the white pawn, knight, bishop, rook,
// queen and king, 7..12 the black pieces in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace game {

namespace piece {
inline constexpr std::uint8_t Empty = 0;
inline constexpr std::uint8_t WPawn = 1, WKnight = 2, WBishop = 3, WRook = 4, WQueen = 5, WKing = 6;
inline constexpr std::uint8_t BPawn = 7, BKnight = 8, BBishop = 9, BRook = 10, BQueen = 11, BKing = 12;
inline bool isWhite(std::uint8_t p) { return p >= 1 && p <= 6; }
inline bool isBlack(std::uint8_t p) { return p >= 7 && p <= 12; }
}  // namespace piece

class TChessPosition {
 public:
  // The standard starting position: all four castling rights, White to move, no two-step square.
  TChessPosition();

  static bool OffBoard(std::uint8_t square);

  // The piece on the square; 0 for a square off the board.
  std::uint8_t GetPiece(std::uint8_t square) const;
  // Stores the code in the square's cell; a square off the board is ignored. A cell holds
  // 0..12 only: any other code is stored as an empty square.
  void SetPiece(std::uint8_t piece, std::uint8_t square);

  void SetCastleWK(bool on) { setFlag(0x01, on); }
  void SetCastleWQ(bool on) { setFlag(0x02, on); }
  void SetCastleBK(bool on) { setFlag(0x04, on); }
  void SetCastleBQ(bool on) { setFlag(0x08, on); }
  void SetWhiteToMove(bool on) { setFlag(0x10, on); }
  // Puts the value into the high byte of the flag word unchanged (0 for none).
  void SetEnPassant(std::uint8_t square);

  bool CastleWK() const { return flags_ & 0x01; }
  bool CastleWQ() const { return flags_ & 0x02; }
  bool CastleBK() const { return flags_ & 0x04; }
  bool CastleBQ() const { return flags_ & 0x08; }
  bool WhiteToMove() const { return flags_ & 0x10; }
  // The square of the pawn that has just made a two-square step: 30..47, else 0.
  std::uint8_t EnPassantSquare() const;

  // Placement, side to move, castling rights and the en-passant target, ending in a blank.
  std::string GetFEN() const;
  // Reads a FEN text (any bytes). True when it was read without fault; the position changes
  // only then. Fields after the fourth (move counters) are ignored.
  bool SetFEN(std::string_view fen);

  // The packed layout: cell 8 * rank + file lies in word cell / 4, cell 4n in the highest four
  // bits. Exposed for tests and for code that copies positions byte for byte.
  const std::array<std::uint16_t, 16>& Words() const { return board_; }
  std::uint16_t Flags() const { return flags_; }

  friend bool operator==(const TChessPosition&, const TChessPosition&) = default;

 private:
  void setFlag(std::uint16_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

  std::array<std::uint16_t, 16> board_{};
  std::uint16_t flags_ = 0;
};

// Square helpers.
inline int rankOf(std::uint8_t square) { return square / 10; }
inline int fileOf(std::uint8_t square) { return square % 10; }
inline std::uint8_t squareAt(int rank, int file) { return static_cast<std::uint8_t>(10 * rank + file); }

namespace detail {
// The cell (8 * rank + file) of each byte value taken as a square, 64 for one off the board.
inline constexpr std::array<std::uint8_t, 256> SquareCells = [] {
  std::array<std::uint8_t, 256> cells{};
  for (int square = 0; square < 256; ++square)
    cells[static_cast<std::size_t>(square)] =
        square <= 77 && square % 10 <= 7 ? static_cast<std::uint8_t>(8 * (square / 10) + square % 10) : 64;
  return cells;
}();
}  // namespace detail

// Read and written for every move of every game imported, so kept inline.
inline bool TChessPosition::OffBoard(std::uint8_t square) { return detail::SquareCells[square] == 64; }

inline std::uint8_t TChessPosition::GetPiece(std::uint8_t square) const {
  const int c = detail::SquareCells[square];
  if (c == 64) return piece::Empty;
  const int shift = 4 * (3 - c % 4);
  return static_cast<std::uint8_t>((board_[static_cast<std::size_t>(c / 4)] >> shift) & 0x0F);
}

inline void TChessPosition::SetPiece(std::uint8_t code, std::uint8_t square) {
  const int c = detail::SquareCells[square];
  if (c == 64) return;
  if (code > 12) code = piece::Empty;
  const int shift = 4 * (3 - c % 4);
  std::uint16_t& word = board_[static_cast<std::size_t>(c / 4)];
  word = static_cast<std::uint16_t>((word & ~(0x0F << shift)) | (code << shift));
}

}  // namespace game
