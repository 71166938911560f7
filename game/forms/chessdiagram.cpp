/*
 * Draws a chess board into an image in memory, which the paint event copies to the widget, and
 * lets pieces glide or be dragged across it. Squares are numbered 10 * rank + file, from 0 to 77;
 * pieces are 1 to 6 for White, 7 to 12 for Black and 0 for none. `screen_` is what the widget
 * shows, while `offscreen_` holds the board without the moving piece during a drag or glide.
 * PlayMove changes the position at once and starts a glide that repeated AnimateStep calls carry
 * out; a drag only fills in the move that GetMove hands out.
 */
#include "chessdiagram.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "qtext.h"

namespace game {
namespace {

constexpr int Sq = TChessDiagram2D::SquareSize;

// ---- The piece pictures ------------------------------------------------------------------

// The chess glyphs of the font: white (outlined) king .. pawn are U+2654..U+2659, the black
// (filled) ones U+265A..U+265F. Piece kinds here run pawn, knight, bishop, rook, queen, king.
constexpr char32_t WhiteGlyph[6] = {0x2659, 0x2658, 0x2657, 0x2656, 0x2655, 0x2654};
// The order has to match WhiteGlyph, because both tables are read with the same kind index.
constexpr char32_t BlackGlyph[6] = {0x265F, 0x265E, 0x265D, 0x265C, 0x265B, 0x265A};

QFont chessFont(bool& hasGlyphs) {
  QFont font("DejaVu Sans");
  font.setPixelSize(36);
  // Without merging, Qt takes no glyphs from other fonts, so a font lacking the chess signs shows
  // up as such and the letter pieces are used instead.
  font.setStyleStrategy(QFont::NoFontMerging);
  auto usable = [&] { return QFontMetricsF(font).inFontUcs4(0x265A) && QFontMetricsF(font).inFontUcs4(0x2654); };
  if (!usable()) {
    // Not known to the font configuration: take the font file that Debian installs.
    for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/TTF/DejaVuSans.ttf", "/usr/local/share/fonts/DejaVuSans.ttf"}) {
      const int id = QFontDatabase::addApplicationFont(file);
      // A file that is missing or cannot be loaded gives a negative id, and the next path is
      // tried.
      if (id < 0) continue;
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) font.setFamily(families.first());
      if (usable()) break;
    }
  }
  hasGlyphs = usable();
  return font;
}

// Coverage of one glyph (0..255 per pixel), drawn with its origin at `origin`.
std::vector<int> glyphCoverage(const QFont& font, char32_t glyph, const QPointF& origin) {
  // On a transparent image a black glyph leaves its coverage in the alpha channel, which is read
  // back below.
  QImage img(Sq, Sq, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(origin, QString::fromUcs4(&glyph, 1));
  p.end();
  std::vector<int> a(Sq * Sq);
  for (int y = 0; y < Sq; ++y)
    for (int x = 0; x < Sq; ++x) a[static_cast<std::size_t>(y * Sq + x)] = qAlpha(img.pixel(x, y));
  return a;
}

QRectF inkOf(const QFont& font, char32_t glyph) { return QFontMetricsF(font).tightBoundingRect(QString::fromUcs4(&glyph, 1)); }

// The pixels that cannot be reached from the border without crossing the glyph: the inside of
// its outer outline, the outline included.
std::vector<bool> insideOutline(const std::vector<int>& cover) {
  std::vector<bool> outside(cover.size(), false);
  std::vector<int> stack;
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= Sq || y >= Sq) return;
    const int i = y * Sq + x;
    if (outside[static_cast<std::size_t>(i)] || cover[static_cast<std::size_t>(i)] >= 96) return;
    // Marked when pushed, not when popped, so a pixel enters the stack at most once.
    outside[static_cast<std::size_t>(i)] = true;
    stack.push_back(i);
  };
  for (int k = 0; k < Sq; ++k) {
    push(k, 0);
    push(k, Sq - 1);
    push(0, k);
    push(Sq - 1, k);
  }
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int x = i % Sq, y = i / Sq;
    push(x + 1, y);
    push(x - 1, y);
    push(x, y + 1);
    push(x, y - 1);
  }
  std::vector<bool> inside(cover.size());
  for (std::size_t i = 0; i < cover.size(); ++i) inside[i] = !outside[i];
  return inside;
}

