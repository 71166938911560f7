#include "moverules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using game::TChessPosition;
using game::TMoveRec;
using game::TMoveRules;

std::uint8_t S(const char* name) { return static_cast<std::uint8_t>(10 * (name[1] - '1') + (name[0] - 'a')); }

TChessPosition board(const std::string& placement) {
  TChessPosition p;
  EXPECT_TRUE(p.SetFEN(placement + " w - -")) << placement;
  return p;
}

TMoveRec mv(const char* from, const char* to) {
  TMoveRec m;
  m.FromSquare = S(from);
  m.ToSquare = S(to);
  return m;
}

struct RuleCase {
  const char* placement;
  const char* from;
  const char* to;
  bool expected;
  int ply = 0;              // 0: White to move, 1: Black
  bool player = true;       // PlayerMove
  const char* report = "";  // square reported for an en-passant capture
};

void runTable(const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    TChessPosition p = board(c.placement);
    TMoveRules rules;
    rules.EnPassantReport = {true, 99};  // cleared by every call
    const TChessPosition before = p;
    EXPECT_EQ(rules.ValidMove(p, c.ply, mv(c.from, c.to), c.player), c.expected)
        << c.placement << " " << c.from << "-" << c.to;
    EXPECT_EQ(rules.EnPassantReport.Flag, *c.report != 0) << c.from << "-" << c.to;
    if (*c.report) {
      EXPECT_EQ(rules.EnPassantReport.Square, S(c.report));
    }
    EXPECT_EQ(p, before);
  }
}

const char* Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";

TEST(ValidMove, Pawns) {
  runTable({
      {Start, "e2", "e3", true},
      {Start, "e2", "e4", true},
      {Start, "e2", "e5", false},
      {Start, "e2", "d3", false},          // diagonal onto an empty square
      {Start, "e2", "f2", false},
      {Start, "e2", "e1", false},          // backwards
      {"8/8/8/8/8/4P3/8/8", "e3", "e5", false},  // double step only from the home rank
      {"8/8/8/8/8/4n3/4P3/8", "e2", "e4", false},  // jumping over a piece
      {"8/8/8/8/4n3/8/4P3/8", "e2", "e4", false},  // onto a piece
      {"8/8/8/8/8/4n3/4P3/8", "e2", "e3", false},  // straight onto an enemy
      {"8/8/8/3n4/4P3/8/8/8", "e4", "d5", true},
      {"8/8/8/3N4/4P3/8/8/8", "e4", "d5", false},
      {"8/8/8/8/8/8/7P/8", "h2", "a4", false},  // no wrap at the edge
      {"8/8/8/8/p7/8/7P/8", "h2", "a4", false},
      {"8/4P3/8/8/8/8/8/8", "e7", "e8", true},
      {"3r4/4P3/8/8/8/8/8/8", "e7", "d8", true},
      // Black pawns, Black to move.
      {Start, "e7", "e5", true, 1},
      {Start, "e7", "e6", true, 1},
      {"8/8/4p3/8/8/8/8/8", "e6", "e4", false, 1},
      {"8/8/8/3p4/4N3/8/8/8", "d5", "e4", true, 1},
      {"8/8/8/3p4/2n5/8/8/8", "d5", "c4", false, 1},
      {"8/8/8/8/8/8/4p3/3R4", "e2", "d1", true, 1},
      {"8/8/8/8/8/8/4p3/8", "e2", "e1", true, 1},
      {"8/4p3/4P3/8/8/8/8/8", "e7", "e5", false, 1},
  });
}

TEST(ValidMove, EnPassantNeedsOnlyAPawnBeside) {
  runTable({
      {"8/8/8/3pP3/8/8/8/8", "e5", "d6", true, 0, true, "d5"},
      {"8/8/8/4Pp2/8/8/8/8", "e5", "f6", true, 0, true, "f5"},
      {"8/8/8/3nP3/8/8/8/8", "e5", "d6", false},  // a knight beside is no pawn
      {"8/8/8/8/3pP3/8/8/8", "e4", "d5", false},  // white pawn not on its fifth rank
      {"8/8/3n4/3pP3/8/8/8/8", "e5", "d6", true},  // an ordinary capture, no report
      {"8/8/8/8/3pP3/8/8/8", "d4", "e3", true, 1, true, "e4"},
      {"8/8/8/8/2Pp4/8/8/8", "d4", "c3", true, 1, true, "c4"},
      {"8/8/8/8/2Np4/8/8/8", "d4", "c3", false, 1},
      // The a-file and h-file pawns see nothing beyond the edge.
      {"8/8/8/P6p/8/8/8/8", "a5", "b6", false},
      {"8/8/8/p6P/8/8/8/8", "h5", "g6", false},
  });
}

