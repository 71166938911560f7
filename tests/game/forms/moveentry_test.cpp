/*
 * Enters moves by dragging pieces with made-up mouse events on the flat board and checks the
 * plies, the board and the status line that result. A test sets up a position, drags from square
 * to square, and reads the current game, into which the form writes accepted moves. Stepping back
 * and forth runs over the same stored plies. The last two tests are broader: one compares a whole
 * game with chess.js, the other feeds the form random game files.
 */
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <cstdio>
#include <random>
#include <sstream>

#include "gamefile.h"
#include "notation.h"
#include "smalldialogs.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// The centre of a square with White at the bottom.
QPoint centre(int square) { return {38 * (square % 10) + 19, 38 * (7 - square / 10) + 19}; }

// Turns a name into a square number, rank times ten plus file: "a1" is 0, "e4" is 34 and "h8" is
// 77. The name must be a lower-case file and a rank from 1 to 8, as nothing is checked.
int sq(const char* name) { return 10 * (name[1] - '1') + (name[0] - 'a'); }

// button is the one that changed with this event and held those that are down after it. A move
// changes no button, so drag() passes NoButton there. sendEvent returns after the event has been
// handled, so results can be checked at once.
void mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(p), w.mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

class MoveEntryTest : public ProgramTest {
 protected:
  // The settings file has to be in place before start(), which is why this fixture starts the
  // program itself. Dialogs shown up to then are dropped, so tests count only their own.
  void SetUp() override {
    ProgramTest::SetUp();
    writeText(ini(), game::settingsTemplate());
    start();
    setPosition(game::InitialFEN, 0);
    dialogs->shown.clear();
  }
  // Shows a position with `ply` plies behind it (its parity tells the side to move).
  void setPosition(const char* fen, int ply) {
    game::TGameRecord g = game::defaultGame();
    // centre() works out its points for White at the bottom. With the board turned, the drags
    // would hit the wrong squares.
    g.WhiteAtBottom = 1;
    g.FEN = fen;
    // The plies are counted but not filled in. An even number gives White the move and an odd one
    // Black, whatever side the FEN names.
    g.LastPly = g.CurrentPly = static_cast<std::uint16_t>(ply);
    game::CurrentGame() = g;
    form()->Actualizatablero();
    form()->Setdata();
    form()->Modified = false;
  }
  void drag(const char* from, const char* to, Qt::MouseButton button = Qt::LeftButton) {
    game::TChessDiagram2D& b = *form()->ChessDiagram2D1;
    const QPoint a = centre(sq(from)), z = centre(sq(to));
    mouse(b, QEvent::MouseButtonPress, a, button, button);
    // Four steps lead to the target, the last exactly onto it. From e2 to e4 the pointer goes from
    // (171, 247) to (171, 171), 19 pixels at a time.
    for (int i = 1; i <= 4; ++i) mouse(b, QEvent::MouseMove, a + (z - a) * i / 4, Qt::NoButton, button);
    mouse(b, QEvent::MouseButtonRelease, z, button, Qt::NoButton);
  }
  game::TGameRecord& g() { return game::CurrentGame(); }
  // Gives the piece code on a square: 0 for empty, and for Black six more than for the same White
  // piece, so pawns are 1 and 7 and rooks 4 and 10.
  std::uint8_t at(const char* s) { return form()->PiezaEn(static_cast<std::uint8_t>(sq(s))); }
  // Cuts the FEN at its first space, which leaves the pieces alone, without side to move and
  // castling rights.
  std::string placement() {
    const std::string fen = form()->ChessDiagram2D1->Position().GetFEN();
    return fen.substr(0, fen.find(' '));
  }
};

}  // namespace

