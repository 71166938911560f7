/*
 * Checks the chess board control: which square lies under a pixel, how squares and pieces are
 * drawn, how a piece is dragged and how a move is animated. Most tests use the fixture Board,
 * which holds one control in test colours and logs its mouse events. Helpers send it Qt mouse
 * events, and the resulting picture is compared with the piece bitmaps or with a second board set
 * up by hand. The colour function is shared by all boards, so the fixture sets it before a test
 * and puts the default back afterwards. A drag changes the picture and the reported move but not
 * the position, which is why some tests call Redraw between two drags.
 */
#include "chessdiagram.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <cstdlib>
#include <vector>

#include "notation.h"

namespace {

using game::TChessDiagram;
using game::TChessDiagram2D;
using game::TMoveRec;

// Side of a square in pixels. The board is 8 * 38 = 304 pixels wide and high, and the middle of a
// square lies 19 pixels in from its corner.
constexpr int Sq = 38;

// The board's number of a square is 10 * rank + file, both counted from 0: "e4" gives 10 * 3 + 4 =
// 34 and "h8" gives 77. The name must be a lower-case file letter followed by a digit from 1 to 8.
std::uint8_t S(const char* name) { return static_cast<std::uint8_t>(10 * (name[1] - '1') + (name[0] - 'a')); }

// Mouse input as the window system delivers it.
void send(QWidget& w, QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
  // The point is passed in the widget's own coordinates and in those of the screen. It may lie
  // outside the widget, as it does in Qt when the pointer leaves with a button held down.
  QMouseEvent e(type, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), button, held, Qt::NoModifier);
  // sendEvent runs the handler before it returns, so a test can check the board on its next line
  // without an event loop.
  QApplication::sendEvent(&w, &e);
}
// In Qt the held buttons of a press include the one just pressed, while those of a release no
// longer do. Hence b twice here and NoButton in release.
void press(QWidget& w, int x, int y, Qt::MouseButton b = Qt::LeftButton) { send(w, QEvent::MouseButtonPress, x, y, b, b); }
void moveTo(QWidget& w, int x, int y, Qt::MouseButtons held = Qt::LeftButton) {
  send(w, QEvent::MouseMove, x, y, Qt::NoButton, held);
}
void release(QWidget& w, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
  send(w, QEvent::MouseButtonRelease, x, y, b, Qt::NoButton);
}

// Colours of the board in tests: red dark squares, blue light squares.
constexpr std::uint32_t Red = 0x0000FF, Blue = 0xFF0000;

// One control in the start position with a log of its mouse events. downs and ups list button and
// point in the order of arrival. upMove holds the move of the last mouse-up and keeps its old
// value when no further one fires.
class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pair is the dark colour first, then the light one. The control was already drawn in the
    // default colours when it was constructed, so the Redraw has to follow the change.
    TChessDiagram::SquareColors = [] { return std::pair<std::uint32_t, std::uint32_t>(Red, Blue); };
    board.Redraw();
    board.OnMouseDown = [this](TChessDiagram* sender, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
      EXPECT_EQ(sender, &board);
      downs.push_back({b, x, y});
    };
    board.OnMouseUp = [this](TChessDiagram* sender, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
      EXPECT_EQ(sender, &board);
      ups.push_back({b, x, y});
      // Fetched inside the event, so the tests see the move as a handler gets it at that moment.
      sender->GetMove(upMove);
    };
  }
  // The colour function outlives the fixture, and a test without the fixture expects the default
  // green and white.
  void TearDown() override {
    TChessDiagram::SquareColors = [] { return std::pair<std::uint32_t, std::uint32_t>(32768, 16777215); };
  }

  // The pixels of one square as shown.
  QImage block(const QImage& img, std::uint8_t square) const { return img.copy(QRect(board.SquareCorner(square), QSize(Sq, Sq))); }
  QImage shown(std::uint8_t square) const { return block(board.GetCanvas(), square); }
  // A dragged picture centred on this point covers the square exactly.
  QPoint centre(const char* square) const { return board.SquareCorner(S(square)) + QPoint(Sq / 2, Sq / 2); }

  struct Click {
    Qt::MouseButton button;
    int x, y;
  };
  TChessDiagram2D board;
  std::vector<Click> downs, ups;
  TMoveRec upMove;
};