TEST(ValidMove, Knights) {
  runTable({
      {Start, "b1", "c3", true},
      {Start, "b1", "a3", true},
      {Start, "b1", "d2", false},  // own pawn
      {"8/8/8/8/8/8/8/N7", "a1", "b3", true},
      {"8/8/8/8/8/8/8/N7", "a1", "c2", true},
      {"8/8/8/8/8/8/8/7N", "h1", "a3", false},  // index difference 13, but it wraps
      {"8/8/8/8/8/8/8/7N", "h1", "a2", false},
      {"8/8/8/8/8/8/8/N7", "a1", "b2", false},
      {"8/8/8/8/8/8/8/N7", "a1", "a3", false},
      {"8/8/8/8/8/1p6/8/N7", "a1", "b3", true},
  });
}

TEST(ValidMove, SlidingPieces) {
  runTable({
      {"8/8/8/8/8/8/8/2B5", "c1", "h6", true},
      {"8/8/8/8/8/4p3/8/2B5", "c1", "h6", false},  // blocked on e3
      {"8/8/8/8/8/4p3/8/2B5", "c1", "e3", true},
      {"8/8/8/8/8/4p3/8/2B5", "c1", "f4", false},
      {"8/8/8/8/8/8/3p4/2B5", "c1", "d2", true},  // capture
      {"8/8/8/8/8/8/3P4/2B5", "c1", "d2", false},  // own piece
      {"8/8/8/8/8/8/8/2B5", "c1", "c3", false},
      {"8/8/8/8/8/8/8/7B", "h1", "a2", false},  // wrap
      {"8/8/8/8/8/8/8/R7", "a1", "a8", true},
      {"8/8/8/8/p7/8/8/R7", "a1", "a8", false},
      {"8/8/8/8/p7/8/8/R7", "a1", "a4", true},
      {"8/8/8/8/8/8/8/R7", "a1", "h1", true},
      {"8/8/8/8/8/8/8/R7", "a1", "b2", false},
      {"8/8/8/8/8/8/8/7R", "h1", "a2", false},  // index difference 3, but a different rank
      {"8/8/8/8/8/8/8/R3p3", "a1", "h1", false},
      {"8/8/8/8/8/8/8/3Q4", "d1", "h5", true},
      {"8/8/8/8/8/8/8/3Q4", "d1", "d8", true},
      {"8/8/8/8/8/8/8/3Q4", "d1", "a1", true},
      {"8/8/8/8/8/8/8/3Q4", "d1", "e3", false},
      {"8/8/8/8/8/8/4P3/3Q4", "d1", "h5", false},
      {"8/8/8/8/8/8/8/3q4", "d1", "d8", true, 1},
  });
}

TEST(ValidMove, KingsAndCastling) {
  runTable({
      {"8/8/8/8/8/8/8/4K3", "e1", "e2", true},
      {"8/8/8/8/8/8/8/4K3", "e1", "f2", true},
      {"8/8/8/8/8/8/8/4K3", "e1", "e3", false},
      {"8/8/8/8/8/8/8/4K3", "e1", "g1", false},  // no rook
      {"8/8/8/8/8/8/8/4K2N", "e1", "g1", false},
      {"8/8/8/8/8/8/8/7K", "h1", "a2", false},  // wrap
      {"8/8/8/8/8/8/8/4K2R", "e1", "g1", true},
      {"8/8/8/8/8/8/8/4KB1R", "e1", "g1", false},  // castling through a piece
      {"8/8/8/8/8/8/8/4K1NR", "e1", "g1", false},
      {"8/8/8/8/8/8/8/R3K3", "e1", "c1", true},
      {"8/8/8/8/8/8/8/RN2K3", "e1", "c1", false},  // b1 must be empty too
      {"8/8/8/8/8/8/8/R2QK3", "e1", "c1", false},
      {"8/8/8/8/8/8/8/3K3R", "d1", "f1", false},  // two squares but not from e1
      {"4k2r/8/8/8/8/8/8/8", "e8", "g8", true, 1},
      {"r3k3/8/8/8/8/8/8/8", "e8", "c8", true, 1},
      {"rn2k3/8/8/8/8/8/8/8", "e8", "c8", false, 1},
      // Castling rights, and castling out of or through check, are not looked at.
      {"4r3/8/8/8/8/8/8/4K2R", "e1", "g1", true},
      {"5r2/8/8/8/8/8/8/4K2R", "e1", "g1", true},
      // Stepping next to the other king is accepted.
      {"8/8/8/8/8/4k3/8/4K3", "e1", "e2", true},
  });
}