// When no font with chess glyphs is at hand: a disc with the piece's letter.
void drawLetterPiece(QImage& picture, QImage& mask, int kind, bool white) {
  const QRectF disc(3.5, 3.5, Sq - 7, Sq - 7);
  QPainter m(&mask);
  m.setPen(Qt::NoPen);
  m.setBrush(Qt::black);
  // The 2-pixel pen of the picture reaches one pixel beyond the disc, so the mask is one pixel
  // larger all round. It is drawn without antialiasing because the raster operations need pure
  // black or white.
  m.drawEllipse(disc.adjusted(-1, -1, 1, 1));
  m.end();
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(white ? Qt::white : Qt::black);
  p.drawEllipse(disc);
  QFont f;
  f.setPixelSize(20);
  f.setBold(true);
  p.setFont(f);
  p.setPen(white ? Qt::black : Qt::white);
  p.drawText(disc, Qt::AlignCenter, QString(QChar("PNBRQK"[kind])));
  p.end();
}

// Entries 1 to 12 are the pictures and 13 to 24 their masks, always 12 further on; entry 0 stays
// empty. Outside the piece the picture is black and the mask white; inside, the mask is black.
std::array<QImage, 25> makePieces() {
  std::array<QImage, 25> set;
  bool hasGlyphs = false;
  QFont font = chessFont(hasGlyphs);
  // All pieces stand on one baseline; the font is sized so that the tallest is 34 pixels high.
  QRectF all;
  auto measure = [&] {
    all = QRectF();
    for (int k = 0; k < 6; ++k) all = all.united(inkOf(font, WhiteGlyph[k])).united(inkOf(font, BlackGlyph[k]));
  };
  measure();
  if (hasGlyphs && all.height() > 0) {
    // If the tallest extent is 40 pixels at size 36, the new size is 30 (30.6 cut down). The
    // extents are then measured again, because the baseline depends on them.
    font.setPixelSize(std::max(8, static_cast<int>(font.pixelSize() * 34.0 / all.height())));
    measure();
  }
  // top() is negative for ink above the baseline. With a top of -27 and a height of 34 in a
  // 38-pixel square the baseline is at 2 + 27 = 29, which leaves 2 pixels above and below.
  const double baseline = (Sq - all.height()) / 2.0 - all.top();
  for (int code = 1; code <= 12; ++code) {
    const int kind = (code - 1) % 6;
    const bool white = code <= 6;
    QImage picture(Sq, Sq, QImage::Format_RGB32);
    QImage mask(Sq, Sq, QImage::Format_RGB32);
    picture.fill(Qt::black);
    mask.fill(Qt::white);
    if (!hasGlyphs) {
      drawLetterPiece(picture, mask, kind, white);
    } else {
      // Both colours of a kind share their place, centred across the square.
      const QRectF ink = inkOf(font, WhiteGlyph[kind]).united(inkOf(font, BlackGlyph[kind]));
      const QPointF origin(Sq / 2.0 - ink.center().x(), baseline);
      const std::vector<int> outline = glyphCoverage(font, WhiteGlyph[kind], origin);
      const std::vector<int> filled = glyphCoverage(font, BlackGlyph[kind], origin);
      // Both outlines are joined, so the white and the black piece of a kind cover exactly the
      // same pixels.
      const std::vector<bool> a = insideOutline(outline), b = insideOutline(filled);
      const std::vector<int>& lines = white ? outline : filled;
      for (int y = 0; y < Sq; ++y)
        for (int x = 0; x < Sq; ++x) {
          const std::size_t i = static_cast<std::size_t>(y * Sq + x);
          // Pixels outside keep the black picture and white mask set above, which leave the board
          // as it is when the piece is drawn.
          if (!(a[i] || b[i])) continue;
          // Inside: the glyph's ink in black on a white body (a black piece is mostly ink).
          const int v = 255 - lines[i];
          picture.setPixel(x, y, qRgb(v, v, v));
          mask.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    set[static_cast<std::size_t>(code)] = picture;
    set[static_cast<std::size_t>(code + 12)] = mask;
  }
  return set;
}

const std::array<QImage, 25>& pieceSet() {
  // Built at the first call and shared afterwards. It needs fonts, so the first call has to come
  // after the Qt application object exists.
  static const std::array<QImage, 25> set = makePieces();
  return set;
}

// ---- Raster operations on the board's images ---------------------------------------------

enum class Rop { Copy, And, Or };

// Combines `src` into `dst` with its top-left corner at (x, y), clipped to `dst`.
void blit(QImage& dst, const QImage& src, int x, int y, Rop op) {
  const QRect area = QRect(x, y, src.width(), src.height()) & dst.rect();
  for (int row = area.top(); row <= area.bottom(); ++row) {
    QRgb* d = reinterpret_cast<QRgb*>(dst.scanLine(row));
    const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(row - y));
    for (int col = area.left(); col <= area.right(); ++col) {
      const QRgb v = s[col - x];
      switch (op) {
        case Rop::Copy: d[col] = v; break;
        case Rop::And: d[col] &= v; break;
        case Rop::Or: d[col] |= v; break;
      }
    }
  }
}

// Copies the rectangle `r` of `src` to the same place in `dst`.
void copyRect(QImage& dst, const QImage& src, const QRect& r) {
  const QRect area = r & dst.rect() & src.rect();
  if (area.isEmpty()) return;
  // copy() makes an image that starts at the area's own corner, so it is put back at that corner.
  blit(dst, src.copy(area), area.left(), area.top(), Rop::Copy);
}

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

QImage LoadPieceBitmap(const QString& name) {
  if (!name.startsWith(QLatin1String("PIECE"))) return {};
  bool ok = false;
  const int n = name.mid(5).toInt(&ok);
  // Comparing with the number written anew refuses other spellings: "PIECE7" gives the white pawn
  // of Black's codes, 7, while "PIECE07" gives a null image.
  if (!ok || n < 1 || n > 24 || name.mid(5) != QString::number(n)) return {};
  return pieceSet()[static_cast<std::size_t>(n)];
}

// ---- TChessDiagram ------------------------------------------------------------------------

TChessDiagram::SquareColorSource TChessDiagram::SquareColors = [] {
  return std::pair<std::uint32_t, std::uint32_t>(32768, 16777215);
};

TChessDiagram::TChessDiagram(QWidget* parent) : QWidget(parent), position_(std::make_unique<TChessPosition>()) {
  dragMove_.Reserved3 = 1;
}

TChessDiagram::~TChessDiagram() = default;

void TChessDiagram::SetWhiteIsAtBottom(bool value) {
  whiteIsAtBottom_ = value;
  Paint();
}

void TChessDiagram::Redraw() { Paint(); }

// The base class keeps the position and the mouse handlers but draws nothing; TChessDiagram2D has
// its own versions of this and of the empty methods below.
void TChessDiagram::Paint() {}

void TChessDiagram::PutPiece(std::uint8_t piece, std::uint8_t square) {
  position_->SetPiece(piece, square);
  DrawSquare(piece, square);
}

// Square 0 has the sum 0 and is dark; square 34, rank 3 and file 4, has the sum 7 and is light.
bool TChessDiagram::IsLightSquare(std::uint8_t square) { return (rankOf(square) + fileOf(square)) % 2 == 1; }

void TChessDiagram::RedrawSquare(std::uint8_t) {}
void TChessDiagram::DrawPiece(std::uint8_t, int, int) {}
void TChessDiagram::ClampToBoard(int&, int&) {}
std::uint8_t TChessDiagram::SquareAt(int, int) { return 255; }
void TChessDiagram::DrawSquare(std::uint8_t, std::uint8_t) {}
void TChessDiagram::AnimateStep() {}
void TChessDiagram::FinishAnimation() {}

void TChessDiagram::MovePiece(std::uint8_t piece, std::uint8_t from, std::uint8_t to) {
  // The start is emptied before the target is set, so a move to the same square keeps its piece. A
  // piece on the target is overwritten.
  position_->SetPiece(0, from);
  position_->SetPiece(piece, to);
  lastFrom_ = from;
  lastTo_ = to;
}

void TChessDiagram::PlayMove(const TMoveRec& move) {
  const std::uint8_t piece = position_->GetPiece(move.FromSquare);
  if (piece == 0) return;
  // Has to come before MovePiece, which overwrites the moving piece and the target square that a
  // running glide still needs for its last picture.
  FinishAnimation();
  MovePiece(piece, move.FromSquare, move.ToSquare);
}

void TChessDiagram::GetMove(TMoveRec& move) const { move = dragMove_; }

void TChessDiagram::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) {
    const QPoint p = event->position().toPoint();
    OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
  }
}

