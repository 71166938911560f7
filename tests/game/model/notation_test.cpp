/*
 * Checks how a move record becomes algebraic notation and how a position becomes an eight-by-eight
 * grid of letters, in several languages. Squares written as text go into a Move, whose rec() packs
 * them into the TMoveRec handed to MoveToText. No board goes with the record, so capture, check
 * and disambiguation have to be set in it by hand. Tables pin exact strings, then random bytes
 * test that the output stays bounded whatever the record holds.
 */
#include "notation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using game::TMoveRec;

// Ten times the rank plus the file, both from zero: "e4" gives 10 * 3 + 4 = 34. The name must be a
// lower-case file and a digit, as nothing is checked.
std::uint8_t S(const char* name) { return static_cast<std::uint8_t>(10 * (name[1] - '1') + (name[0] - 'a')); }

// Rows fill this by position, so the field order matters and the defaults let a row stop early.
// Piece codes run pawn, knight, bishop, rook, queen, king: 1 to 6 for White, 7 to 12 for Black.
struct Move {
  const char* from;
  const char* to;
  std::uint8_t moved;
  std::uint8_t captured = 0;
  std::uint8_t promotion = 0;
  // 0x01 asks for the from-file and 0x10 for the from-rank: b1-d2 with 0x01 gives Nbd2, a1-a3 with
  // 0x10 gives R1a3.
  std::uint8_t disambiguation = 0;
  // The en-passant rows leave captured at 0, so this flag alone must bring the from-file and the
  // "x".
  bool enPassant = false;
  bool check = false;

  TMoveRec rec() const {
    TMoveRec m;
    m.FromSquare = S(from);
    m.ToSquare = S(to);
    m.MovedPiece = moved;
    m.CapturedPiece = captured;
    m.Promotion = promotion;
    m.Disambiguation = disambiguation;
    m.EnPassant = enPassant;
    m.Check = check;
    return m;
  }
};

// The text columns follow the language numbers 0 to 4 passed to MoveToText.
struct TextCase {
  Move move;
  const char* english;
  const char* spanish;
  const char* german;
  const char* italian;
  const char* french;
};

TEST(MoveToText, AllFiveLanguages) {
  const TextCase cases[] = {
      {{"e2", "e4", 1}, "e4", "e4", "e4", "e4", "e4"},
      {{"g1", "f3", 2}, "Nf3", "Cf3", "Sf3", "Cf3", "Cf3"},
      {{"g8", "f6", 8}, "Nf6", "Cf6", "Sf6", "Cf6", "Cf6"},  // the same letters for Black
      {{"e4", "d5", 1, 7}, "exd5", "exd5", "exd5", "exd5", "exd5"},
      {{"f1", "c4", 3, 7}, "Bxc4", "Axc4", "Lxc4", "Axc4", "Fxc4"},
      {{"a1", "a3", 4}, "Ra3", "Ta3", "Ta3", "Ta3", "Ta3"},
      {{"d1", "h5", 5, 0, 0, 0, false, true}, "Qh5+", "Dh5+", "Dh5+", "Dh5+", "Dh5+"},
      {{"e1", "e2", 6}, "Ke2", "Re2", "Ke2", "Re2", "Re2"},
      {{"b1", "d2", 2, 0, 0, 0x01}, "Nbd2", "Cbd2", "Sbd2", "Cbd2", "Cbd2"},
      {{"a1", "a3", 4, 0, 0, 0x10}, "R1a3", "T1a3", "T1a3", "T1a3", "T1a3"},
      {{"h4", "e1", 5, 0, 0, 0x11}, "Qh4e1", "Dh4e1", "Dh4e1", "Dh4e1", "Dh4e1"},
      // The promotion suffix is written in English letters in every language.
      {{"e7", "e8", 1, 0, 5}, "e8=Q", "e8=Q", "e8=Q", "e8=Q", "e8=Q"},
      {{"e7", "d8", 1, 10, 5, 0, false, true}, "exd8=Q+", "exd8=Q+", "exd8=Q+", "exd8=Q+", "exd8=Q+"},
      {{"b2", "b1", 7, 0, 8}, "b1=N", "b1=N", "b1=N", "b1=N", "b1=N"},
      {{"b2", "a1", 7, 4, 9}, "bxa1=B", "bxa1=B", "bxa1=B", "bxa1=B", "bxa1=B"},
      {{"h7", "h8", 1, 0, 4}, "h8=R", "h8=R", "h8=R", "h8=R", "h8=R"},
      // A capturing record with a promotion byte starts with the from-file, whatever moved.
      {{"d1", "d8", 5, 10, 5}, "dxd8=Q", "dxd8=Q", "dxd8=Q", "dxd8=Q", "dxd8=Q"},
      {{"e5", "d6", 1, 0, 0, 0, true}, "exd6 {e.p.}", "exd6 {e.p.}", "exd6 {e.p.}", "exd6 {e.p.}", "exd6 {e.p.}"},
      {{"d4", "e3", 7, 0, 0, 0, true, true}, "dxe3+ {e.p.}", "dxe3+ {e.p.}", "dxe3+ {e.p.}", "dxe3+ {e.p.}", "dxe3+ {e.p.}"},
      // Castling, never with "+".
      {{"e1", "g1", 6}, "O-O", "O-O", "O-O", "O-O", "O-O"},
      {{"e1", "c1", 6, 0, 0, 0, false, true}, "O-O-O", "O-O-O", "O-O-O", "O-O-O", "O-O-O"},
      {{"e8", "g8", 12, 0, 0, 0, false, true}, "O-O", "O-O", "O-O", "O-O", "O-O"},
      {{"e8", "c8", 12}, "O-O-O", "O-O-O", "O-O-O", "O-O-O", "O-O-O"},
      // A pawn shows its file only for a capture, never its rank, whatever the bits say.
      {{"e4", "d5", 1, 7, 0, 0x11}, "exd5", "exd5", "exd5", "exd5", "exd5"},
      {{"e2", "e4", 1, 0, 0, 0x11}, "e4", "e4", "e4", "e4", "e4"},
      // A king that is not castling, and a king step from e1 to f1.
      {{"e1", "f1", 6}, "Kf1", "Rf1", "Kf1", "Rf1", "Rf1"},
  };
  for (const TextCase& c : cases) {
    const TMoveRec m = c.move.rec();
    EXPECT_EQ(game::MoveToText(m, 0), c.english);
    EXPECT_EQ(game::MoveToText(m, 1), c.spanish);
    EXPECT_EQ(game::MoveToText(m, 2), c.german);
    EXPECT_EQ(game::MoveToText(m, 3), c.italian);
    EXPECT_EQ(game::MoveToText(m, 4), c.french);
    EXPECT_EQ(game::MoveToText(m, 5), c.english) << "language 5 writes English";
  }
}

