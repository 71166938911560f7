#include "ilb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <random>

namespace {

using controls::TEnumType;
using controls::TILB;
using controls::WrapText;

// Every character 10 pixels wide.
int fixed(const QString& s) { return 10 * static_cast<int>(s.size()); }

TEST(TILBWrap, Cases) {
  const struct {
    const char* text;
    int width;
    QStringList lines;
  } cases[] = {
      {"two\\words", 200, {"two", "words"}},
      {"two\\\\words", 200, {"two", "", "words"}},
      {"ends\\", 200, {"ends"}},
      {"\\", 200, {""}},
      {"", 200, {}},
      {"fits   ", 200, {"fits"}},
      {"  lead", 200, {"  lead"}},
      // The shortest beginning reaching 50 is "aaa b": back to its blank, which the line keeps.
      {"aaa bbb ccc", 50, {"aaa ", "bbb ", "ccc"}},
      {"aaa bbb", 70, {"aaa bbb"}},
      {"a  b", 30, {"a  ", "b"}},
      // No blank to break at: after the last character that fits.
      {"abcdefghij", 40, {"abcd", "efgh", "ij"}},
      {"ab verylongword", 50, {"ab ", "veryl", "ongwo", "rd"}},
      // No room at all: one character per line.
      {"abc", 0, {"a", "b", "c"}},
      {"abc", -30, {"a", "b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapText(c.text, c.width, fixed), c.lines) << c.text << " / " << c.width;
}

// Whatever the text and the width: every character at most once, in order, and at most 100
// lines per piece.
TEST(TILBWrap, NeverRepeatsAndAlwaysEnds) {
  std::mt19937 rng(7);
  const QString alphabet = QStringLiteral("ab  cdefgh  ijk");
  for (int round = 0; round < 2000; ++round) {
    QString piece;
    const int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) piece += alphabet[static_cast<int>(rng() % alphabet.size())];
    const int w = static_cast<int>(rng() % 90) - 10;
    const QStringList lines = WrapText(piece, w, fixed);
    ASSERT_LE(lines.size(), controls::MaxWrappedLines);
    const QString joined = lines.join(QString());
    QString trimmed = piece;
    while (trimmed.endsWith(' ')) trimmed.chop(1);
    ASSERT_TRUE(trimmed.startsWith(joined)) << piece.toStdString() << " @" << w;
    if (lines.size() < controls::MaxWrappedLines) ASSERT_EQ(joined, trimmed) << piece.toStdString() << " @" << w;
  }
  // A long piece stops after 100 lines; the next piece starts afresh.
  const QString many = QString("x ").repeated(300) + "\\tail";
  const QStringList lines = WrapText(many, 40, fixed);
  EXPECT_EQ(lines.size(), 101);
  EXPECT_EQ(lines.last(), "tail");
}

TEST(TILB, SplitItem) {
  QString h, b;
  controls::SplitItem("Ann Lee |notes|more", h, b);
  EXPECT_EQ(h, "Ann Lee ");
  EXPECT_EQ(b, "notes|more");
  controls::SplitItem("no bar", h, b);
  EXPECT_EQ(h, " ");
  EXPECT_EQ(b, "no bar");
}

class TILBMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    list.measure = [](const QFont&, const QString& s) { return fixed(s); };
    list.fontHeight = [this](const QFont& f) { return f == header ? 14 : 10; };
    header.setBold(true);
    header.setItalic(true);
    list.SetFontHeader(header, QColor(0, 0, 128));
    list.resize(300, 200);
    list.SetItemHeight(1);
  }
  QFont header;
  TILB list;
};

TEST_F(TILBMeasure, HeightsOfTheLayouts) {
  EXPECT_EQ(list.Indent(), TEnumType::itab);
  EXPECT_EQ(list.PosIndent(), 48);
  list.SetPosIndent(100);
  // itab: body lines of 300 - 100 - 20 = 180 pixels (18 characters).
  EXPECT_EQ(list.MeasureItem("Head|one line"), 14) << "never lower than one line of the header font";
  EXPECT_EQ(list.MeasureItem("Head|first\\second\\third"), 30);
  EXPECT_EQ(list.BodyLines("Head|aaaa bbbb cccc dddd"), (QStringList{"aaaa bbbb cccc ", "dddd"}));
  EXPECT_EQ(list.MeasureItem("Head|aaaa bbbb cccc dddd"), 20);
  EXPECT_EQ(list.LineHeight(), 10);
  // iline: the header's line and the body's below it, 280 pixels wide.
  list.SetIndent(TEnumType::iline);
  EXPECT_EQ(list.MeasureItem("Head|one line"), 20);
  EXPECT_EQ(list.MeasureItem("Head|aaaa bbbb cccc dddd"), 20);
  // inone: the whole text is the body.
  list.SetIndent(TEnumType::inone);
  EXPECT_EQ(list.BodyLines("Head|x"), (QStringList{"Head|x"}));
  // The item height is the least height.
  list.SetItemHeight(16);
  list.SetItemHeight(0);
  EXPECT_EQ(list.ItemHeight(), 16);
  list.SetIndent(TEnumType::itab);
  EXPECT_EQ(list.MeasureItem("Head|x"), 16);
  // A PosIndent as wide as the list becomes half the width at the next measurement.
  list.resize(150, 100);
  list.SetPosIndent(200);
  list.MeasureItem("Head|x");
  EXPECT_EQ(list.PosIndent(), 75);
  // An item without "|": blank header, the whole text at PosIndent.
  list.resize(300, 100);
  EXPECT_EQ(list.BodyLines("plain text"), (QStringList{"plain text"}));
}

TEST(TILB, Defaults) {
  TILB list;
  EXPECT_EQ(list.geometry(), QRect(20, 20, 100, 100));
  EXPECT_TRUE(list.DrawLines);
  EXPECT_EQ(list.DrawLineColor, QColor(192, 192, 192));
  EXPECT_EQ(list.ItemHeight(), QFontMetrics(list.font()).height() + 2);
  EXPECT_EQ(TILB::Complement(QColor(0, 0, 128)), QColor(255, 255, 127));
  EXPECT_EQ(TILB::Complement(QColor(0, 0, 0)), QColor(255, 255, 255));
}

bool hasColour(const QImage& img, QRect area, QColor c) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (img.pixelColor(x, y) == c) return true;
  return false;
}