TEST(ValidMove, TurnColourAndKingCapture) {
  runTable({
      {Start, "e2", "e4", false, 1},        // White piece with Black to move
      {Start, "e7", "e5", false, 0},        // Black piece with White to move
      {Start, "e2", "e4", true, 1, false},  // attack tests ignore the turn
      {"4k3/8/8/8/8/8/8/4Q3", "e1", "e8", false},  // a player never takes a king
      {"4k3/8/8/8/8/8/8/4Q3", "e1", "e8", true, 0, false},
      {"4K3/8/8/8/8/8/8/4q3", "e1", "e8", false, 1},
      {Start, "e2", "e2", false},  // same square: same colour
      {Start, "e4", "e5", false},  // empty from square
  });
  // A destination off the board is refused.
  TChessPosition p = board("8/8/8/8/8/8/8/7R");
  TMoveRules rules;
  TMoveRec m;
  m.FromSquare = 7;
  m.ToSquare = 8;
  EXPECT_FALSE(rules.ValidMove(p, 0, m, true));
  m.ToSquare = 200;
  EXPECT_FALSE(rules.ValidMove(p, 0, m, true));
}

struct CheckCase {
  const char* placement;
  int ply;
  bool check;
};

TEST(EnJaque, FindsAttacksOnTheKingOfTheSideToMove) {
  const CheckCase cases[] = {
      {"4k3/8/8/8/8/8/8/4R3", 1, true},    // rook on the file
      {"4k3/8/8/8/4p3/8/8/4R3", 1, false},  // blocked
      {"4k3/8/8/8/8/8/8/4R3", 0, false},   // White to move: its own king is missing
      {"4k3/8/8/8/8/8/8/R3K3", 0, false},
      {"4k3/8/8/b7/8/8/8/4K3", 0, true},   // bishop a5-e1
      {"4k3/8/8/8/8/3n4/8/4K3", 0, true},  // knight d3
      {"4k3/8/8/8/8/8/3P4/4K3", 0, false},  // own pawn
      {"4k3/3P4/8/8/8/8/8/4K3", 1, true},   // white pawn d7 attacks e8
      {"4k3/4P3/8/8/8/8/8/4K3", 1, false},  // a pawn straight ahead does not attack
      {"4k3/8/8/8/8/8/3p4/4K3", 0, true},   // black pawn d2 attacks e1
      {"4k3/8/8/8/8/8/4p3/4K3", 0, false},
      {"8/8/8/8/8/8/3k4/4K3", 0, true},     // kings side by side
      {"8/8/8/8/8/8/8/7K", 1, false},       // no black king at all
      {"8/8/8/8/8/8/8/8", 0, false},
      {"7k/8/8/8/8/8/8/kR6", 1, false},     // two kings: the last found (h8) counts, not a1
      {"kR6/8/8/8/8/8/8/k7", 1, true},      // the last found is a8, beside the rook
  };
  for (const CheckCase& c : cases) {
    TChessPosition p = board(c.placement);
    TMoveRules rules;
    EXPECT_EQ(rules.EnJaque(p, c.ply), c.check) << c.placement << " ply " << c.ply;
  }
}

