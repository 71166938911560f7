#include "pgnconvert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "chessposition.h"
#include "debuglog.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using game::TChessPosition;
using game::TMoveRec;

// Plays the tokens from the start as the reader does (reset, PGNPly from 1) and answers the
// record of the last one; `pos` is the reader's position afterwards.
TMoveRec play(const std::vector<std::string>& tokens, TChessPosition& pos) {
  game::ResetPGNConverter();
  pos = TChessPosition();
  game::PGNPly = 1;
  TMoveRec last;
  for (const std::string& t : tokens) {
    last = game::PGNMoveToMoveRec(pos, t);
    ++game::PGNPly;
  }
  return last;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

TEST(PGNConvert, TokensToMoveRecords) {
  struct Case {
    const char* moves;  // the last token is the one checked
    TMoveRec rec;       // from, to, promotion, reserved, moved, captured, disambiguation, ep, check
  };
  const Case cases[] = {
      {"e4", {14, 34, 0, 0, 1, 0, 0, 0, 0, {}}},
      {"Nf3", {6, 25, 0, 0, 2, 0, 0, 0, 0, {}}},
      {"Ng1f3", {6, 25, 0, 0, 2, 0, 0x11, 0, 0, {}}},                       // whole square of departure
      {"d4 d5 Nf3 Nf6 Nbd2", {1, 13, 0, 0, 2, 0, 0x01, 0, 0, {}}},          // from-file
      {"d4 d5 Nf3 Nf6 Nbxd2", {1, 13, 0, 0, 2, 0, 0x01, 0, 0, {}}},         // letter then "x"
      {"e4 e5 Nf3 Nc6 Bc4 Nf6 O-O Be7 Re1 O-O R1e2", {4, 14, 0, 0, 4, 0, 0x10, 0, 0, {}}},  // from-rank
      {"e4 d5 exd5", {34, 43, 0, 0, 1, 7, 0, 0, 0, {}}},                    // "x" second: none
      {"e4 a6 e5 d5 exd6", {44, 53, 0, 0, 1, 0, 0, 1, 0, {}}},              // en passant by White
      {"a3 e5 a4 e4 d4 exd3", {34, 23, 0, 0, 7, 0, 0, 1, 0, {}}},           // en passant by Black
      {"a4 b5 axb5 a6 bxa6 Bb7 axb7 Nc6 bxa8=Q", {61, 70, 5, 0, 1, 10, 0, 0, 0, {}}},
      {"a4 b5 axb5 a6 bxa6 Bb7 axb7 Nc6 bxa8Q", {61, 70, 5, 0, 1, 10, 0, 0, 0, {}}},  // without "="
      {"a4 b5 axb5 a6 bxa6 Bb7 axb7 Nc6 bxa8", {61, 70, 5, 0, 1, 10, 0, 0, 0, {}}},   // the library's queen
      {"a4 b5 axb5 a6 bxa6 Bb7 axb7 Nc6 bxa8=N", {61, 70, 2, 0, 1, 10, 0, 0, 0, {}}},
      {"a4 b5 axb5 a6 bxa6 Bb7 axb7 Nc6 bxa8=R+", {61, 70, 4, 0, 1, 10, 0, 0, 1, {}}},
      {"h3 a5 h4 a4 h5 a3 h6 axb2 hxg7 bxa1=N", {11, 0, 8, 0, 7, 4, 0, 0, 0, {}}},  // Black promotes
      {"h3 a5 h4 a4 h5 a3 h6 axb2 hxg7 bxc1=B", {11, 2, 9, 0, 7, 3, 0, 0, 0, {}}},
      {"e4 e5 Qh5 Nc6 Bc4 Nf6 Qxf7+", {47, 65, 0, 0, 5, 7, 0, 0, 1, {}}},
      {"e4 e5 Qh5 Nc6 Bc4 Nf6 Qxf7#", {47, 65, 0, 0, 5, 7, 0, 0, 1, {}}},   // mate counts as check
      {"e4 e5 Nf3 Nc6 Bc4 Bc5 O-O", {4, 6, 0, 0, 6, 0, 0, 0, 0, {}}},
      {"d4 d5 Nc3 Nc6 Bf4 Bf5 Qd2 Qd7 O-O-O", {4, 2, 0, 0, 6, 0, 0, 0, 0, {}}},
      {"d4 d5 Nc3 Nc6 Bf4 Bf5 Qd2 Qd7 O-O-O O-O-O", {74, 72, 0, 0, 12, 0, 0, 0, 0, {}}},
      {"e4 e5 Nf3 Nc6 Bc4 Bc5 0-0", {4, 6, 0, 0, 6, 0, 0, 0, 0, {}}},
  };
  for (const Case& c : cases) {
    TChessPosition pos;
    EXPECT_EQ(play(split(c.moves), pos), c.rec) << c.moves;
  }
}

TEST(PGNConvert, ReadersPositionFollowsTheMoves) {
  TChessPosition pos;
  // Castling moves the rook as well.
  play(split("e4 e5 Nf3 Nc6 Bc4 Bc5 O-O"), pos);
  EXPECT_EQ(pos.GetPiece(5), game::piece::WRook);
  EXPECT_EQ(pos.GetPiece(6), game::piece::WKing);
  EXPECT_EQ(pos.GetPiece(7), game::piece::Empty);
  EXPECT_EQ(pos.GetPiece(4), game::piece::Empty);
  play(split("d4 d5 Nc3 Nc6 Bf4 Bf5 Qd2 Qd7 O-O-O O-O-O"), pos);
  EXPECT_EQ(pos.GetPiece(3), game::piece::WRook);
  EXPECT_EQ(pos.GetPiece(0), game::piece::Empty);
  EXPECT_EQ(pos.GetPiece(73), game::piece::BRook);
  EXPECT_EQ(pos.GetPiece(72), game::piece::BKing);
  EXPECT_EQ(pos.GetPiece(70), game::piece::Empty);
  // En passant takes the pawn beside the capturing one.
  play(split("e4 a6 e5 d5 exd6"), pos);
  EXPECT_EQ(pos.GetPiece(43), game::piece::Empty);
  EXPECT_EQ(pos.GetPiece(53), game::piece::WPawn);
  play(split("a3 e5 a4 e4 d4 exd3"), pos);
  EXPECT_EQ(pos.GetPiece(33), game::piece::Empty);
  EXPECT_EQ(pos.GetPiece(23), game::piece::BPawn);
  // A promotion written without "=" still puts the queen on the board, so the next move of that
  // queen converts.
  const TMoveRec queenMove = play(split("a4 b5 axb5 a6 bxa6 Bb7 axb7 Nc6 bxa8 Nf6 Qxc6"), pos);
  EXPECT_EQ(queenMove.MovedPiece, game::piece::WQueen);
  EXPECT_EQ(queenMove.CapturedPiece, game::piece::BKnight);
  EXPECT_EQ(pos.GetPiece(52), game::piece::WQueen);
}

TEST(PGNConvert, RefusedTokensRaiseWithTheLibrarysText) {
  struct Case { const char* moves; const char* bad; const char* text; };
  const Case cases[] = {
      {"e4", "1-0", "Invalid parameter"},
      {"e4 e5", "Nf6", "Invalid parameter"},  // no knight reaches f6
      {"", "Ab3", "Invalid piece type"},
      {"", "Qi9", "Invalid field"},
      {"", "..", "Invalid parameter"},
      {"", "(", "Invalid parameter"},
  };
  for (const Case& c : cases) {
    TChessPosition pos;
    play(split(c.moves), pos);
    const TChessPosition before = pos;
    try {
      game::PGNMoveToMoveRec(pos, c.bad);
      ADD_FAILURE() << c.bad << " was converted";
    } catch (const game::PGNtoVLDexception& e) {
      EXPECT_EQ(std::string(e.what()), c.text) << c.bad;
    }
    EXPECT_EQ(pos, before) << c.bad;
    EXPECT_EQ(game::PGNConverterErrorText(), c.text);
  }
  // After a refused token the library still has the same position: the game goes on.
  TChessPosition pos;
  play(split("e4"), pos);
  EXPECT_THROW(game::PGNMoveToMoveRec(pos, "e4"), game::PGNtoVLDexception);
  EXPECT_EQ(game::PGNMoveToMoveRec(pos, "e5").ToSquare, 44);
}

TEST(PGNConvert, ErrorTexts) {
  const char* texts[] = {"No error", "Error in memory allocation", "Invalid parameter", "Invalid color",
                         "Invalid field", "Invalid piece type"};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(game::PGNErrorText(n), texts[n]);
  EXPECT_EQ(game::PGNErrorText(6), "");
  EXPECT_EQ(game::PGNErrorText(-1), "");
}

TEST(PGNConvert, MoveNumber) {
  const struct { std::int16_t ply; int number; } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {199, 100}, {200, 100}};
  for (const auto& c : cases) {
    game::PGNPly = c.ply;
    EXPECT_EQ(game::PGNMoveNumber(), c.number) << c.ply;
  }
}