// Windows colours keep red in the lowest byte and Qt's keep blue there: 0x0000FF becomes qRgb(255,
// 0, 0), and the default 32768, which is 0x8000, becomes a green of 128.
QRgb rgb(std::uint32_t windowsColour) {
  return qRgb(windowsColour & 0xFF, (windowsColour >> 8) & 0xFF, (windowsColour >> 16) & 0xFF);
}

TEST(ChessDiagram, StartsAsTheControlOfTheMainWindowExpects) {
  TChessDiagram2D board;
  EXPECT_EQ(board.Version(), "1.0");
  EXPECT_TRUE(board.WhiteIsAtBottom());
  EXPECT_EQ(board.size(), QSize(304, 304));
  EXPECT_EQ(board.GetCanvas().size(), QSize(304, 304));
  EXPECT_EQ(board.Position().GetFEN(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ");
  EXPECT_EQ(board.DragPromotion(), 5);
  EXPECT_FALSE(board.Dragging());
  EXPECT_FALSE(board.Animating());
  EXPECT_EQ(board.MovingPiece(), 1);
  TMoveRec m;
  // A value other than the default, so that the comparison below fails unless GetMove overwrites
  // this field too.
  m.MovedPiece = 9;
  board.GetMove(m);
  TMoveRec expected;
  expected.Reserved3 = 1;
  EXPECT_EQ(m, expected);
  // Default colours: green dark squares, white light ones.
  EXPECT_EQ(board.GetCanvas().pixel(0, 303), qRgb(0, 128, 0));    // a1, dark
  // Column 38 is the first one of the second square, and row 303 is the lowest of the board.
  EXPECT_EQ(board.GetCanvas().pixel(38, 303), qRgb(255, 255, 255));  // b1, light
  // The base control has no squares.
  TChessDiagram base;
  // 255 means no square; the numbers of real squares run from 0 to 77.
  EXPECT_EQ(base.SquareAt(10, 10), 255);
}

// Pictures 1 to 12 go by piece code, and the mask of piece n is bitmap n + 12. A mask is black
// where the piece covers the square and white where the square shows through. The loop also counts
// the light pixels of each picture for the comparison of white and black pieces further down.
TEST(ChessDiagram, PieceBitmapsByResourceName) {
  int lightPixels[13] = {};
  for (int n = 1; n <= 12; ++n) {
    const QImage picture = game::LoadPieceBitmap("PIECE" + QString::number(n));
    const QImage mask = game::LoadPieceBitmap("PIECE" + QString::number(n + 12));
    ASSERT_EQ(picture.size(), QSize(38, 38)) << n;
    ASSERT_EQ(mask.size(), QSize(38, 38)) << n;
    int inside = 0;
    for (int y = 0; y < 38; ++y)
      for (int x = 0; x < 38; ++x) {
        const QRgb m = mask.pixel(x, y) & 0xFFFFFF, p = picture.pixel(x, y) & 0xFFFFFF;
        ASSERT_TRUE(m == 0 || m == 0xFFFFFF) << "a mask is black or white";
        if (m == 0xFFFFFF) {
          ASSERT_EQ(p, 0u) << "a picture is black outside the outline";
        } else {
          ++inside;
          if (qGray(p) > 200) ++lightPixels[n];
        }
      }
    // Of the 38 * 38 = 1444 pixels more than 150 must belong to the piece, so an empty outline
    // fails here.
    EXPECT_GT(inside, 150) << n;
    // Other tests rely on this, as they read the colour of a square from its corner pixels even
    // when a piece stands on it.
    for (QPoint corner : {QPoint(0, 0), QPoint(37, 0), QPoint(0, 37), QPoint(37, 37)})
      EXPECT_EQ(mask.pixel(corner) & 0xFFFFFF, 0xFFFFFFu) << "the square's corners lie outside every piece";
  }
  // Codes 1 to 6 are the white pieces and 7 to 12 the black ones in the same order, so the black
  // code is the white one plus 6.
  for (int kind = 1; kind <= 6; ++kind)
    EXPECT_GT(lightPixels[kind], 2 * lightPixels[kind + 6]) << "the white piece is lighter than the black one";
  EXPECT_TRUE(game::LoadPieceBitmap("PIECE0").isNull());
  EXPECT_TRUE(game::LoadPieceBitmap("PIECE25").isNull());
  // The number has to be written without a leading zero. A name that matches no bitmap gives a
  // null image.
  EXPECT_TRUE(game::LoadPieceBitmap("PIECE01").isNull());
  EXPECT_TRUE(game::LoadPieceBitmap("BISHOP").isNull());
}

TEST_F(Board, GeometryWithWhiteAtTheBottom) {
  EXPECT_EQ(board.SquareCorner(S("a1")), QPoint(0, 266));
  EXPECT_EQ(board.SquareCorner(S("h8")), QPoint(266, 0));
  // File e has four files to its left and rank 4 has four ranks above it, so both offsets are 4 *
  // 38 = 152.
  EXPECT_EQ(board.SquareCorner(S("e4")), QPoint(152, 152));
  EXPECT_EQ(board.SquareAt(0, 0), S("a8"));
  EXPECT_EQ(board.SquareAt(303, 303), S("h1"));
  EXPECT_EQ(board.SquareAt(171, 171), S("e4"));
}

TEST_F(Board, GeometryWithBlackAtTheBottom) {
  // Kept from before the turn. No Redraw follows below, so SetWhiteIsAtBottom has to draw the
  // board itself.
  const QImage rookOnA1 = shown(S("a1"));
  board.SetWhiteIsAtBottom(false);
  EXPECT_EQ(board.SquareAt(0, 0), S("h1"));
  EXPECT_EQ(board.SquareCorner(S("a1")), QPoint(266, 0));
  EXPECT_EQ(board.SquareCorner(S("h8")), QPoint(0, 266));
  EXPECT_EQ(board.SquareAt(303, 303), S("a8"));
  // The picture moved with the square, at once.
  EXPECT_EQ(board.GetCanvas().copy(266, 0, Sq, Sq), rookOnA1);
  EXPECT_EQ(board.GetCanvas().copy(0, 266, Sq, Sq), block(board.GetCanvas(), S("h8")));
  // The text diagram does not follow the board's orientation.
  game::TAsciiBoard before, after;
  game::UpdateAsciiBoard(before, game::TChessPosition(), 0);
  game::UpdateAsciiBoard(after, board.Position(), 0);
  EXPECT_EQ(after, before);
  // Row 0 of the text diagram is rank 1, and white pieces are capital letters.
  EXPECT_EQ(std::string(after[0].begin(), after[0].end()), "RNBQKBNR");
}

TEST_F(Board, PointsOffTheBoardGoToTheNearestEdgeSquare) {
  // Each coordinate is limited to 19..285 and then divided by 38. For 304, 150 the x becomes 285,
  // which is column 7, and y falls in row 3 from the top: h5 with white at the bottom, a4 with
  // black there.
  struct { int x, y; const char* white; const char* black; } cases[] = {
      {-100, -100, "a8", "h1"}, {1000, 1000, "h1", "a8"}, {-5, 1000, "a1", "h8"}, {1000, -5, "h8", "a1"},
      {18, 18, "a8", "h1"},     {285, 285, "h1", "a8"},   {286, 0, "h8", "a1"},   {37, 38, "a7", "h2"},
      {38, 37, "b8", "g1"},     {304, 150, "h5", "a4"},
  };
  for (const auto& c : cases) {
    board.SetWhiteIsAtBottom(true);
    EXPECT_EQ(board.SquareAt(c.x, c.y), S(c.white)) << c.x << "," << c.y;
    board.SetWhiteIsAtBottom(false);
    EXPECT_EQ(board.SquareAt(c.x, c.y), S(c.black)) << c.x << "," << c.y;
  }
  int x = -7, y = 300;
  board.ClampToBoard(x, y);
  // The limits lie half a square inside the edges, so a picture centred on the point stays on the
  // board: 285 - 19 + 38 = 304.
  EXPECT_EQ(QPoint(x, y), QPoint(19, 285));
}

TEST_F(Board, EverySquareInItsColourAroundThePieces) {
  for (bool whiteAtBottom : {true, false}) {
    board.SetWhiteIsAtBottom(whiteAtBottom);
    for (int r = 0; r < 8; ++r)
      for (int f = 0; f < 8; ++f) {
        const std::uint8_t s = game::squareAt(r, f);
        const QRgb expected = rgb(TChessDiagram::IsLightSquare(s) ? Blue : Red);
        const QPoint c = board.SquareCorner(s);
        EXPECT_EQ(board.GetCanvas().pixel(c), expected) << int(s);
        EXPECT_EQ(board.GetCanvas().pixel(c + QPoint(37, 37)), expected) << int(s);
      }
  }
  EXPECT_FALSE(TChessDiagram::IsLightSquare(S("a1")));
  EXPECT_TRUE(TChessDiagram::IsLightSquare(S("h1")));
  EXPECT_TRUE(TChessDiagram::IsLightSquare(S("a8")));
}

TEST_F(Board, APieceIsMaskedOntoItsSquare) {
  // Each code is drawn over the one before it on the same two squares, so remains of the previous
  // piece would show up in the comparison.
  for (std::uint8_t code = 1; code <= 12; ++code) {
    const QImage picture = game::LoadPieceBitmap("PIECE" + QString::number(code));
    const QImage mask = game::LoadPieceBitmap("PIECE" + QString::number(code + 12));
    for (const char* name : {"d4", "e4"}) {  // a dark and a light square
      const std::uint8_t s = S(name);
      board.PutPiece(code, s);
      EXPECT_EQ(board.Position().GetPiece(s), code);
      const QImage img = shown(s);
      const QRgb square = rgb(TChessDiagram::IsLightSquare(s) ? Blue : Red);
      for (int y = 0; y < Sq; ++y)
        for (int x = 0; x < Sq; ++x) {
          const bool outside = (mask.pixel(x, y) & 0xFFFFFF) != 0;
          ASSERT_EQ(img.pixel(x, y), outside ? square : picture.pixel(x, y)) << int(code) << " " << name << " " << x << "," << y;
        }
    }
  }
  // An unknown code draws an empty square.
  board.DrawSquare(13, S("d4"));
  // Code 0 is the empty square and takes away the last piece the loop left on e4.
  board.PutPiece(0, S("e4"));
  for (const char* name : {"d4", "e4"}) {
    QImage plain(Sq, Sq, QImage::Format_RGB32);
    plain.fill(rgb(TChessDiagram::IsLightSquare(S(name)) ? Blue : Red));
    EXPECT_EQ(shown(S(name)), plain);
  }
}

TEST_F(Board, ColoursAreReadAtEveryDrawing) {
  TChessDiagram::SquareColors = [] { return std::pair<std::uint32_t, std::uint32_t>(0x00FF00, 0x000000); };
  board.RedrawSquare(S("a3"));  // dark
  EXPECT_EQ(shown(S("a3")).pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(shown(S("a5")).pixel(0, 0), rgb(Red)) << "other squares keep their picture until redrawn";
  board.Redraw();
  EXPECT_EQ(shown(S("a5")).pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(shown(S("b5")).pixel(0, 0), qRgb(0, 0, 0));
}

TEST_F(Board, ThePaintEventShowsTheBoardPicture) {
  board.PutPiece(5, S("e4"));
  // Comparing two QImages also compares their pixel formats, so the grabbed picture is first
  // converted to that of the canvas.
  const QImage painted = board.grab(QRect(0, 0, 304, 304)).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(painted, board.GetCanvas());
}

TEST_F(Board, DraggingRedrawsOnlyTheRectangleThePieceCrosses) {
  const QImage start = board.GetCanvas();
  const QPoint e2 = centre("e2");
  press(board, e2.x() + 5, e2.y() - 3);
  ASSERT_TRUE(board.Dragging());
  EXPECT_EQ(board.MovingPiece(), 1);
  EXPECT_EQ(board.DragMove().FromSquare, S("e2"));
  EXPECT_EQ(board.DragMove().ToSquare, S("e2"));
  EXPECT_EQ(board.GetCanvas(), start) << "pressing alone changes nothing on the screen";
  // OffscreenBoard: the board without the piece, made from the control's own picture.
  TChessDiagram2D withoutPawn;
  // Writing through Position() draws nothing, so every reference board needs a Redraw before its
  // picture is used. It comes out in red and blue because the colour function is shared.
  withoutPawn.Position().SetPiece(0, S("e2"));
  withoutPawn.Redraw();
  EXPECT_EQ(board.OffscreenBoard(), withoutPawn.GetCanvas());

  // One step: only the union of the old and the new 38 x 38 rectangles changes.
  const QImage before = board.GetCanvas();
  const QPoint to(e2.x() + 10, e2.y() - 30);
  moveTo(board, to.x(), to.y());
  // The pawn leaves the rectangle at 152, 228 and arrives at 162, 198. The union therefore starts
  // at 152, 198 and is 48 pixels wide and 68 high.
  const QRect changed = QRect(board.SquareCorner(S("e2")), QSize(Sq, Sq)).united(QRect(to - QPoint(19, 19), QSize(Sq, Sq)));
  for (int y = 0; y < 304; ++y)
    for (int x = 0; x < 304; ++x)
      if (!changed.contains(x, y)) ASSERT_EQ(board.GetCanvas().pixel(x, y), before.pixel(x, y)) << x << "," << y;
  // The picture is centred on the pointer wherever the piece was picked up: the pointer at 181,
  // 217 puts its corner at 162, 198. The press was 5 pixels right of the middle and 3 above it,
  // and that offset is not kept.
  EXPECT_EQ(QPoint(board.PieceX(), board.PieceY()), to - QPoint(19, 19));

  // To the centre of e4: the picture stands exactly as a pawn drawn on e4.
  const QPoint e4 = centre("e4");
  moveTo(board, e4.x(), e4.y());
  TChessDiagram2D reference;
  reference.Position().SetPiece(0, S("e2"));
  reference.Position().SetPiece(1, S("e4"));
  reference.Redraw();
  EXPECT_EQ(board.GetCanvas(), reference.GetCanvas());
  EXPECT_TRUE(ups.empty());

  // Release somewhere else: the square under the picture's centre counts.
  release(board, e4.x() + 15, e4.y() + 15);
  EXPECT_FALSE(board.Dragging());
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].button, Qt::LeftButton);
  EXPECT_EQ(upMove.FromSquare, S("e2"));
  EXPECT_EQ(upMove.ToSquare, S("e4"));
  EXPECT_EQ(upMove.Promotion, 0);
  EXPECT_EQ(upMove.Reserved3, 1);
  EXPECT_EQ(upMove.MovedPiece, 0);
  // The floating picture is gone and the from square shows empty; the position is untouched.
  EXPECT_EQ(board.GetCanvas(), board.OffscreenBoard());
  // Dropping a piece only reports the move. Whoever handles the mouse-up has to carry it out, or
  // call Redraw to show the piece on its old square again.
  EXPECT_EQ(board.Position().GetPiece(S("e2")), 1);
  EXPECT_EQ(board.Position().GetPiece(S("e4")), 0);
}

// A click on a piece is a drag that ends where it began. The mouse-up event still fires, so a
// handler must compare the two squares to tell a click from a move.
TEST_F(Board, PressAndReleaseWithoutMoving) {
  const QPoint g1 = centre("g1");
  press(board, g1.x(), g1.y());
  release(board, g1.x(), g1.y());
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(upMove.FromSquare, S("g1"));
  EXPECT_EQ(upMove.ToSquare, S("g1"));
}

// The mouse-down event fires on an empty square as well, but mouse-up belongs to the end of a drag
// and stays away when none was started.
TEST_F(Board, AnEmptySquareStartsNoDragAndFiresNoMouseUp) {
  const QImage start = board.GetCanvas();
  const QPoint e4 = centre("e4");
  press(board, e4.x(), e4.y());
  EXPECT_FALSE(board.Dragging());
  EXPECT_EQ(downs.size(), 1u);
  moveTo(board, e4.x() + 40, e4.y());
  release(board, e4.x() + 40, e4.y());
  EXPECT_TRUE(ups.empty());
  EXPECT_EQ(board.GetCanvas(), start);
}

TEST_F(Board, AnyButtonDragsAndASecondButtonIsIgnored) {
  for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
    ups.clear();
    const QPoint b1 = centre("b1"), c3 = centre("c3");
    press(board, b1.x(), b1.y(), b);
    moveTo(board, c3.x(), c3.y(), b);
    release(board, c3.x(), c3.y(), b);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].button, b);
    EXPECT_EQ(upMove.ToSquare, S("c3"));
    // The drop left b1 empty in the picture while the position still has the knight there. Redraw
    // brings both together before the next button is tried.
    board.Redraw();
  }
  ups.clear();
  downs.clear();
  const QPoint e2 = centre("e2"), d7 = centre("d7"), e3 = centre("e3");
  press(board, e2.x(), e2.y(), Qt::LeftButton);
  // This press lands on a black pawn, code 7, yet the drag under way keeps its from square and its
  // piece code 1.
  press(board, d7.x(), d7.y(), Qt::RightButton);
  EXPECT_EQ(downs.size(), 2u) << "the mouse-down event fires for both";
  EXPECT_EQ(board.DragMove().FromSquare, S("e2"));
  EXPECT_EQ(board.MovingPiece(), 1);
  moveTo(board, e3.x(), e3.y(), Qt::LeftButton | Qt::RightButton);
  // The drag ends although it was begun with the other button. The left button's release then
  // finds no drag and fires nothing.
  release(board, e3.x(), e3.y(), Qt::RightButton);
  release(board, e3.x(), e3.y(), Qt::LeftButton);
  ASSERT_EQ(ups.size(), 1u) << "the first release ends the drag";
  EXPECT_EQ(upMove.FromSquare, S("e2"));
  EXPECT_EQ(upMove.ToSquare, S("e3"));
}