void TChessDiagram::mouseReleaseEvent(QMouseEvent* event) {
  if (OnMouseUp) {
    const QPoint p = event->position().toPoint();
    OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
  }
}

// ---- TChessDiagram2D ----------------------------------------------------------------------

TChessDiagram2D::TChessDiagram2D(QWidget* parent) : TChessDiagram(parent) {
  setGeometry(0, 0, BoardSize, BoardSize);
  screen_ = QImage(BoardSize, BoardSize, QImage::Format_RGB32);
  offscreen_ = QImage(BoardSize, BoardSize, QImage::Format_RGB32);
  saveUnder_ = QImage(Sq, Sq, QImage::Format_RGB32);
  screen_.fill(Qt::black);
  offscreen_.fill(Qt::black);
  // The pictures must be there before Paint, which draws the position with them.
  for (int n = 1; n <= 24; ++n) pieces_[static_cast<std::size_t>(n)] = LoadPieceBitmap("PIECE" + QString::number(n));
  Paint();
}

TChessDiagram2D::~TChessDiagram2D() = default;

QPoint TChessDiagram2D::SquareCorner(std::uint8_t square) const {
  // 77 - square turns the board by half a turn. With 38-pixel squares, square 0 lies at (0, 266)
  // with White at the bottom and at (266, 0) with Black there.
  const int d = WhiteIsAtBottom() ? square : 77 - square;
  return {(d % 10) * Sq, (7 - d / 10) * Sq};
}