// Only the piece letter depends on the language number; the capture sign and the promotion suffix
// remain.
TEST(MoveToText, OtherLanguagesWriteNoPieceLetters) {
  EXPECT_EQ(game::MoveToText(Move{"g1", "f3", 2}.rec(), 6), "f3");
  EXPECT_EQ(game::MoveToText(Move{"f1", "c4", 3, 7}.rec(), 255), "xc4");
  EXPECT_EQ(game::MoveToText(Move{"e7", "e8", 1, 0, 5}.rec(), 9), "e8=Q");
}

TEST(MoveToText, UnknownCodesGiveNoLetter) {
  EXPECT_EQ(game::MoveToText(Move{"e2", "e4", 13}.rec(), 0), "e4");
  EXPECT_EQ(game::MoveToText(Move{"e2", "e4", 0}.rec(), 0), "e4");
  EXPECT_EQ(game::MoveToText(Move{"e7", "e8", 1, 0, 1}.rec(), 0), "e8");    // a pawn is no promotion piece
  EXPECT_EQ(game::MoveToText(Move{"e7", "e8", 1, 0, 200}.rec(), 0), "e8");
  EXPECT_EQ(game::MoveToText(Move{"e7", "e8", 1, 0, 6}.rec(), 0), "e8=K");
  TMoveRec m = Move{"e2", "e4", 2, 0, 0, 0x11}.rec();
  m.FromSquare = 200;  // off the board: no from-file, no from-rank
  // 58 splits into rank index 5 and file index 8, one past the h-file, so the destination is left
  // out too and only the knight's letter remains.
  m.ToSquare = 58;
  EXPECT_EQ(game::MoveToText(m, 0), "N");
}

TEST(MoveToText, IsTotalOverAnyBytes) {
  // The fixed seed repeats the same records on every run, so a failure can be reproduced.
  std::mt19937 rng(99);
  const std::string allowed = "abcdefgh12345678NBRQKCATDSLF=x+O- {e.p.}";
  for (int i = 0; i < 100000; ++i) {
    std::array<std::uint8_t, TMoveRec::Size> bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const TMoveRec m = TMoveRec::fromBytes(bytes);
    // The remainder runs from 0 to 7, which takes in 6 and 7, the numbers without piece letters.
    const std::string s = game::MoveToText(m, static_cast<int>(rng() % 8));
    ASSERT_LE(s.size(), 20u);
    // An empty text passes as well, since it holds no character outside the set.
    ASSERT_EQ(s.find_first_not_of(allowed), std::string::npos) << s;
  }
}

std::string row(const game::TAsciiBoard& b, int r) { return std::string(b[r].begin(), b[r].end()); }

TEST(AsciiBoard, LettersPerLanguageRankOneFirst) {
  const game::TChessPosition start;
  game::TAsciiBoard b;
  struct { int language; const char* rank1; const char* rank2; const char* rank8; } cases[] = {
      {0, "RNBQKBNR", "PPPPPPPP", "rnbqkbnr"}, {5, "RNBQKBNR", "PPPPPPPP", "rnbqkbnr"},
      {1, "TCADRACT", "PPPPPPPP", "tcadract"}, {3, "TCADRACT", "PPPPPPPP", "tcadract"},
      {2, "TSLDKLST", "BBBBBBBB", "tsldklst"}, {4, "TCFDRFCT", "PPPPPPPP", "tcfdrfct"},
      {6, "        ", "        ", "        "}, {255, "        ", "        ", "        "},
  };
  for (const auto& c : cases) {
    // The filler shows any cell left unwritten: empty squares, and whole boards for languages 6
    // and 255, must be overwritten with spaces.
    b.fill({'?', '?', '?', '?', '?', '?', '?', '?'});
    game::UpdateAsciiBoard(b, start, c.language);
    EXPECT_EQ(row(b, 0), c.rank1) << c.language;
    EXPECT_EQ(row(b, 1), c.rank2) << c.language;
    EXPECT_EQ(row(b, 7), c.rank8) << c.language;
    for (int r = 2; r <= 5; ++r) EXPECT_EQ(row(b, r), "        ");
  }
  game::TChessPosition p;
  // FEN starts at rank 8 while row 0 is rank 1, so the last group, K6k, lands in row 0 and the
  // pawns in row 4. German writes a pawn as B, lower case for Black.
  ASSERT_TRUE(p.SetFEN("8/8/8/3pP3/8/8/8/K6k w - -"));
  game::UpdateAsciiBoard(b, p, 2);
  EXPECT_EQ(row(b, 0), "K      k");
  EXPECT_EQ(row(b, 4), "   bB   ");
}

}  // namespace