TEST(Coincidencia, AnswersFileRankOrNothing) {
  struct Case {
    const char* placementAfter;  // the move already played
    const char* from;
    const char* to;
    std::uint8_t moved;
    std::uint8_t captured;
    int expected;
  } cases[] = {
      {"8/8/8/8/8/5N2/3N4/8", "b1", "d2", 2, 0, 1},  // Nbd2: the f3 knight reaches d2 too
      {"8/8/8/R7/8/R7/8/8", "a1", "a3", 4, 0, 2},    // R1a3: the other rook stands on the a-file
      {"8/8/8/8/8/8/3N4/8", "b1", "d2", 2, 0, 0},    // no other knight
      {"8/8/8/8/8/2R5/8/2R5", "a3", "c3", 4, 9, 1},  // Raxc3 with a rook on c1
      {"8/8/8/8/8/5n2/3N4/8", "b1", "d2", 2, 0, 0},  // a black knight does not count
      {"8/8/8/8/8/8/3N4/N7", "b1", "d2", 2, 0, 0},   // a knight that does not reach d2
      {"8/8/8/8/8/5N2/3N4/1N6", "b3", "d2", 2, 0, 3},  // Nb3d2: b1 shares the file, f3 the rank
      {"8/8/8/8/8/1N3N2/3N4/8", "b1", "d2", 2, 0, 2},  // N1d2: b3 shares the file, none the rank
  };
  for (const auto& c : cases) {
    TChessPosition p = board(c.placementAfter);
    const TChessPosition before = p;
    TMoveRec m = mv(c.from, c.to);
    m.MovedPiece = c.moved;
    m.CapturedPiece = c.captured;
    TMoveRules rules;
    EXPECT_EQ(rules.Coincidencia(p, m), c.expected) << c.placementAfter << " " << c.from << "-" << c.to;
    EXPECT_EQ(p, before);
  }
}

TEST(Coincidencia, TheFirstOtherPieceFoundDecides) {
  // Qh4-e1 played; other queens on h1 and a5 reach e1 as well. The search runs a1, b1, ..., h8:
  // h1 comes first and lies on the from file, so only the rank is asked for.
  TChessPosition p = board("8/8/8/Q7/8/8/8/4Q2Q");
  TMoveRec m = mv("h4", "e1");
  m.MovedPiece = 5;
  TMoveRules rules;
  EXPECT_EQ(rules.Coincidencia(p, m), 2);
  p.SetPiece(0, S("h1"));
  EXPECT_EQ(rules.Coincidencia(p, m), 1);  // now a5, on another file
  p.SetPiece(0, S("a5"));
  p.SetPiece(5, S("h8"));
  EXPECT_EQ(rules.Coincidencia(p, m), 0);  // h8 does not reach e1
}

// Squares that differ between two positions.
std::set<int> differing(const TChessPosition& a, const TChessPosition& b) {
  std::set<int> d;
  for (int r = 0; r < 8; ++r)
    for (int f = 0; f < 8; ++f)
      if (a.GetPiece(game::squareAt(r, f)) != b.GetPiece(game::squareAt(r, f))) d.insert(10 * r + f);
  return d;
}

struct DoCase {
  const char* before;
  const char* from;
  const char* to;
  std::uint8_t promotion;
  bool enPassant;
  int ply;  // the ply count after the move (ReverseMove runs with it)
  const char* after;
};