TEST_F(MoveEntryTest, ALegalMoveBecomesTheNextPly) {
  drag("e2", "e4");
  ASSERT_EQ(g().CurrentPly, 1);
  EXPECT_EQ(g().LastPly, 1);
  const game::TMoveRec m = g().ply(1);
  // From 14 (e2), to 34 (e4), and in fifth place the moved piece, 1 for a White pawn.
  EXPECT_EQ(m.toBytes(), (std::array<std::uint8_t, 11>{14, 34, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(at("e4"), 1);
  EXPECT_EQ(at("e2"), 0);
  EXPECT_EQ(g().FEN.str(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - ");
  EXPECT_TRUE(form()->Modified);
  EXPECT_EQ(form()->PlayerLabel->text(), "1.e4  Black to play");
  // Any mouse button drags.
  drag("e7", "e5", Qt::RightButton);
  EXPECT_EQ(g().CurrentPly, 2);
  EXPECT_EQ(form()->PlayerLabel->text(), "1...e5  White to play");
}

TEST_F(MoveEntryTest, AnIllegalMovePutsThePieceBack) {
  const std::string before = placement();
  // A copy of the picture itself, so that later painting on the board cannot change it.
  const QImage screen = form()->ChessDiagram2D1->GetCanvas().copy();
  // Each pair fails for a reason of its own: a pawn going three squares, a Black move on White's
  // turn, a knight moving straight, a bishop blocked by the pawn on e2, and a rook onto its own
  // pawn.
  for (auto [from, to] : {std::pair{"e2", "e5"}, {"e7", "e5"}, {"g1", "g3"}, {"f1", "b5"}, {"a1", "a2"}}) {
    drag(from, to);
    EXPECT_EQ(g().CurrentPly, 0) << from << to;
  }
  EXPECT_EQ(placement(), before);
  EXPECT_EQ(form()->ChessDiagram2D1->GetCanvas(), screen);  // the piece is drawn on its square again
  EXPECT_FALSE(form()->Modified);
}

TEST_F(MoveEntryTest, ANewMoveAfterTakingBackDropsTheLaterPlies) {
  for (auto [from, to] : {std::pair{"e2", "e4"}, {"e7", "e5"}, {"g1", "f3"}, {"b8", "c6"}, {"f1", "b5"}}) drag(from, to);
  ASSERT_EQ(g().LastPly, 5);
  for (int i = 0; i < 3; ++i) form()->SpeedButton3->click();
  EXPECT_EQ(g().CurrentPly, 2);
  // Taking back moves the current ply and leaves the later ones stored, so they can still be
  // played forward again.
  EXPECT_EQ(g().LastPly, 5);
  EXPECT_EQ(at("f3"), 0);
  EXPECT_EQ(at("g1"), 2);
  // Ply 3 is written anew and plies 4 and 5 go, since they no longer fit the game.
  drag("d2", "d4");
  EXPECT_EQ(g().CurrentPly, 3);
  EXPECT_EQ(g().LastPly, 3);
  EXPECT_EQ(g().ply(3).FromSquare, sq("d2"));
}

TEST_F(MoveEntryTest, PromotionAsksForThePiece) {
  // item is the row chosen in the dialog, stored the piece code expected in the ply and on the
  // board, and captured the code of the piece taken, 0 for none.
  struct Case { const char* fen; int ply; const char* from; const char* to; int item; std::uint8_t stored; std::uint8_t captured; };
  // The rows run from the highest code down: White gets 5 - item, so row 0 gives 5 and row 3 gives
  // 2. Black gets six more, 11 down to 8. The two captures take a rook.
  const Case cases[] = {
      {"1r2k3/P7/8/8/8/8/8/4K3 w - -", 0, "a7", "a8", 0, 5, 0},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - -", 0, "a7", "b8", 1, 4, 10},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - -", 0, "a7", "a8", 2, 3, 0},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - -", 0, "a7", "a8", 3, 2, 0},
      {"4k3/8/8/8/8/8/p7/1R2K3 b - -", 1, "a2", "a1", 0, 11, 0},
      {"4k3/8/8/8/8/8/p7/1R2K3 b - -", 1, "a2", "b1", 1, 10, 4},
      {"4k3/8/8/8/8/8/p7/1R2K3 b - -", 1, "a2", "a1", 2, 9, 0},
      {"4k3/8/8/8/8/8/p7/1R2K3 b - -", 1, "a2", "a1", 3, 8, 0},
  };
  for (const Case& c : cases) {
    setPosition(c.fen, c.ply);
    dialogs->shown.clear();
    bool pawnShownOnTarget = false;
    dialogs->modalHandlers["game::TPromotionDialog"] = [&](QDialog& d) {
      // While the dialog is up the pawn already stands on the last rank. The new piece replaces it
      // once the dialog has closed.
      pawnShownOnTarget = at(c.to) == (c.ply % 2 ? 7 : 1);
      static_cast<game::TPromotionDialog&>(d).select(c.item);
      return plat::mrCancel;  // closed by its frame: the same as OK
    };
    drag(c.from, c.to);
    ASSERT_EQ(g().CurrentPly, c.ply + 1) << c.fen << " " << c.to;
    const game::TMoveRec m = g().ply(c.ply + 1);
    EXPECT_EQ(m.Promotion, c.stored);
    EXPECT_EQ(m.MovedPiece, c.ply % 2 ? 7 : 1);
    EXPECT_EQ(m.CapturedPiece, c.captured);
    EXPECT_EQ(at(c.to), c.stored);
    EXPECT_TRUE(pawnShownOnTarget);
    EXPECT_EQ(dialogs->shown.size(), 1u);
    // Taking it back brings the pawn and the captured piece back.
    form()->SpeedButton3->click();
    EXPECT_EQ(at(c.from), c.ply % 2 ? 7 : 1);
    EXPECT_EQ(at(c.to), c.captured);
  }
}

TEST_F(MoveEntryTest, EnPassantAndCastlingBytes) {
  setPosition("r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq d6", 0);
  drag("e5", "d6");
  ASSERT_EQ(g().CurrentPly, 1);
  // The eighth byte marks the capture en passant. It is needed because the taken pawn stands on d5
  // and not on the target square d6.
  EXPECT_EQ(g().ply(1).toBytes(), (std::array<std::uint8_t, 11>{44, 53, 0, 1, 1, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(at("d5"), 0);
  EXPECT_EQ(game::MoveToText(g().ply(1), 0), "exd6 {e.p.}");
  drag("e8", "c8");  // long castling: the rook follows
  // Castling is stored as the king's move alone, e8 (74) to c8 (72) by piece 12. The rook's part
  // follows from that and has no entry of its own.
  EXPECT_EQ(g().ply(2).toBytes(), (std::array<std::uint8_t, 11>{74, 72, 0, 1, 12, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(at("d8"), 10);
  EXPECT_EQ(at("a8"), 0);
  drag("e1", "g1");
  EXPECT_EQ(at("f1"), 4);
  EXPECT_EQ(at("h1"), 0);
  // Taking back restores the rook and the pawn taken en passant.
  for (int i = 0; i < 3; ++i) form()->SpeedButton3->click();
  EXPECT_EQ(placement(), "r3k2r/8/8/3pP3/8/8/8/R3K2R");
}

TEST_F(MoveEntryTest, CheckAndDisambiguationAreMarked) {
  setPosition("4k3/8/8/8/8/8/8/1N2KN2 w - -", 0);
  drag("b1", "d2");
  // The knights on b1 and f1 both reach d2, so the file has to be named: 0x01 stands for that and
  // gives "Nbd2".
  EXPECT_EQ(g().ply(1).Disambiguation, 0x01);
  EXPECT_EQ(game::MoveToText(g().ply(1), 0), "Nbd2");
  setPosition("4k3/8/8/R7/8/8/8/R3K3 w - -", 0);
  drag("a1", "a3");
  // Both rooks are on the a-file and reach a3, so the file would not tell them apart. 0x10 marks
  // that the rank is needed.
  EXPECT_EQ(g().ply(1).Disambiguation, 0x10);
  // The king steps onto the d-file so that the rook move to d3 gives check. That is ply 3, White's
  // second move, hence "2.Rd3+".
  drag("e8", "d8");
  drag("a3", "d3");
  EXPECT_EQ(g().ply(3).Check, 1);
  EXPECT_EQ(form()->PlayerLabel->text(), "2.Rd3+  Black to play");
}

TEST_F(MoveEntryTest, AMoveThatLeavesTheOwnKingAttackedIsStored) {
  setPosition("4k3/8/8/8/8/8/4R3/r3K3 w - -", 0);  // the rook on e2 may leave the e-file
  // The rook on a1 attacks the king along the empty first rank, and a move to a2 neither blocks
  // nor takes it. The move is stored all the same, since a king left attacked is not among the
  // things checked.
  drag("e2", "a2");
  EXPECT_EQ(g().CurrentPly, 1);
  drag("e1", "f2");  // a king step next to nothing; the rook on a1 does not matter
  EXPECT_EQ(g().CurrentPly, 1);  // not White's turn
  drag("a1", "a2");
  EXPECT_EQ(g().CurrentPly, 2);
  EXPECT_EQ(g().ply(2).CapturedPiece, 4);
}

TEST_F(MoveEntryTest, TheTwoHundredthPlyIsTheLast) {
  // Starting from a count of 198 leaves room for exactly two more plies without playing the rest.
  setPosition(game::InitialFEN, 198);
  drag("g1", "f3");  // ply 199 (Black's turn by parity is not asked: 198 is even)
  ASSERT_EQ(g().CurrentPly, 199);
  drag("g8", "f6");
  ASSERT_EQ(g().CurrentPly, 200);
  form()->Modified = false;
  const std::string before = placement();
  // White is to move and the knight can go to g5, so the count is the one reason to refuse it.
  drag("f3", "g5");
  EXPECT_EQ(g().CurrentPly, 200);
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Too many moves!"});
  EXPECT_EQ(placement(), before);
  EXPECT_FALSE(form()->Modified);
}

TEST_F(MoveEntryTest, NavigationReachesBothEndsAndStopsThere) {
  for (auto [from, to] : {std::pair{"e2", "e4"}, {"e7", "e5"}, {"g1", "f3"}}) drag(from, to);
  const std::string end = placement();
  form()->Modified = false;
  // At the end, neither one step forward nor the jump to the end may mark the game changed.
  form()->SpeedButton9->click();  // already at the end
  form()->EndButton->click();
  EXPECT_FALSE(form()->Modified);
  form()->SpeedButton2->click();
  EXPECT_EQ(g().CurrentPly, 0);
  EXPECT_EQ(placement(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR");
  EXPECT_EQ(form()->PlayerLabel->text(), " White to play");
  // Stepping counts as a change because the current ply is part of the stored game.
  EXPECT_TRUE(form()->Modified);
  form()->Modified = false;
  form()->SpeedButton2->click();
  form()->SpeedButton3->click();
  EXPECT_FALSE(form()->Modified);
  // One ply forward, where EndButton below goes straight to the last.
  form()->SpeedButton9->click();
  EXPECT_EQ(g().CurrentPly, 1);
  EXPECT_EQ(form()->PlayerLabel->text(), "1.e4  Black to play");
  form()->EndButton->click();
  EXPECT_EQ(g().CurrentPly, 3);
  EXPECT_EQ(placement(), end);
}

TEST_F(MoveEntryTest, InvertBoardTwiceRestoresTheCaptions) {
  const QString letters = form()->letras->text();
  form()->ReverseBoard();
  EXPECT_FALSE(form()->ChessDiagram2D1->WhiteIsAtBottom());
  EXPECT_EQ(g().WhiteAtBottom, 0);
  // The captions have to change in between. Otherwise the comparison after the second turn would
  // pass even if they never did.
  EXPECT_NE(form()->letras->text(), letters);
  form()->Modified = false;
  form()->ReverseBoard();
  EXPECT_EQ(form()->letras->text(), letters);
  EXPECT_TRUE(form()->Modified);
  // A game stored with Black at the bottom shows so after loading.
  g().WhiteAtBottom = 0;
  form()->Actualizatablero();
  EXPECT_FALSE(form()->ChessDiagram2D1->WhiteIsAtBottom());
}

// A whole real game played by dragging ends where chess.js says it ends, and every stored ply
// is written as chess.js writes it ("#" is written "+").
TEST_F(MoveEntryTest, AWholeGameEndsInTheReferencePosition) {
  const std::string modules = std::string(VELDAN_SOURCE_DIR) + "/tests/node_modules";
  if (!fs::exists(modules + "/chess.js")) GTEST_SKIP() << "chess.js is not installed (npm ci in tests/)";
  const char* game = "e4 e5 Nf3 d6 d4 Bg4 dxe5 Bxf3 Qxf3 dxe5 Bc4 Nf6 Qb3 Qe7 Nc3 c6 Bg5 b5 Nxb5 cxb5 Bxb5+ Nbd7 "
                     "O-O-O Rd8 Rxd7 Rxd7 Rd1 Qe6 Bxd7+ Nxd7 Qb8+ Nxb8 Rd8#";
  // The script prints one line with from, to and move text for each ply and then the final
  // placement on a line of its own. It uses single quotes throughout because the shell command
  // wraps it in double ones.
  const std::string script = "const {Chess}=require('" + modules + "/chess.js');const c=new Chess();"
                             "for(const m of '" + game + "'.split(' '))c.move(m);"
                             "for(const h of c.history({verbose:true}))console.log(h.from,h.to,h.san);"
                             "console.log(c.fen().split(' ')[0]);";
  FILE* p = popen(("node -e \"" + script + "\"").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::array<std::string, 3>> plies;
  std::string finalPlacement;
  char line[256];
  while (fgets(line, sizeof line, p)) {
    std::istringstream words(line);
    std::array<std::string, 3> w;
    words >> w[0] >> w[1] >> w[2];
    // A line without a third word is the placement, as a FEN placement contains no spaces.
    if (!w[2].empty()) plies.push_back(w);
    else finalPlacement = w[0];
  }
  // pclose gives the exit status of node, so a script that broke off is caught before its output
  // is used.
  ASSERT_EQ(pclose(p), 0);
  // Sixteen full moves and White's seventeenth. The check is fatal because the loop below indexes
  // 33 entries.
  ASSERT_EQ(plies.size(), 33u);
  for (const auto& [from, to, san] : plies) drag(from.c_str(), to.c_str());
  ASSERT_EQ(g().CurrentPly, 33);
  EXPECT_EQ(placement(), finalPlacement);
  for (int i = 0; i < 33; ++i) {
    std::string expected = plies[static_cast<std::size_t>(i)][2];
    if (expected.back() == '#') expected.back() = '+';
    EXPECT_EQ(game::MoveToText(g().ply(i + 1), 0), expected) << "ply " << i + 1;
  }
}

// Game files arrive by mail: whatever bytes a valid-looking file holds, loading, showing and
// stepping through it must not crash or hang.
TEST_F(MoveEntryTest, AnyBytesOfAGameFileCanBeShownAndStepped) {
  // The seed is fixed, so each run builds the same files and a failure can be repeated.
  std::mt19937 rng(11);
  for (int round = 0; round < 150; ++round) {
    std::string b(2745, '\0');
    for (char& c : b) c = static_cast<char>(rng());
    // The file starts with a length byte of 6 and the six letters it counts. Without this start
    // the random bytes would not look like a game file.
    b.replace(0, 7, "\x06VELDAN");
    const std::uint16_t last = static_cast<std::uint16_t>(rng() % 201);
    // The counts are kept in range, last from 0 to 200 and current from 0 to last. Everything else
    // outside the header stays random, including the plies and the texts.
    const std::uint16_t current = static_cast<std::uint16_t>(last ? rng() % (last + 1) : 0);
    // Both counts are stored low byte first: 200 is written as 0xC8 and then 0.
    b[2651] = static_cast<char>(last & 0xFF);
    b[2652] = static_cast<char>(last >> 8);
    b[2653] = static_cast<char>(current & 0xFF);
    b[2654] = static_cast<char>(current >> 8);
    writeText(dir.path / "games" / "mail.vld", b);
    // Fatal, since after a refused file the steps below would run on the game of the round before.
    ASSERT_TRUE(form()->LoadFromFile((dir.path / "games" / "mail.vld").string(), game::CurrentGame()));
    form()->Actualizatablero();
    form()->Setdata();
    form()->FwdButtonClick();
    for (int i = 0; i < 5; ++i) form()->BackButtonClick();
    form()->NextButtonClick();
    form()->RewButtonClick();
    form()->GetData();
    // The contents are random, so no particular position can be expected. What must hold after the
    // stepping is that the current ply has not run past the last.
    EXPECT_LE(g().CurrentPly, g().LastPly);
  }
}