// The trace lines of a PGNDEBUG run, byte for byte, as they reach "debug.log".
TEST(PGNConvert, TraceLines) {
  std::string dirTemplate = (fs::temp_directory_path() / "veldan-trace-XXXXXX").string();
  const fs::path dir = mkdtemp(dirTemplate.data());
  const fs::path log = dir / "debug.log";
  game::DebugLog().open(log);
  game::DebugEnabled = true;

  TChessPosition pos;
  game::ResetPGNConverter();
  game::PGNPly = 1;
  game::PGNMoveToMoveRec(pos, "e4");
  game::PGNPly = 2;
  game::PGNMoveToMoveRec(pos, "Nf6");
  game::PGNPly = 3;
  game::PGNMoveToMoveRec(pos, "e5");
  game::PGNPly = 4;
  game::PGNMoveToMoveRec(pos, "d5");
  game::PGNPly = 5;
  game::PGNMoveToMoveRec(pos, "exd6e.p.");  // a token of eight characters loses the end of the call
  game::PGNPly = 6;
  EXPECT_THROW(game::PGNMoveToMoveRec(pos, "1-0"), game::PGNtoVLDexception);

  game::DebugEnabled = false;
  game::DebugLog().close();
  std::string text;
  ASSERT_TRUE(plat::readFile(log, text));
  EXPECT_EQ(text,
            "VLDpgn2move(\"\",\"\") = (255,255,255,255)\r\n"
            "001  VLDpgn2move(\"\",\"e4\")      = ( 24,  0, 34, 14) VLDGetSKEVerrno=0\r\n"
            "001  VLDpgn2move(\"\",\"Nf6\")     = (  0,  0, 55, 76) VLDGetSKEVerrno=0\r\n"
            "002  VLDpgn2move(\"\",\"e5\")      = (  0,  0, 44, 34) VLDGetSKEVerrno=0\r\n"
            "002  VLDpgn2move(\"\",\"d5\")      = ( 53,  0, 43, 63) VLDGetSKEVerrno=0\r\n"
            "003  VLDpgn2move(\"\",\"exd6e.p.\" = (  0,  5, 53, 44) VLDGetSKEVerrno=0\r\n"
            "003  VLDpgn2move(\"\",\"1-0\")     = (  0,  0,  0,  0) VLDGetSKEVerrno=2\r\n");
  // The log is appended to.
  game::DebugLog().open(log);
  game::DebugEnabled = true;
  game::ResetPGNConverter();
  game::DebugEnabled = false;
  game::DebugLog().close();
  std::string appended;
  ASSERT_TRUE(plat::readFile(log, appended));
  EXPECT_EQ(appended, text + "VLDpgn2move(\"\",\"\") = (255,255,255,255)\r\n");
  fs::remove_all(dir);
}

TEST(PGNConvert, LogWriteErrorRaisesFileError) {
  // A log that could not be opened raises on the first line, as a write error would.
  game::DebugLog().open("/nonexistent-dir/debug.log");
  game::DebugEnabled = true;
  EXPECT_THROW(game::ResetPGNConverter(), plat::FileError);
  TChessPosition pos;
  game::PGNPly = 1;
  EXPECT_THROW(game::PGNMoveToMoveRec(pos, "e4"), plat::FileError);
  game::DebugEnabled = false;
  game::DebugLog().close();
}

}  // namespace
