/*
 * Checks PGN export at three levels: the exact text made from a game record, the way that text is
 * put into a file, and whether other readers accept the result. Records come from move text
 * imported through the reader, so the expected strings depend on import and export together. The
 * file tests cover appending, overwriting and writes that fail, and the last test sends random
 * games out and back and compares whole records.
 */
#include "pgnexport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "files.h"
#include "fulldisk.h"
#include "pgnreader.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using game::TGameRecord;
using game::TPGNReader;

// The round-trip test runs this script twice: with `random` to write the source games, and with
// `check` to load the exported ones.
const fs::path ChessJs = fs::path(VELDAN_SOURCE_DIR) / "tests/game/pgn/chessjs.js";

using testsupport::TempDir;

std::string readText(const fs::path& p) {
  std::string s;
  EXPECT_TRUE(plat::readFile(p, s)) << p;
  return s;
}

// A game record from move text, through the reader and the library.
TGameRecord imported(const std::string& moves) {
  // The text must begin with "1.", because that is how the reader finds the first move line. The
  // unnamed stream is destroyed at the end of its statement, so the file is complete before Open
  // reads it.
  TempDir dir;
  std::ofstream(dir.path / "g.pgn", std::ios::binary) << "[Event \"E\"]\n\n" << moves << "\n";
  TPGNReader r;
  r.Init();
  EXPECT_TRUE(r.Open(dir.path / "g.pgn"));
  EXPECT_TRUE(r.ReadGame());
  const game::TBuildResult b = r.BuildGameRecord();
  EXPECT_EQ(b.Result, game::TBuildResult::Outcome::Complete) << b.Message;
  r.Close();
  return r.GameRecord;
}

// The Result tag is left out because each case has its own.
const char* const Tags =
    "[Event \"Open\"]\r\n[Site \"Lisbon\"]\r\n[Date \"2001.02.03\"]\r\n[Round \"4\"]\r\n"
    "[White \"Smith, John\"]\r\n[Black \"Jones\"]\r\n";

// Works on a copy. White and Black are not set here, since PGNGameText takes the names as
// arguments.
TGameRecord tagged(TGameRecord g, const char* result) {
  g.Event = "Open";
  g.Site = "Lisbon";
  g.Date = "2001.02.03";
  g.Round = "4";
  g.Result = result;
  return g;
}

