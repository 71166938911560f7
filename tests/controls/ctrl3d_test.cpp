/*
 * Draws three-dimensional labels into images and judges them by where the colours land. A label
 * gets a fixed font and text, is rendered on white, and the image is reduced to one bounding box
 * per colour: black for the text, red for the shadow, blue for the highlight. The tests then
 * compare the edges of these boxes. The last test counts paint events instead.
 */
#include "ctrl3d.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

using controls::T3dStyle;
using controls::TLabel3D;

// Pure colours that differ from the black text and the white ground, so an exact pixel match tells
// which copy was drawn.
const QColor Shadow(255, 0, 0), Highlight(0, 0, 255);

// An inclusive bounding box. It starts inverted, so the first point sets all four edges: adding
// (3, 7) gives 3, 7, 3, 7. While right is still -1, nothing was added.
struct Box {
  int left = 100000, top = 100000, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  void add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
};

void setUp(QLabel& l) {
  QFont f("DejaVu Sans");
  f.setPixelSize(20);
  f.setBold(true);
  f.setStyleStrategy(QFont::NoAntialias);  // pure colours, so the copies can be told apart
  l.setFont(f);
  QPalette pal = l.palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  l.setPalette(pal);
  l.setText("MW");
  l.resize(120, 40);
}

QImage render(QWidget& w) {
  QImage img(w.size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  // DrawChildren without DrawWindowBackground leaves the white fill standing behind the text.
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// The top byte is masked off, so alpha plays no part in the comparison.
Box boxOf(const QImage& img, QRgb colour) {
  Box b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) b.add(x, y);
  return b;
}

struct Drawn {
  Box text, shadow, highlight;
};

Drawn draw(T3dStyle style, int offset = 0) {
  TLabel3D l;
  setUp(l);
  l.SetColorShadow(Shadow);
  l.SetColorHighlight(Highlight);
  l.SetTextStyle(style);
  // The style has to be set before this call, as the label takes an offset only while shadowed.
  if (offset) l.SetShadowOffset(offset);
  const QImage img = render(l);
  return {boxOf(img, qRgb(0, 0, 0)), boxOf(img, Shadow.rgb()), boxOf(img, Highlight.rgb())};
}

TEST(Label3D, StartsRaisedWithOffsetOne) {
  TLabel3D l;
  EXPECT_EQ(l.TextStyle(), T3dStyle::tsRaised);
  EXPECT_EQ(l.ShadowOffset(), 1);
  EXPECT_FLOAT_EQ(l.About, 0.99f);
  EXPECT_FALSE(l.autoFillBackground());
}

TEST(Label3D, ShadowedDrawsOneDarkCopyDownAndRight) {
  const Drawn d = draw(T3dStyle::tsShadowed, 5);
  ASSERT_FALSE(d.text.empty());
  ASSERT_FALSE(d.shadow.empty());
  EXPECT_TRUE(d.highlight.empty()) << "no light copy when shadowed";
  // The right and bottom edges are compared because there the copy reaches past the text.
  EXPECT_EQ(d.shadow.right, d.text.right + 5);
  EXPECT_EQ(d.shadow.bottom, d.text.bottom + 5);
}

TEST(Label3D, RaisedAndRecessedDrawBothCopiesOnePixelAway) {
  const Drawn raised = draw(T3dStyle::tsRaised);
  ASSERT_FALSE(raised.text.empty());
  // Raised puts the light copy up and left and the dark one down and right; recessed swaps the
  // two.
  EXPECT_EQ(raised.highlight.left, raised.text.left - 1);
  EXPECT_EQ(raised.highlight.top, raised.text.top - 1);
  EXPECT_EQ(raised.shadow.right, raised.text.right + 1);
  EXPECT_EQ(raised.shadow.bottom, raised.text.bottom + 1);

  const Drawn recessed = draw(T3dStyle::tsRecessed);
  EXPECT_EQ(recessed.shadow.left, recessed.text.left - 1);
  EXPECT_EQ(recessed.shadow.top, recessed.text.top - 1);
  EXPECT_EQ(recessed.highlight.right, recessed.text.right + 1);
  EXPECT_EQ(recessed.highlight.bottom, recessed.text.bottom + 1);
}

TEST(Label3D, NoneLooksLikeAPlainLabel) {
  TLabel3D l;
  setUp(l);
  l.SetColorShadow(Shadow);
  l.SetColorHighlight(Highlight);
  l.SetTextStyle(T3dStyle::tsNone);
  QLabel plain;
  setUp(plain);
  // With the same alignment the two labels have no reason to place the text differently, so whole
  // images can be compared.
  plain.setAlignment(l.alignment());
  EXPECT_EQ(render(l), render(plain));
  // The caption of a styled label stands where a plain label puts it.
  l.SetTextStyle(T3dStyle::tsRaised);
  EXPECT_EQ(boxOf(render(l), qRgb(0, 0, 0)).right, boxOf(render(plain), qRgb(0, 0, 0)).right);
}

TEST(Label3D, ShadowOffsetIsTakenOnlyWhileShadowed) {
  TLabel3D l;
  l.SetShadowOffset(5);
  EXPECT_EQ(l.ShadowOffset(), 1);
  l.SetTextStyle(T3dStyle::tsShadowed);
  // Still 1: the 5 refused above was not kept for later.
  EXPECT_EQ(l.StyleOffset(), 1);
  l.SetShadowOffset(5);
  EXPECT_EQ(l.ShadowOffset(), 5);
  l.SetShadowOffset(11);
  // 11 is refused, and the earlier 5 stays rather than being cut to a limit.
  EXPECT_EQ(l.ShadowOffset(), 5);
  l.SetTextStyle(T3dStyle::tsRecessed);
  EXPECT_EQ(l.StyleOffset(), -1);
  l.SetTextStyle(T3dStyle::tsNone);
  EXPECT_EQ(l.StyleOffset(), 0);
}

class PaintCounter : public TLabel3D {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent* e) override {
    ++paints;
    TLabel3D::paintEvent(e);
  }
};

TEST(Label3D, AssigningTheSameValueDoesNotRepaint) {
  PaintCounter l;
  l.setText("x");
  l.show();
  // Waits for the first paint in a bounded number of rounds, so a platform that never paints fails
  // below instead of hanging.
  for (int i = 0; i < 20 && l.paints == 0; ++i) QApplication::processEvents();
  ASSERT_GT(l.paints, 0) << "the offscreen platform paints shown widgets";
  // Repaints arrive through the event loop, so a few rounds must run before the count means
  // anything.
  auto settle = [&] {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return l.paints;
  };
  int n = settle();
  // Raised is the starting style, so all three calls assign what the label already has.
  l.SetTextStyle(T3dStyle::tsRaised);
  l.SetColorShadow(l.ColorShadow());
  l.SetColorHighlight(l.ColorHighlight());
  EXPECT_EQ(settle(), n);
  l.SetColorShadow(Shadow);
  EXPECT_GT(settle(), n);
  n = l.paints;
  l.SetTextStyle(T3dStyle::tsShadowed);
  EXPECT_GT(settle(), n);
}

}  // namespace