// The pointer is limited to the board before the picture is placed: -100, 500 becomes 19, 285 and
// the corner goes to 0, 266. The top right square is h8 with white at the bottom and a1 with black
// there, so the same release gives two different targets.
TEST_F(Board, DraggingBeyondTheControlKeepsThePictureOnTheBoard) {
  for (bool whiteAtBottom : {true, false}) {
    board.SetWhiteIsAtBottom(whiteAtBottom);
    const QPoint d1 = centre("d1");
    press(board, d1.x(), d1.y());
    moveTo(board, -100, 500);
    EXPECT_EQ(QPoint(board.PieceX(), board.PieceY()), QPoint(0, 266));
    moveTo(board, 900, -900);
    EXPECT_EQ(QPoint(board.PieceX(), board.PieceY()), QPoint(266, 0));
    release(board, 900, -900);
    EXPECT_EQ(upMove.FromSquare, S("d1"));
    EXPECT_EQ(upMove.ToSquare, S(whiteAtBottom ? "h8" : "a1"));
  }
}

TEST_F(Board, APawnReachingTheLastRankCarriesThePromotion) {
  ASSERT_TRUE(board.Position().SetFEN("4k3/4P3/8/8/8/8/p3p3/N3K3 w - -"));
  board.Redraw();
  // Only the pawn's colour and the rank it reaches count, not whether the move is legal: e7-e8
  // lands on a king and e7-d8 captures nothing. White gets the code 5 that DragPromotion starts
  // with, and black gets the same kind of piece as 5 + 6 = 11.
  struct { const char* from; const char* to; int promotion; } cases[] = {
      {"e7", "e8", 5}, {"e7", "d8", 5}, {"e7", "e6", 0},  // a white pawn
      {"e2", "e1", 11}, {"a2", "b1", 11}, {"a2", "a3", 0},  // a black pawn, whatever the turn
      {"a1", "b3", 0},  {"e8", "e7", 0},                     // other pieces
  };
  for (const auto& c : cases) {
    const QPoint from = centre(c.from), to = centre(c.to);
    press(board, from.x(), from.y());
    moveTo(board, to.x(), to.y());
    release(board, to.x(), to.y());
    EXPECT_EQ(upMove.ToSquare, S(c.to));
    EXPECT_EQ(upMove.Promotion, c.promotion) << c.from << "-" << c.to;
    // The position is still the one from the FEN, so Redraw puts the dragged piece back for the
    // next case; the pawn on e7 is used three times.
    board.Redraw();
  }
  // A white pawn dragged to rank 1 is no promotion.
  board.Position().SetPiece(1, S("c2"));
  board.Redraw();
  press(board, centre("c2").x(), centre("c2").y());
  release(board, centre("c2").x(), centre("c2").y() + 40);
  EXPECT_EQ(upMove.Promotion, 0);
}