TEST(PGNExport, Text) {
  // Twelve plies fill one line of six moves, so the result lands on the next line; a thirteenth
  // ply starts that line instead. Each move ends in a space and the result begins with one, hence
  // the two spaces in "7.h3  0-1".
  const char* twelve = "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6 5. d3 d6 6. c3 O-O";
  const struct {
    const char* moves;
    // An empty result leaves the tag empty, but the move text still ends in "*".
    const char* result;
    int language;
    std::string text;  // after the tag lines
  } cases[] = {
      {"", "", 0, "[Result \"\"]\r\n\r\n *\r\n\r\n"},  // no moves
      {"", "1/2-1/2", 0, "[Result \"1/2-1/2\"]\r\n\r\n 1/2-1/2\r\n\r\n"},
      {twelve, "1-0", 0,
       "[Result \"1-0\"]\r\n\r\n1.e4 e5 2.Nf3 Nc6 3.Bc4 Bc5 4.O-O Nf6 5.d3 d6 6.c3 O-O \r\n 1-0\r\n\r\n"},
      {"1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6 5. d3 d6 6. c3 O-O 7. h3", "0-1", 0,
       "[Result \"0-1\"]\r\n\r\n1.e4 e5 2.Nf3 Nc6 3.Bc4 Bc5 4.O-O Nf6 5.d3 d6 6.c3 O-O \r\n7.h3  0-1\r\n\r\n"},
      {"1. e4 d5 2. exd5 Qxd5 3. Nc3 Qe6+ 4. Be2 Qxe2+", "*", 2,  // German letters
       "[Result \"*\"]\r\n\r\n1.e4 d5 2.exd5 Dxd5 3.Sc3 De6+ 4.Le2 Dxe2+  *\r\n\r\n"},
      {"1. e4 a6 2. e5 d5 3. exd6", "*", 0, "[Result \"*\"]\r\n\r\n1.e4 a6 2.e5 d5 3.exd6 {e.p.}  *\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // Empty move text cannot go through the reader, which finds no game without a move line, so a
    // blank record stands in.
    TGameRecord g = tagged(*c.moves ? imported(c.moves) : TGameRecord{}, c.result);
    g.Language = static_cast<std::uint8_t>(c.language);
    EXPECT_EQ(game::PGNGameText(g, "Smith, John", "Jones"), Tags + c.text) << c.moves;
  }
  // Every stored ply is written, whatever ply is shown, and tag values are not escaped.
  TGameRecord g = imported("1. e4 e5 2. Nf3");
  // Three plies are stored, so a text that stopped at the shown ply would end after "1.e4".
  g.CurrentPly = 1;
  g.Event = "A \"quoted\" \\ name";
  const std::string text = game::PGNGameText(g, "", "");
  EXPECT_NE(text.find("[Event \"A \"quoted\" \\ name\"]\r\n"), std::string::npos);
  EXPECT_NE(text.find("[White \"\"]\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\n1.e4 e5 2.Nf3  *\r\n\r\n"), std::string::npos) << text;
}

TEST(PGNExport, AppendAndOverwrite) {
  TempDir dir;
  const fs::path f = dir.path / "out.pgn";
  game::WritePGNFile(f, "one\r\n\r\n", false);  // created
  game::WritePGNFile(f, "two\r\n\r\n", false);  // appended
  EXPECT_EQ(readText(f), "one\r\n\r\ntwo\r\n\r\n");
  game::WritePGNFile(f, "three\r\n\r\n", true);
  EXPECT_EQ(readText(f), "three\r\n\r\n");
  EXPECT_THROW(game::WritePGNFile(dir.path / "missing" / "x.pgn", "x", false), plat::FileError);
  EXPECT_THROW(game::WritePGNFile(dir.path / "missing" / "x.pgn", "x", true), plat::FileError);
  // Root may write to a read-only file, so the refusal can be tested only as another user.
  if (geteuid() != 0) {
    ::chmod(f.c_str(), 0444);
    EXPECT_THROW(game::WritePGNFile(f, "x", false), plat::FileError);
    ::chmod(f.c_str(), 0644);
  }
}

// The reader ends move text at an empty line. Without one between the games, the new game's tags
// would be read as more moves of the old game.
TEST(PGNExport, AnAppendAfterAFileWithoutAnEmptyLastLineKeepsBothGames) {
  TempDir dir;
  const std::string added = "[Event \"New\"]\r\n[White \"N, W\"]\r\n\r\n1.d4 d5  *\r\n\r\n";
  struct Case {
    // `between` is what the append has to add: two line ends after "1-0", one after "1-0\n", and
    // nothing once an empty line is there, even with mixed line ends.
    std::string tail, between;
  } cases[] = {
      {"1-0", "\r\n\r\n"},        // no line end
      {"1-0\n", "\r\n"},           // a line end, no empty line
      {"1-0\r\n", "\r\n"},
      {"1-0\n\n", ""},              // as it should be
      {"1-0\r\n\r\n", ""},
      {"1-0\n\r\n", ""},
  };
  for (const Case& c : cases) {
    const fs::path f = dir.path / "theirs.pgn";
    const std::string old = "[Event \"Old\"]\n[White \"O, W\"]\n\n1. e4 e5 " + c.tail;
    { std::ofstream(f, std::ios::binary) << old; }
    game::WritePGNFile(f, added, false);
    EXPECT_EQ(readText(f), old + c.between + added) << c.tail;
    game::TPGNReader r;
    r.Init();
    ASSERT_TRUE(r.Open(f));
    ASSERT_TRUE(r.ReadGame());
    EXPECT_EQ(r.Event.view(), "Old") << c.tail;
    // One move line shows that the old game took in nothing of the new one.
    EXPECT_EQ(r.MoveLineCount(), 1u) << c.tail;
    ASSERT_TRUE(r.ReadGame()) << c.tail;
    EXPECT_EQ(r.Event.view(), "New") << c.tail;
    EXPECT_EQ(r.White.view(), "N, W") << c.tail;
    EXPECT_FALSE(r.ReadGame());
    r.Close();
  }
}

TEST(PGNExport, AFailedAppendLeavesTheFileAsItWas) {
  TempDir dir;
  testsupport::FullDisk disk(dir.path);
  const fs::path f = dir.path / "games.pgn";
  const std::string old = "[Event \"Old\"]\r\n\r\n1.e4 e5 *\r\n\r\n";
  game::WritePGNFile(f, old, false);
  // What is left of the file's last page (or the fault's room) takes part of the new game.
  disk.fill(100);
  // Far more than the room left, so the write fails after it has begun.
  std::string game;
  while (game.size() < 8000) game += "[White \"A player with a long name\"]\r\n";
  // An append must take back the part already written, and an overwrite must not lose the old
  // text.
  for (const bool overwrite : {false, true}) {
    EXPECT_THROW(game::WritePGNFile(f, game, overwrite), plat::FileError);
    EXPECT_EQ(readText(f), old);
  }
  // With no earlier file to keep, a failed write must leave none behind.
  EXPECT_THROW(game::WritePGNFile(dir.path / "new.pgn", game, false), plat::FileError);
  EXPECT_FALSE(fs::exists(dir.path / "new.pgn"));
}

// Reads standard output to its end before pclose waits for the command. A non-zero exit is
// recorded as a failure, but the output is still returned.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Random games of chess.js imported, exported in English, read back; pgn-extract and chess.js
// read the exported file.
TEST(PGNExport, RoundTripAndOtherReaders) {
  TempDir dir;
  const fs::path source = dir.path / "random.pgn", history = dir.path / "history.txt";
  // The limit of 200 plies is the most a record holds; a longer game would not build as Complete.
  const std::string command = "node '" + ChessJs.string() + "' random --seed 77 --games 40 --max-plies 200 --history '" +
                              history.string() + "' > '" + source.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << " (node and tests/node_modules from npm ci are needed)";

  std::vector<TGameRecord> games;
  TPGNReader r;
  r.Init();
  ASSERT_TRUE(r.Open(source));
  const fs::path exported = dir.path / "exported.pgn";
  while (r.ReadGame()) {
    ASSERT_EQ(r.BuildGameRecord().Result, game::TBuildResult::Outcome::Complete);
    games.push_back(r.GameRecord);
    // Appending creates the file for the first game and then collects all forty in it.
    game::WritePGNFile(exported, game::PGNGameText(r.GameRecord, r.White.view(), r.Black.view()), false);
  }
  r.Close();
  ASSERT_EQ(games.size(), 40u);

  // Read back: the same record. Castling is written without "+", so a castling that gives check
  // comes back without its check flag.
  ASSERT_TRUE(r.Open(exported));
  std::size_t n = 0;
  int castlingChecks = 0;
  while (r.ReadGame()) {
    ASSERT_LT(n, games.size());
    ASSERT_EQ(r.BuildGameRecord().Result, game::TBuildResult::Outcome::Complete);
    // A copy, so that clearing check flags leaves the stored games alone.
    TGameRecord expected = games[n];
    for (int p = 1; p <= expected.LastPly; ++p) {
      game::TMoveRec& m = expected.ply(p);
      // Codes 6 and 12 are the kings, and only castling moves a king two squares: 4 to 6 is O-O
      // for White, 74 to 72 is O-O-O for Black.
      const bool castling = (m.MovedPiece == 6 || m.MovedPiece == 12) &&
                            (m.ToSquare == m.FromSquare + 2 || m.ToSquare + 2 == m.FromSquare);
      if (castling && m.Check) {
        m.Check = 0;
        ++castlingChecks;
      }
    }
    EXPECT_EQ(r.GameRecord.toBytes(), expected.toBytes()) << "game " << n + 1;
    ++n;
  }
  r.Close();
  EXPECT_EQ(n, games.size());

  // pgn-extract reads every game without a complaint.
  const fs::path extract = "/usr/games/pgn-extract";
  // A missing program counts as a failure, not a skip, so this check cannot drop out unnoticed.
  if (fs::exists(extract)) {
    const fs::path log = dir.path / "extract.log", out = dir.path / "extract.pgn";
    run("'" + extract.string() + "' -s -l '" + log.string() + "' -o '" + out.string() + "' '" + exported.string() + "'");
    EXPECT_EQ(readText(log), "");
    EXPECT_EQ(countOf(readText(out), "[Event "), 40);
  } else {
    ADD_FAILURE() << extract << " is missing: install the Debian package pgn-extract";
  }

  // chess.js loads every game with all its moves.
  std::istringstream lines(run("node '" + ChessJs.string() + "' check '" + exported.string() + "'"));
  std::size_t g = 0;
  for (std::string line; std::getline(lines, line); ++g) {
    // Guards the index below; too few lines are caught by the count after the loop.
    ASSERT_LT(g, games.size());
    EXPECT_EQ(line.rfind("ok\t", 0), 0u) << "game " << g + 1 << ": " << line;
    // The ply count stands between the first two tabs: "ok\t57\t" gives "57". Without a second tab
    // the rest of the line is taken.
    EXPECT_EQ(line.substr(3, line.find('\t', 3) - 3), std::to_string(games[g].LastPly)) << "game " << g + 1;
  }
  EXPECT_EQ(g, games.size());
  std::printf("round trip: %zu games; %d castlings with check come back without the check flag\n", n, castlingChecks);
}

}  // namespace
