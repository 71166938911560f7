/*
 * Tests the texts made from a game record: move list, subject, headings, date register, diagram
 * and reports, mostly as lists of lines without line ends, which JoinLines adds. gameOf builds the
 * records from short move lists, and longer expected lines are put together with repeat. LastPly
 * sets how far the move list and the subject go, CurrentPly which position the diagram names. A
 * ply's move number is (ply + 1) / 2, and a Black move standing alone gets four dots, as in
 * "2....Nc6".
 */
#include "movemessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chessposition.h"

namespace {

using game::TextLines;
using game::TGameRecord;
using game::TMoveRec;

std::uint8_t S(const char* name) { return static_cast<std::uint8_t>(10 * (name[1] - '1') + (name[0] - 'a')); }

TMoveRec mv(const char* from, const char* to, std::uint8_t piece, std::uint8_t captured = 0) {
  TMoveRec m;
  m.FromSquare = S(from);
  m.ToSquare = S(to);
  m.MovedPiece = piece;
  m.CapturedPiece = captured;
  return m;
}

// A game of the given plies; the board stands on the last one.
TGameRecord gameOf(const std::vector<TMoveRec>& plies, const char* white = "Anna Berg", const char* black = "Carl Dahl") {
  TGameRecord g;
  g.Event = "Club";
  g.Site = "Mail";
  g.Date = "2026.12.27";
  g.Round = "3";
  g.White = white;
  g.Black = black;
  // Moves counts from 0 while plies count from 1, so ply n lies in Moves[n - 1] and White's moves
  // have even indexes.
  for (std::size_t i = 0; i < plies.size(); ++i) g.Moves[i] = plies[i];
  g.LastPly = g.CurrentPly = static_cast<std::uint16_t>(plies.size());
  return g;
}

// 1.e4 e5 2.Nf3 Nc6
std::vector<TMoveRec> openingPlies() {
  return {mv("e2", "e4", 1), mv("e7", "e5", 7), mv("g1", "f3", 2), mv("b8", "c6", 8)};
}

// `plies` pawn steps written "e4" and "e5"; the first White move a knight's
// ("Nf3", one character longer) when asked.
std::vector<TMoveRec> pawnMoves(int plies, bool knightFirst) {
  // The same two pawn steps are repeated though no real game could hold them. The text is made
  // from the stored moves alone, without asking whether they are legal.
  std::vector<TMoveRec> out;
  for (int p = 1; p <= plies; ++p) {
    if (p == 1 && knightFirst) out.push_back(mv("g1", "f3", 2));
    else out.push_back(p % 2 ? mv("e2", "e4", 1) : mv("e7", "e5", 7));
  }
  return out;
}

std::string repeat(const std::string& s, int from, int to) {
  std::string out;
  for (int n = from; n <= to; ++n) out += std::to_string(n) + "." + s;
  return out;
}

// The own address is compared with White's, then with Black's, and the other side is the opponent.
// Without a match both answers are "?"; an opponent found but lacking an address gives an empty
// text instead, so the two cases stay apart.
TEST(OpponentRules, AddressAndName) {
  struct Case {
    const char* me;
    const char* white;
    const char* black;
    const char* address;
    const char* name;
  } cases[] = {
      {"me@x.org", "ME@X.ORG", "you@y.org", "you@y.org", "Carl Dahl"},  // letter case ignored: Black is the opponent
      {"me@x.org", "you@y.org", "Me@X.org", "you@y.org", "Anna Berg"},
      {"me@x.org", "me@x.org", "me@x.org", "me@x.org", "Carl Dahl"},    // White tested first
      {"me@x.org", "a@b", "c@d", "?", "?"},
      {"me@x.org", "me@x.org", "", "", "Carl Dahl"},                    // matching White, Black empty
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game::OpponentAddress(c.me, c.white, c.black), c.address) << c.white << " " << c.black;
    TGameRecord g = gameOf({});
    g.WhiteAddress = c.white;
    g.BlackAddress = c.black;
    EXPECT_EQ(game::OpponentName(c.me, g), c.name);
  }
}