QRgb TChessDiagram2D::squareColour(std::uint8_t square) const {
  const auto [dark, light] = SquareColors ? SquareColors() : std::pair<std::uint32_t, std::uint32_t>(32768, 16777215);
  return plat::toQColor(IsLightSquare(square) ? light : dark).rgb();
}

void TChessDiagram2D::fillSquare(QImage& target, std::uint8_t square) {
  if (TChessPosition::OffBoard(square)) return;
  const QPoint c = SquareCorner(square);
  const QRgb colour = squareColour(square);
  for (int y = c.y(); y < c.y() + Sq; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(target.scanLine(y));
    std::fill(line + c.x(), line + c.x() + Sq, colour);
  }
}

void TChessDiagram2D::drawPieceInto(QImage& target, std::uint8_t piece, int x, int y) {
  if (piece < 1 || piece > 12) return;
  // The mask first blackens the piece's pixels and leaves the others alone; the picture is then
  // added with Or. In the other order the mask would wipe out the piece.
  blit(target, pieces_[static_cast<std::size_t>(piece) + 12], x, y, Rop::And);
  blit(target, pieces_[piece], x, y, Rop::Or);
}

void TChessDiagram2D::showRect(const QRect& r) { update(r & rect()); }

void TChessDiagram2D::Paint() {
  // A glide left running would go on composing its frames from the old `offscreen_` and cover the
  // fresh board.
  FinishAnimation();
  for (int rank = 0; rank < 8; ++rank)
    for (int file = 0; file < 8; ++file) {
      const std::uint8_t s = squareAt(rank, file);
      DrawSquare(Position().GetPiece(s), s);
    }
}