TEST(DoMove, PlaysAndReverseMoveRestoresExactly) {
  const DoCase cases[] = {
      {Start, "e2", "e4", 0, false, 1, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR"},
      {Start, "g8", "f6", 0, false, 2, "rnbqkb1r/pppppppp/5n2/8/8/8/PPPPPPPP/RNBQKBNR"},
      {"8/8/8/3n4/4P3/8/8/8", "e4", "d5", 0, false, 1, "8/8/8/3P4/8/8/8/8"},
      {"8/4P3/8/8/8/8/8/8", "e7", "e8", 5, false, 1, "4Q3/8/8/8/8/8/8/8"},
      {"3r4/4P3/8/8/8/8/8/8", "e7", "d8", 2, false, 1, "3N4/8/8/8/8/8/8/8"},
      {"8/8/8/8/8/8/4p3/3R4", "e2", "d1", 11, false, 2, "8/8/8/8/8/8/8/3q4"},
      {"8/8/8/8/8/8/4p3/8", "e2", "e1", 10, false, 2, "8/8/8/8/8/8/8/4r3"},
      {"8/8/8/3pP3/8/8/8/8", "e5", "d6", 0, true, 1, "8/8/3P4/8/8/8/8/8"},
      {"8/8/8/8/3pP3/8/8/8", "d4", "e3", 0, true, 2, "8/8/8/8/8/4p3/8/8"},
      {"r3k2r/8/8/8/8/8/8/R3K2R", "e1", "g1", 0, false, 1, "r3k2r/8/8/8/8/8/8/R4RK1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R", "e1", "c1", 0, false, 1, "r3k2r/8/8/8/8/8/8/2KR3R"},
      {"r3k2r/8/8/8/8/8/8/R3K2R", "e8", "g8", 0, false, 2, "r4rk1/8/8/8/8/8/8/R3K2R"},
      {"r3k2r/8/8/8/8/8/8/R3K2R", "e8", "c8", 0, false, 2, "2kr3r/8/8/8/8/8/8/R3K2R"},
  };
  for (const DoCase& c : cases) {
    TChessPosition p = board(c.before);
    const TChessPosition before = p;
    TMoveRec m = mv(c.from, c.to);
    m.Promotion = c.promotion;
    m.EnPassant = c.enPassant;
    m.MovedPiece = p.GetPiece(m.FromSquare);
    m.CapturedPiece = p.GetPiece(m.ToSquare);
    TMoveRules rules;
    std::set<int> shown;
    rules.DoMove(p, m, [&](std::uint8_t s) { shown.insert(s); });
    const TChessPosition expected = board(c.after);
    EXPECT_EQ(p.GetFEN(), expected.GetFEN()) << c.before << " " << c.from << "-" << c.to;
    EXPECT_EQ(rules.PieceMoved, p.GetPiece(m.ToSquare));
    for (int s : differing(before, p)) EXPECT_TRUE(shown.count(s)) << "square " << s << " changed unseen";
    EXPECT_EQ(p.Flags(), before.Flags()) << "the flag word is not touched";

    shown.clear();
    rules.ReverseMove(p, c.ply, m, [&](std::uint8_t s) { shown.insert(s); });
    EXPECT_EQ(p, before) << "undo of " << c.from << "-" << c.to;
    for (int s : differing(expected, p)) EXPECT_TRUE(shown.count(s)) << "square " << s << " changed unseen";
  }
}

TEST(DoMove, AStaleEnPassantReportNeverEmptiesASquare) {
  // A capture that looked like en passant was accepted and then not played; the report stays.
  TChessPosition p = board("8/8/8/3pP3/8/8/2P5/8");
  TMoveRules rules;
  ASSERT_TRUE(rules.ValidMove(p, 0, mv("e5", "d6"), true));
  ASSERT_TRUE(rules.EnPassantReport.Flag);
  // A later pawn move from the stored game, without the flag, must leave d5 alone.
  rules.DoMove(p, mv("c2", "c4"));
  EXPECT_EQ(p.GetPiece(S("d5")), 7);
  EXPECT_EQ(p.GetPiece(S("c4")), 1);
}

TEST(DoMove, RoundTripsFromEverySquare) {
  // A queen, a knight and a king of each side on every square in turn, with every accepted
  // destination played and taken back.
  for (std::uint8_t mover : {5, 2, 6, 11, 8, 12}) {
    for (int r = 0; r < 8; ++r)
      for (int f = 0; f < 8; ++f) {
        TChessPosition p = board("1n4r1/2p3P1/8/3b4/5N2/1P6/6p1/2R3B1");
        const std::uint8_t from = game::squareAt(r, f);
        p.SetPiece(mover, from);
        const int ply = mover <= 6 ? 0 : 1;
        for (int tr = 0; tr < 8; ++tr)
          for (int tf = 0; tf < 8; ++tf) {
            TMoveRules rules;
            TMoveRec m;
            m.FromSquare = from;
            m.ToSquare = game::squareAt(tr, tf);
            if (!rules.ValidMove(p, ply, m, true)) continue;
            m.MovedPiece = mover;
            m.CapturedPiece = p.GetPiece(m.ToSquare);
            TChessPosition q = p;
            rules.DoMove(q, m);
            EXPECT_EQ(q.GetPiece(m.ToSquare), mover);
            EXPECT_EQ(q.GetPiece(from), 0);
            rules.ReverseMove(q, ply + 1, m);
            ASSERT_EQ(q, p) << int(mover) << " " << int(from) << "-" << int(m.ToSquare);
          }
      }
  }
}

}  // namespace