TEST(MoveMessage, FourPliesWithoutOptions) {
  TGameRecord g = gameOf(openingPlies());
  // An empty result is written as "*", the PGN mark for a game still in progress.
  g.Result = "";
  const game::TAsciiBoard board{};
  EXPECT_EQ(game::MoveMessageBody(g, board), (TextLines{"Anna Berg - Carl Dahl", "", "1.e4 e5 2.Nf3 Nc6 *", ""}));
  g.Result = "1-0";
  EXPECT_EQ(game::MoveListLines(g), (TextLines{"1.e4 e5 2.Nf3 Nc6 1-0", ""}));
}

TEST(MoveMessage, NoPliesGiveTheResultAlone) {
  TGameRecord g = gameOf({});
  g.Result = "*";
  EXPECT_EQ(game::MoveListLines(g), (TextLines{"*", ""}));
  // Ply 0 gives move number (0 + 1) / 2 = 0 and, being even, the dots of a Black move, with no
  // move text behind them.
  EXPECT_EQ(game::MoveMessageSubject("Club", "3", g), "Club (3). Move : 0....");
}

TEST(MoveMessage, WrapBeforeWhiteMoveAtSeventyCharacters) {
  // Nine full moves of "e4 e5" make 72 characters: the ninth White token brings the line to 69
  // and stays, its Black reply passes 70 and stays too, the tenth White move starts a new line.
  TGameRecord g = gameOf(pawnMoves(19, false));
  g.Result = "*";
  const std::string line1 = repeat("e4 e5 ", 1, 9);
  ASSERT_EQ(line1.size(), 72u);
  EXPECT_EQ(game::MoveListLines(g), (TextLines{line1, "10.e4 *", ""}));
  // Moves 18 and 19 stay in the record but are no longer listed. Eight full moves make 64
  // characters and "9.e4 " brings them to 69; the "*" then makes 70 and still stays, so the result
  // is not held to the limit that sends a White move to a new line.
  g.LastPly = 17;
  EXPECT_EQ(game::MoveListLines(g), (TextLines{repeat("e4 e5 ", 1, 8) + "9.e4 *", ""}));

  // One character more in the first move: the ninth White token would reach exactly 70.
  TGameRecord k = gameOf(pawnMoves(17, true));
  k.Result = "0-1";
  // 9 characters for the first move and 7 * 8 for the others make 65; "9.e4 " would bring the line
  // to 70, so it wraps, where 69 did not.
  const std::string first = "1.Nf3 e5 " + repeat("e4 e5 ", 2, 8);
  ASSERT_EQ(first.size(), 65u);
  EXPECT_EQ(game::MoveListLines(k), (TextLines{first, "9.e4 0-1", ""}));
}

TEST(MoveMessage, SubjectNamesTheLastPlyInTheGamesLanguage) {
  struct Case {
    int plies;
    int language;
    std::uint16_t currentPly;
    const char* subject;
  } cases[] = {
      {3, 0, 3, "Club (3). Move : 2.Nf3"},
      {3, 1, 3, "Club (3). Move : 2.Cf3"},
      {3, 2, 1, "Club (3). Move : 2.Sf3"},   // the board shows an earlier position
      {4, 3, 4, "Club (3). Move : 2....Cc6"},
      {4, 4, 0, "Club (3). Move : 2....Cc6"},
      {1, 0, 1, "Club (3). Move : 1.e4"},
  };
  for (const Case& c : cases) {
    std::vector<TMoveRec> plies = openingPlies();
    plies.resize(static_cast<std::size_t>(c.plies));
    TGameRecord g = gameOf(plies);
    g.Language = static_cast<std::uint8_t>(c.language);
    // The subject must follow LastPly: the rows with current ply 1 and 0 still name the third and
    // fourth ply.
    g.CurrentPly = c.currentPly;
    EXPECT_EQ(game::MoveMessageSubject("Club", "3", g), c.subject);
  }
}