void TChessDiagram2D::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // Nothing is drawn anew here: whatever changes the board writes to `screen_` and then asks for
  // an update of that part.
  const QRect r = event->rect() & screen_.rect();
  if (!r.isEmpty()) p.drawImage(r.topLeft(), screen_, r);
}

void TChessDiagram2D::DrawSquare(std::uint8_t piece, std::uint8_t square) {
  if (TChessPosition::OffBoard(square)) return;
  fillSquare(screen_, square);
  const QPoint c = SquareCorner(square);
  DrawPiece(piece, c.x(), c.y());
  showRect(QRect(c, QSize(Sq, Sq)));
}

void TChessDiagram2D::RedrawSquare(std::uint8_t square) { DrawSquare(Position().GetPiece(square), square); }

void TChessDiagram2D::DrawPiece(std::uint8_t piece, int x, int y) {
  drawPieceInto(screen_, piece, x, y);
  showRect(QRect(x, y, Sq, Sq));
}

void TChessDiagram2D::ClampToBoard(int& x, int& y) {
  // 19..285: the centre of a picture that stays on the board.
  x = std::clamp(x, Sq / 2, BoardSize - Sq / 2);
  y = std::clamp(y, Sq / 2, BoardSize - Sq / 2);
}

std::uint8_t TChessDiagram2D::SquareAt(int x, int y) {
  ClampToBoard(x, y);
  // The inverse of SquareCorner. The point (100, 200) is in column 2 and row 5 from the top, so d
  // is 22; with Black at the bottom the answer is 55.
  const int d = 10 * (7 - y / Sq) + x / Sq;
  return static_cast<std::uint8_t>(WhiteIsAtBottom() ? d : 77 - d);
}

// Before and after each call `offscreen_` is the board without the moving piece. The piece is
// drawn into it only for the moment of copying, then the saved pixels are put back.
void TChessDiagram2D::movePictureTo(int nx, int ny) {
  saveUnder_ = offscreen_.copy(nx, ny, Sq, Sq);
  drawPieceInto(offscreen_, movingPiece_, nx, ny);
  // Old and new place go over in one copy, which erases the piece there and shows it here without
  // an empty picture between. The old coordinates are therefore replaced only at the end.
  const QRect both = QRect(pieceX_, pieceY_, Sq, Sq).united(QRect(nx, ny, Sq, Sq));
  copyRect(screen_, offscreen_, both);
  showRect(both);
  blit(offscreen_, saveUnder_, nx, ny, Rop::Copy);
  pieceX_ = nx;
  pieceY_ = ny;
}

void TChessDiagram2D::mousePressEvent(QMouseEvent* event) {
  TChessDiagram::mousePressEvent(event);
  if (dragging_) return;  // a second button during a drag
  // Lands a gliding piece first, so that the picture copied below agrees with the position.
  FinishAnimation();
  const QPoint p = event->position().toPoint();
  const std::uint8_t s = SquareAt(p.x(), p.y());
  dragMove_.FromSquare = s;
  dragMove_.ToSquare = s;
  dragMove_.Promotion = 0;
  dragMove_.Reserved3 = 1;
  movingPiece_ = Position().GetPiece(s);
  // An empty square starts no drag, so the release that follows is ignored and OnMouseUp is not
  // called for it.
  if (movingPiece_ == 0) return;
  // The board without the piece, taken from the control's own picture.
  offscreen_ = screen_.copy();
  fillSquare(offscreen_, s);
  const QPoint c = SquareCorner(s);
  pieceX_ = c.x();
  pieceY_ = c.y();
  dragging_ = true;
}

