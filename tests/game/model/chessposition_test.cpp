/*
 * Checks how a chess position is read from FEN text, stored and written back. A square is numbered
 * 10 * rank + file from a1 = 0, so e2 is 14 and h8 is 77; pieces are codes 1 to 12, White's six
 * first, packed one to a nibble beside a flag word. A table of texts covers what SetFEN takes and
 * refuses, single tests cover flags, packing and off-board squares, and a run over random bytes
 * requires that an accepted text survives GetFEN and a second SetFEN.
 */
#include "chessposition.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using game::TChessPosition;

constexpr const char* Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

std::string placementOf(const TChessPosition& p) {
  const std::string fen = p.GetFEN();
  return fen.substr(0, fen.find(' '));
}

TEST(ChessPosition, CreateGivesTheStartingPosition) {
  TChessPosition p;
  EXPECT_EQ(p.GetFEN(), std::string(Start) + " ");
  EXPECT_EQ(p.GetPiece(0), 4);
  EXPECT_EQ(p.GetPiece(4), 6);
  EXPECT_EQ(p.GetPiece(14), 1);
  EXPECT_EQ(p.GetPiece(73), 11);
  EXPECT_EQ(p.GetPiece(77), 10);
  EXPECT_EQ(p.GetPiece(34), 0);
  // The five low bits are set: White to move and the four castling rights. The high byte, where
  // the double-step square is kept, is zero.
  EXPECT_EQ(p.Flags(), 0x1F);
}

struct FenCase {
  const char* name;
  std::string fen;
  bool accepted;
  std::string placement;  // expected placement when accepted; empty: the same as in `fen`
};

class SetFenTable : public ::testing::TestWithParam<FenCase> {};

TEST_P(SetFenTable, AcceptsOrRefusesAndLeavesARefusedPositionAlone) {
  const FenCase& c = GetParam();
  TChessPosition p;
  // The position starts from two lone kings with Black to move, not from the starting position, so
  // a refused text that reset the board or wrote a few ranks before failing would show in the
  // comparison.
  ASSERT_TRUE(p.SetFEN("8/8/8/3k4/8/8/4K3/8 b - -"));
  const TChessPosition before = p;
  EXPECT_EQ(p.SetFEN(c.fen), c.accepted) << c.fen;
  if (c.accepted) {
    const std::string expected = c.placement.empty() ? c.fen.substr(0, c.fen.find(' ')) : c.placement;
    EXPECT_EQ(placementOf(p), expected);
  } else {
    EXPECT_EQ(p, before) << "a refused text changed the position";
  }
}

// Pieces and single blanks alternate, so no digit stands for more than one square: 64 characters
// and 7 slashes give 71, the longest placement eight ranks can have.
const std::string Long71 = "r1b1k1n1/1p1p1p1p/p1p1p1p1/1P1P1P1P/P1P1P1P1/1p1p1p1p/P1P1P1P1/R1B1K1N1";