TEST(MoveMessage, PgnHeadingPutsLastNameFirst) {
  TGameRecord g = gameOf(openingPlies(), "Anna Berg", "Kasparov");
  g.SendPGN = 1;
  g.Result = "*";
  const TextLines tags{"[Event \"Club\"]", "[Site \"Mail\"]", "[Date \"2026.12.27\"]", "[Round \"3\"]"};
  TextLines want = tags;
  // A name of one word has nothing to turn round and gets no comma. The heading ends with a line
  // holding one blank, not with an empty line.
  want.insert(want.end(), {"[White \"Berg, Anna\"]", "[Black \"Kasparov\"]", "[Result \"*\"]", " "});
  EXPECT_EQ(game::MessageHeading(g, true), want);
  // A merged game keeps the names as stored.
  TextLines merged = tags;
  merged.insert(merged.end(), {"[White \"Anna Berg\"]", "[Black \"Kasparov\"]", "[Result \"*\"]", " ",
                               "1.e4 e5 2.Nf3 Nc6 *", ""});
  EXPECT_EQ(game::MergedGameLines(g), merged);
  // Only exactly 1 means PGN.
  g.SendPGN = 2;
  EXPECT_EQ(game::MessageHeading(g, true), (TextLines{"Anna Berg - Kasparov", ""}));
}

TEST(MoveMessage, DateRegisterAndDiagram) {
  TGameRecord g = gameOf(openingPlies());
  g.Result = "*";
  g.SendDateRegister = 1;
  g.SendDiagram = 1;
  g.SentDate = "12/24/26";
  g.ReceivedDate = "";
  g.RepliedDate = "1/2/27";
  g.WhiteTime = 3;
  // Each side's line shows its time and then its total, so 3 and 17 become "3/17". A negative time
  // is written with its sign.
  g.WhiteTotalTime = 17;
  g.BlackTime = -1;
  g.BlackTotalTime = 0;
  game::TChessPosition pos;
  // The diagram's squares come from this position and its last line from the record's moves, so
  // the FEN has to be the position after 2...Nc6 for the two to agree.
  ASSERT_TRUE(pos.SetFEN("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -"));
  game::TAsciiBoard board;
  game::UpdateAsciiBoard(board, pos, 0);
  const std::string frame = " +---+---+---+---+---+---+---+---+";
  // Dates are padded to eight characters and followed by a blank, but an empty date gets no
  // padding. \xB4 is a single byte, not a UTF-8 sequence. In the diagram a star marks Black's
  // pieces.
  const TextLines want{
      "Anna Berg - Carl Dahl", "", "1.e4 e5 2.Nf3 Nc6 *", "",
      " Sent     : 12/24/26 ", " Received : ", " Replied  : 1/2/27   ", "",
      "White\xB4s time :  3/17 (Anna Berg)", "Black\xB4s time :  -1/0 (Carl Dahl)", "",
      "", "", " Black: Carl Dahl", "", frame,
      " | R*|   | B*| Q*| K*| B*| N*| R*| ", frame,
      " | P*| P*| P*| P*|   | P*| P*| P*| ", frame,
      " |   |   | N*|   |   |   |   |   | ", frame,
      " |   |   |   |   | P*|   |   |   | ", frame,
      " |   |   |   |   | P |   |   |   | ", frame,
      " |   |   |   |   |   | N |   |   | ", frame,
      " | P | P | P | P |   | P | P | P | ", frame,
      " | R | N | B | Q | K | B |   | R | ", frame,
      "", " White : Anna Berg", "", " Position after : 2....Nc6", ""};
  EXPECT_EQ(game::MoveMessageBody(g, board), want);
}

