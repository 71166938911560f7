// Differential test of the move rules against chessops (npm, pinned in tests/package.json):
// chessops_positions.mjs writes random positions with chessops's pseudo-legal destinations and
// check; here every from/to pair is asked of ValidMove and every position of EnJaque.
//
// The only differences allowed are the leniencies of our rules:
// - castling: the king's two-square step from its home square is ours whenever the rook stands
//   in the corner and the squares between are empty, without castling rights and also out of,
//   through or into check;
// - en passant: a pawn on its fifth rank takes diagonally onto an empty square whenever a pawn
//   of the other side stands beside it on that file, however long ago that pawn arrived;
// - chessops lists the capture of a king; a player's move never takes one (only positions that
//   cannot arise in a game have such a capture).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "moverules.h"

namespace {

namespace fs = std::filesystem;
using game::TChessPosition;
using game::TMoveRec;

struct Reference {
  std::string fen;
  bool whiteToMove = true;
  bool check = false;
  std::set<std::pair<int, int>> moves;  // (from, to)
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

Reference parse(const std::string& line) {
  const std::vector<std::string> f = split(line, '\t');
  Reference r;
  if (f.size() < 3) return r;
  r.fen = f[0];
  r.whiteToMove = f[1] == "w";
  r.check = f[2] == "1";
  if (f.size() > 3)
    for (const std::string& group : split(f[3], ';')) {
      const std::size_t colon = group.find(':');
      const int from = std::stoi(group.substr(0, colon));
      for (const std::string& to : split(group.substr(colon + 1), ',')) r.moves.insert({from, std::stoi(to)});
    }
  return r;
}

bool castlingShaped(const TChessPosition& p, int from, int to) {
  const std::uint8_t k = p.GetPiece(static_cast<std::uint8_t>(from));
  return (k == 6 && from == 4 && (to == 6 || to == 2)) || (k == 12 && from == 74 && (to == 76 || to == 72));
}

bool enPassantShaped(const TChessPosition& p, int from, int to) {
  const std::uint8_t pawn = p.GetPiece(static_cast<std::uint8_t>(from));
  const bool white = pawn == 1;
  if (pawn != 1 && pawn != 7) return false;
  if (from / 10 != (white ? 4 : 3) || to / 10 != from / 10 + (white ? 1 : -1)) return false;
  if (std::abs(to % 10 - from % 10) != 1 || p.GetPiece(static_cast<std::uint8_t>(to)) != 0) return false;
  return p.GetPiece(static_cast<std::uint8_t>(10 * (from / 10) + to % 10)) == (white ? 7 : 1);
}

TEST(MoveRulesAgainstChessops, PseudoLegalDestinationsAndCheck) {
  const fs::path tests = fs::path(VELDAN_SOURCE_DIR) / "tests";
  const fs::path script = tests / "game" / "model" / "chessops_positions.mjs";
  if (!fs::exists(tests / "node_modules" / "chessops" / "package.json") || std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "chessops is not installed: run npm ci in tests/";

  const int positions = 4000;
  const std::string command = "node '" + script.string() + "' 20260101 " + std::to_string(positions);
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0) << command;

  int read = 0, castlingLenient = 0, enPassantLenient = 0, kingCaptures = 0, checks = 0;
  for (const std::string& line : split(out, '\n')) {
    if (line.empty()) continue;
    const Reference ref = parse(line);
    ++read;
    TChessPosition p;
    ASSERT_TRUE(p.SetFEN(ref.fen)) << ref.fen;
    const std::string ourFen = p.GetFEN();
    ASSERT_EQ(ourFen.substr(0, ourFen.find(' ')), ref.fen.substr(0, ref.fen.find(' ')));
    const int ply = ref.whiteToMove ? 0 : 1;

    game::TMoveRules rules;
    for (int fr = 0; fr < 8; ++fr)
      for (int ff = 0; ff < 8; ++ff)
        for (int tr = 0; tr < 8; ++tr)
          for (int tf = 0; tf < 8; ++tf) {
            const int from = 10 * fr + ff, to = 10 * tr + tf;
            TMoveRec m;
            m.FromSquare = static_cast<std::uint8_t>(from);
            m.ToSquare = static_cast<std::uint8_t>(to);
            const bool ours = rules.ValidMove(p, ply, m, true);
            const bool theirs = ref.moves.count({from, to}) > 0;
            if (ours == theirs) continue;
            if (ours && castlingShaped(p, from, to)) {
              ++castlingLenient;
            } else if (ours && enPassantShaped(p, from, to)) {
              ++enPassantLenient;
            } else if (theirs && (p.GetPiece(m.ToSquare) == 6 || p.GetPiece(m.ToSquare) == 12)) {
              ++kingCaptures;
            } else {
              ADD_FAILURE() << ref.fen << ": " << from << "-" << to << (ours ? " accepted" : " refused")
                            << ", chessops " << (theirs ? "has it" : "does not");
            }
          }
    EXPECT_EQ(rules.EnJaque(p, ply), ref.check) << ref.fen;
    checks += ref.check;
  }
  EXPECT_EQ(read, positions);
  // The run reached the cases that the leniencies cover, and positions in check.
  EXPECT_GT(castlingLenient, 0);
  EXPECT_GT(enPassantLenient, 0);
  EXPECT_GT(checks, 50);
  RecordProperty("castling_leniency", castlingLenient);
  RecordProperty("en_passant_leniency", enPassantLenient);
  RecordProperty("king_captures", kingCaptures);
}

}  // namespace