void TChessDiagram2D::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (!dragging_) return;
  QPoint p = event->position().toPoint();
  int x = p.x(), y = p.y();
  ClampToBoard(x, y);
  // The mouse holds the piece by its centre. At x = 5 the centre is held at 19, so the picture's
  // left edge is at 0.
  movePictureTo(x - Sq / 2, y - Sq / 2);
}

void TChessDiagram2D::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return;
  dragging_ = false;
  const QRect last(pieceX_, pieceY_, Sq, Sq);
  // Takes the dragged piece off the picture. The position has not been changed and still holds it
  // on its start square.
  copyRect(screen_, offscreen_, last);
  showRect(last);
  // Taken from the centre of the last picture drawn, not from the event. Without any mouse move
  // this is the start square, so both squares of the move are equal.
  dragMove_.ToSquare = SquareAt(pieceX_ + Sq / 2, pieceY_ + Sq / 2);
  // Squares 70 to 77 are White's last rank and 0 to 7 Black's. The promotion piece is kept as a
  // white code, so a queen is 5 for White and 5 + 6 = 11 for Black.
  if (movingPiece_ == piece::WPawn && dragMove_.ToSquare > 69) dragMove_.Promotion = dragPromotion_;
  if (movingPiece_ == piece::BPawn && dragMove_.ToSquare < 8) dragMove_.Promotion = static_cast<std::uint8_t>(dragPromotion_ + 6);
  // Called last, so that an OnMouseUp handler can already read the finished move with GetMove.
  TChessDiagram::mouseReleaseEvent(event);
}

void TChessDiagram2D::MovePiece(std::uint8_t piece, std::uint8_t from, std::uint8_t to) {
  TChessDiagram::MovePiece(piece, from, to);
  movingPiece_ = piece;
  // The picture still shows the piece on its start square, which is then filled in the copy. A
  // captured piece stays visible on the target until FinishAnimation draws that square.
  offscreen_ = screen_.copy();
  const QPoint a = SquareCorner(from), b = SquareCorner(to);
  pieceX_ = startX_ = a.x();
  pieceY_ = startY_ = a.y();
  targetX_ = b.x();
  targetY_ = b.y();
  fillSquare(offscreen_, from);
  animating_ = true;
}

void TChessDiagram2D::AnimateStep() {
  if (!animating_) return;
  const int dx = targetX_ - pieceX_, dy = targetY_ - pieceY_;
  const long remaining = std::lround(std::hypot(dx, dy));
  const long travelled = std::lround(std::hypot(pieceX_ - startX_, pieceY_ - startY_));
  // The piece goes slower within 6 pixels of either end. A straight move of 38 pixels passes 4, 8,
  // 13, 18, 23, 28, 33, 37 and 38.
  const int step = (remaining > 6 && travelled > 6) ? 5 : 4;
  // Each axis moves by itself and never past its target. When one distance is shorter, as in a
  // knight's move, that axis arrives first and the rest of the way is straight.
  const int nx = pieceX_ + sign(dx) * std::min(step, std::abs(dx));
  const int ny = pieceY_ + sign(dy) * std::min(step, std::abs(dy));
  movePictureTo(nx, ny);
  if (nx == targetX_ && ny == targetY_) FinishAnimation();
}

void TChessDiagram2D::FinishAnimation() {
  if (!animating_) return;
  animating_ = false;
  const QRect under(pieceX_, pieceY_, Sq, Sq);
  // Needed when the glide is cut short: it removes the piece from the place it had reached before
  // the target square is drawn.
  copyRect(screen_, offscreen_, under);
  showRect(under);
  DrawSquare(movingPiece_, lastTo_);
}

}  // namespace game