TEST(MoveMessage, PositionLineFollowsTheShownPly) {
  TGameRecord g = gameOf(openingPlies());
  const game::TAsciiBoard board{};
  auto positionLine = [&](std::uint16_t ply) {
    g.CurrentPly = ply;
    const TextLines lines = game::DiagramLines(g, board);
    // The last line is empty, so the position line is the one before it. With fewer than two lines
    // at() throws instead of reading outside the list.
    return lines.at(lines.size() - 2);
  };
  EXPECT_EQ(positionLine(3), " Position after : 2.Nf3");
  EXPECT_EQ(positionLine(2), " Position after : 1....e5");
  EXPECT_EQ(positionLine(0), " Position after : 0....");
}

TEST(MoveMessage, RecordsBeyondTwoHundredPliesAreCut) {
  TGameRecord g = gameOf(pawnMoves(200, false));
  g.LastPly = 400;
  g.CurrentPly = 300;
  g.Result = "*";
  const TextLines lines = game::MoveListLines(g);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].ends_with(" 100.e4 e5 *")) << lines[lines.size() - 2];
  EXPECT_EQ(game::MoveMessageSubject("E", "1", g), "E (1). Move : 100....e5");
  const TextLines diagram = game::DiagramLines(g, game::TAsciiBoard{});
  // The list and the subject stop at ply 200, but the number here is still worked out from the
  // stored 300: (300 + 1) / 2 = 150. No move is recorded for that ply, so nothing follows the
  // dots.
  EXPECT_EQ(diagram.at(diagram.size() - 2), " Position after : 150....");
}

// The report of a game with `plies` plies.
TextLines report(game::ReportKind kind, int plies, const char* result) {
  TGameRecord g = gameOf(pawnMoves(plies, true));
  g.Result = result;
  return game::GameReportLines(kind, g, "opp@y.org", "Anna Berg", "Carl Dahl");
}

TEST(GameReport, TwelvePliesALine) {
  // Reports break after 12 plies, which is six full moves, whatever the length of the line. Moves
  // end in a blank and the result brings one of its own: after 24 plies the second line is full
  // and " 1-0" stands alone, after 13 it follows "7.e4 " with two blanks between.
  const std::string six = "1.Nf3 e5 " + repeat("e4 e5 ", 2, 6);
  const std::string twelve = repeat("e4 e5 ", 7, 12);
  const TextLines tags{"[Event \"Club\"]", "[Site \"Mail\"]", "[Date \"2026.12.27\"]", "[Round \"3\"]",
                       "[White \"Berg, Anna\"]", "[Black \"Dahl, Carl\"]", "[Result \"1-0\"]", ""};
  TextLines want24 = tags;
  want24.insert(want24.end(), {six, twelve, " 1-0", ""});
  EXPECT_EQ(report(game::ReportKind::UVRB, 24, "1-0"), want24);

  TextLines want13 = tags;
  want13.insert(want13.end(), {six, "7.e4  1-0", ""});
  EXPECT_EQ(report(game::ReportKind::UVRB, 13, "1-0"), want13);

  // This kind puts the opponent's address and an empty line before the same tags; the moves and
  // the result are laid out alike.
  TextLines oqma{"My opponent email address is : opp@y.org", ""};
  oqma.insert(oqma.end(), tags.begin(), tags.end());
  oqma.insert(oqma.end(), {"1.Nf3 e5  1-0", ""});
  EXPECT_EQ(report(game::ReportKind::OQMA, 2, "1-0"), oqma);
}

TEST(GameReport, FileBytesAndEventEntry) {
  // Each line gets its CR LF, the last one too, and an empty line becomes a bare line end.
  EXPECT_EQ(game::JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(game::EventEntryLines("K-17", "Anna Berg", "me@x.org", 3),
            (TextLines{"BEGIN OQMA ENTRY", "ID: K-17", "Anna Berg", "me@x.org", "3", "END OQMA ENTRY"}));
}

}  // namespace