TEST_F(Board, AnimatedMoveRunsToItsSquare) {
  TMoveRec m;
  m.FromSquare = S("e2");
  m.ToSquare = S("e4");
  // PlayMove changes the position at once, before the first step; only the picture catches up
  // during the animation.
  board.PlayMove(m);
  EXPECT_TRUE(board.Animating());
  EXPECT_EQ(board.Position().GetPiece(S("e4")), 1);
  EXPECT_EQ(board.Position().GetPiece(S("e2")), 0);
  EXPECT_EQ(board.LastFrom(), S("e2"));
  EXPECT_EQ(board.LastTo(), S("e4"));
  int steps = 0;
  // The steps are called by hand, so the test does not wait for a timer. The limit of 100 ends the
  // loop if the animation never does.
  while (board.Animating() && steps < 100) {
    board.AnimateStep();
    ++steps;
  }
  // 76 pixels: 4, 4, thirteen steps of 5 while both distances exceed 6, then the last 3.
  EXPECT_EQ(steps, 16);
  TChessDiagram2D reference;
  reference.Position() = board.Position();
  reference.Redraw();
  EXPECT_EQ(board.GetCanvas(), reference.GetCanvas());

  // A repaint or a press ends an animation at once; a move from an empty square does nothing.
  m.FromSquare = S("g1");
  m.ToSquare = S("f3");
  board.PlayMove(m);
  // Called before a single step was made by hand: the picture must jump to the finished move.
  board.Redraw();
  EXPECT_FALSE(board.Animating());
  reference.Position() = board.Position();
  reference.Redraw();
  EXPECT_EQ(board.GetCanvas(), reference.GetCanvas());
  // e5 is empty here, while m keeps f3 as its target from the move before.
  m.FromSquare = S("e5");
  board.PlayMove(m);
  EXPECT_FALSE(board.Animating());
}