// The square count decides more than the slashes do: "rnbqkbnrp/ppppppp" is 9 + 7 = 16 squares and
// is accepted, to be written back as two ranks of 8. A right total is not enough, though: "08",
// "9/7", the double slash and "pp8/6" also add up to 64 and are refused. The text may end right
// after the side letter, but not after a blank that follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFenTable,
    ::testing::Values(
        FenCase{"start", Start, true, ""},
        FenCase{"onlySide", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", true, ""},
        FenCase{"counters", std::string(Start) + " 0 1", true, ""},
        FenCase{"ranksSpill", "rnbqkbnrp/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", true,
                "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"},
        FenCase{"digitSpills", "p8/7/8/8/8/8/8/8 w - -", true, "p7/8/8/8/8/8/8/8"},
        FenCase{"over64", Long71 + " w - -", true, ""},
        FenCase{"squares63", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq -", false, ""},
        FenCase{"squares65", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq -", false, ""},
        FenCase{"digitTooFar", "pp8/6/8/8/8/8/PPPPPPPP/RNBQKBNR w - -", false, ""},
        FenCase{"zero", "rnbqkbnr/pppppppp/08/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false, ""},
        FenCase{"nine", "rnbqkbnr/pppppppp/9/7/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false, ""},
        FenCase{"letterX", "rnbqkbnr/pppppppp/8/3x4/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false, ""},
        FenCase{"doubleSlash", "rnbqkbnr/pppppppp//8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false, ""},
        FenCase{"trailingSlash", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -", false, ""},
        FenCase{"highByte", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN\xD2 w KQkq -", false, ""},
        FenCase{"nulByte", std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN") + '\0' + " w", false, ""},
        FenCase{"noBlank", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", false, ""},
        FenCase{"emptyPlacement", " w KQkq -", false, ""},
        FenCase{"badSide", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -", false, ""},
        FenCase{"nothingAfterSide", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w ", false, ""},
        FenCase{"nothingAfterCastling", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq ", false, ""},
        FenCase{"empty", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChessPosition, SideCastlingAndEnPassantFields) {
  TChessPosition p;
  ASSERT_TRUE(p.SetFEN("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"));
  EXPECT_TRUE(p.WhiteToMove());
  EXPECT_FALSE(p.CastleWK() || p.CastleWQ() || p.CastleBK() || p.CastleBQ());
  EXPECT_EQ(p.EnPassantSquare(), 0);

  // Castling letters count anywhere behind the side to move; only its first character counts.
  ASSERT_TRUE(p.SetFEN("8/8/8/8/8/8/8/K6k black - - Kq"));
  EXPECT_FALSE(p.WhiteToMove());
  EXPECT_TRUE(p.CastleWK());
  EXPECT_FALSE(p.CastleWQ());
  // The k inside "black" belongs to the side field and must not be taken for a castling letter.
  EXPECT_FALSE(p.CastleBK());
  EXPECT_TRUE(p.CastleBQ());

  // The expected number is the square where the double-stepped pawn stands, not the one it passed:
  // with Black to move e3 gives e4, 34, one rank up; with White to move e6 gives e5, 44, one rank
  // down. The same step from "w e3" or "b e6" lands on rank 2 or 7, which reads as 0.
  struct { const char* tail; std::uint8_t square; } eps[] = {
      {"b KQkq e3", 34}, {"w KQkq e6", 44}, {"w KQkq e3", 0}, {"b KQkq e6", 0},
      {"w - a5", 30},    {"b - h3", 37},    {"b - h4", 47},    {"w - -", 0},     {"w - e", 0},
      {"w - z6", 0},     {"b - e9", 0},
  };
  for (const auto& e : eps) {
    // The same object serves all rows, so a row expecting 0 also shows that the square of an
    // earlier row was cleared.
    ASSERT_TRUE(p.SetFEN(std::string("8/8/8/8/8/8/8/K6k ") + e.tail)) << e.tail;
    EXPECT_EQ(p.EnPassantSquare(), e.square) << e.tail;
  }
}

TEST(ChessPosition, GetFenWritesTheFlagWord) {
  TChessPosition p;
  ASSERT_TRUE(p.SetFEN("4k3/8/8/8/4P3/8/8/4K3 b Kq e3"));
  EXPECT_EQ(p.GetFEN(), "4k3/8/8/8/4P3/8/8/4K3 b Kq e3 ");
  ASSERT_TRUE(p.SetFEN("4k3/8/8/3pP3/8/8/8/4K3 w - d6"));
  EXPECT_EQ(p.GetFEN(), "4k3/8/8/3pP3/8/8/8/4K3 w - d6 ");
  ASSERT_TRUE(p.SetFEN(Long71 + " w - -"));
  EXPECT_EQ(p.GetFEN(), Long71 + " w - - ");
}

TEST(ChessPosition, DoubleStepSquareReadsBackOnlyOnRanksFourAndFive) {
  TChessPosition p;
  for (int v = 0; v < 256; ++v) {
    p.SetEnPassant(static_cast<std::uint8_t>(v));
    EXPECT_EQ(p.Flags() >> 8, v);  // stored unchanged
    // The range test looks at the number alone: 38 and 39 lie inside it and are returned although
    // they name no file. GetFEN has to catch those itself, as checked below.
    const bool shown = (v >= 30 && v <= 47);
    EXPECT_EQ(p.EnPassantSquare(), shown ? v : 0) << v;
  }
  p.SetEnPassant(48);
  EXPECT_NE(p.GetFEN().find(" - "), std::string::npos);
  // A stored square whose file is 8 or 9 is no square: no letter is taken from beyond "h".
  for (std::uint8_t v : {38, 39, 48, 49}) {
    p.SetEnPassant(v);
    const std::string fen = p.GetFEN();
    EXPECT_EQ(fen.substr(fen.size() - 3), " - ") << int(v);
    EXPECT_EQ(fen.find('\0'), std::string::npos) << int(v);
  }
}

TEST(ChessPosition, PacksEveryCellIntoItsNibble) {
  TChessPosition p;
  ASSERT_TRUE(p.SetFEN("8/8/8/8/8/8/8/8 w - -"));
  for (int rank = 0; rank < 8; ++rank)
    for (int file = 0; file < 8; ++file) {
      const std::uint8_t s = game::squareAt(rank, file);
      const int cell = 8 * rank + file;
      const std::uint8_t code = static_cast<std::uint8_t>(1 + cell % 12);
      const auto before = p.Words();
      p.SetPiece(code, s);
      EXPECT_EQ(p.GetPiece(s), code);
      for (int w = 0; w < 16; ++w) {
        // Four cells share a word, the lowest file in the highest nibble. Cell 13 (f2) goes to
        // word 3 with shift 4 * (3 - 1) = 8 and gets code 1 + 13 % 12 = 2. The words saved before
        // the write show that the neighbouring nibbles and the other 15 words stay as they were.
        const int shift = 4 * (3 - cell % 4);
        const std::uint16_t expected =
            w == cell / 4 ? static_cast<std::uint16_t>((before[w] & ~(0xF << shift)) | (code << shift)) : before[w];
        EXPECT_EQ(p.Words()[w], expected) << "cell " << cell << " word " << w;
      }
    }
  // The first word holds a1..d1, a1 in the highest nibble.
  EXPECT_EQ(p.Words()[0], 0x1234);
}

TEST(ChessPosition, SquaresOffTheBoardReadEmptyAndAreNotWritten) {
  TChessPosition p;
  const auto words = p.Words();
  for (int v : {8, 9, 18, 29, 78, 80, 99, 127, 128, 200, 255}) {
    EXPECT_TRUE(TChessPosition::OffBoard(static_cast<std::uint8_t>(v))) << v;
    p.SetPiece(5, static_cast<std::uint8_t>(v));
    EXPECT_EQ(p.GetPiece(static_cast<std::uint8_t>(v)), 0);
  }
  EXPECT_EQ(p.Words(), words);
  for (int v : {0, 7, 10, 34, 70, 77}) EXPECT_FALSE(TChessPosition::OffBoard(static_cast<std::uint8_t>(v)));
  // A code that is no piece leaves an empty square.
  p.SetPiece(13, 34);
  EXPECT_EQ(p.GetPiece(34), 0);
  // A rook stands on a1 here, so reading 0 afterwards means that a bad code clears the square
  // rather than being ignored.
  p.SetPiece(200, 0);
  EXPECT_EQ(p.GetPiece(0), 0);
}

// FEN texts arrive in received game files: any bytes must be read without harm, and whatever
// is accepted must read back the same.
TEST(ChessPosition, SetFenIsTotalOverRandomBytes) {
  std::mt19937 rng(1234);
  const std::string alphabet = "pnbrqkPNBRQK12345678/ wb-KQkqe3609x";
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    const int len = static_cast<int>(rng() % 90);
    for (int k = 0; k < len; ++k)
      s += (rng() % 8 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    // About half the texts get a valid placement in front; purely random ones would hardly ever be
    // accepted and the read-back check would have nothing to work on. The count at the end guards
    // against that.
    if (rng() % 2) s = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR " + s.substr(0, 20);
    TChessPosition p;
    if (p.SetFEN(s)) {
      ++accepted;
      TChessPosition q;
      ASSERT_TRUE(q.SetFEN(p.GetFEN())) << s;
      EXPECT_EQ(q, p) << s;
    }
  }
  EXPECT_GT(accepted, 100);
}

}  // namespace