// A selected item draws its navy header in the complement of navy and its black body in white;
// the separator runs along the item's last pixel row in silver.
TEST(TILB, DrawsHeadersBodiesAndSeparators) {
  TILB list;
  QFont f = list.font();
  f.setStyleStrategy(QFont::NoAntialias);
  f.setPixelSize(13);
  list.setFont(f);
  QFont h = f;
  h.setBold(true);
  list.SetFontHeader(h, QColor(0, 0, 128));
  list.SetPosIndent(120);
  list.resize(320, 200);
  list.SetItemHeight(16);
  list.addItem("Ann Lee |Opponent in the autumn cup");
  list.addItem("Bob |Tournament director");
  list.setCurrentRow(1);
  list.show();
  QApplication::processEvents();
  QImage img(list.viewport()->size(), QImage::Format_RGB32);
  list.viewport()->render(&img);
  const QRect r0 = list.visualItemRect(list.item(0));
  const QRect r1 = list.visualItemRect(list.item(1));
  ASSERT_GT(r0.height(), 0);
  const QRect head0(r0.left(), r0.top(), 110, r0.height() - 1), body0(r0.left() + 120, r0.top(), 190, r0.height() - 1);
  const QRect head1(r1.left(), r1.top(), 110, r1.height() - 1), body1(r1.left() + 120, r1.top(), 190, r1.height() - 1);
  EXPECT_TRUE(hasColour(img, head0, QColor(0, 0, 128)));
  EXPECT_TRUE(hasColour(img, body0, QColor(0, 0, 0)));
  EXPECT_FALSE(hasColour(img, head0, QColor(0, 0, 0))) << "the header is drawn in its own colour";
  EXPECT_TRUE(hasColour(img, head1, QColor(255, 255, 127)));
  EXPECT_TRUE(hasColour(img, body1, QColor(255, 255, 255)));
  EXPECT_EQ(img.pixelColor(5, r0.bottom()), QColor(192, 192, 192));
  EXPECT_EQ(img.pixelColor(300, r1.bottom()), QColor(192, 192, 192));
  list.DrawLines = false;
  list.viewport()->render(&img);
  EXPECT_NE(img.pixelColor(5, r0.bottom()), QColor(192, 192, 192));
}

}  // namespace