// Pictures of the board for looking at: set VELDAN_BOARD_SHOTS to a folder.
TEST_F(Board, Screenshots) {
  const char* dir = std::getenv("VELDAN_BOARD_SHOTS");
  // GTEST_SKIP leaves the test at this point, so a run without the variable writes no pictures.
  if (!dir) GTEST_SKIP() << "VELDAN_BOARD_SHOTS is not set";
  ASSERT_TRUE(board.Position().SetFEN("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq -"));
  struct { const char* name; bool whiteAtBottom; std::uint32_t dark, light; } shots[] = {
      {"board-white-default.png", true, 32768, 16777215},
      {"board-black-default.png", false, 32768, 16777215},
      {"board-white-brown.png", true, 0x336699, 0xB5E3F0},
      {"board-black-brown.png", false, 0x336699, 0xB5E3F0},
  };
  for (const auto& s : shots) {
    // The function refers to s, which lives for one pass of the loop. The next pass or TearDown
    // replaces it, and nothing may draw between the end of the loop and TearDown.
    TChessDiagram::SquareColors = [&] { return std::pair<std::uint32_t, std::uint32_t>(s.dark, s.light); };
    board.SetWhiteIsAtBottom(s.whiteAtBottom);
    const QString path = QDir(dir).filePath(s.name);
    ASSERT_TRUE(board.GetCanvas().save(path));
    // PNG loses no pixel values, so the file read back has to equal the canvas once the formats
    // agree.
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), board.GetCanvas());
  }
}

}  // namespace
