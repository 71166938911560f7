/*
 * Tests a list box that splits its lines at tabs into columns, and the header whose sections set
 * the widths of those columns. Most list tests replace the font measures with fixed ones, so
 * positions and unit conversions can be worked out by hand; the drawing tests use a real font and
 * look at pixels. The header tests put both widgets on one form, bind them, and follow a width
 * from the header into the list and a position from one widget to the other.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <memory>

#include "listhdr.h"
#include "tabbox.h"

namespace {

using controls::ERangeError;
using controls::RoundHalfEven;
using controls::TabColumn;
using controls::TTabListBox;
using controls::TTabListHeader;
using controls::TWidthCalc;

// Fixed measures: capitals 8 pixels, every other character 5, so the average character is
// 6.5 pixels wide; the widest character 12; the font 11 pixels high.
class FakeMetrics : public controls::TextMetrics {
 public:
  // Whatever is not upper case counts 5, digits and blanks included: "WWWW" is 32 wide, "Bb" 13.
  int textWidth(const QString& text) const override {
    int w = 0;
    for (QChar c : text) w += c.isUpper() ? 8 : 5;
    return w;
  }
  int maxCharWidth() const override { return 12; }
  int fontHeight() const override { return 11; }
  int textHeight() const override { return 13; }
};

// Fills a list as if from stored properties. The order matters: between BeginLoad and Loaded the
// unit is stored without converting, and the column count must be known before the widths, since
// it decides how many are kept.
void setUpList(TTabListBox& list, int columns, std::vector<long> widths, TWidthCalc unit = TWidthCalc::lbPixels) {
  list.SetMetrics(std::make_unique<FakeMetrics>());
  list.BeginLoad();
  list.SetColumns(columns);
  list.SetColWidthCalc(unit);
  list.ReadColumnWidths(widths);
  list.Loaded();
}

std::vector<int> xs(const std::vector<TabColumn>& cols) {
  std::vector<int> out;
  for (const auto& c : cols) out.push_back(c.x);
  return out;
}

// A tie goes to the even neighbour, so 2.5 falls to 2 and 3.5 rises to 4. The expected widths in
// the conversion tests depend on this.
TEST(TabListBox, RoundsHalfToEven) {
  const std::pair<double, long long> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {2.49, 2}, {2.51, 3},
                                                {-0.5, 0}, {-1.5, -2}, {7.0, 7}, {45.5, 46}, {6.5, 6}};
  for (auto [v, want] : cases) EXPECT_EQ(RoundHalfEven(v), want) << v;
}

TEST(TabListBox, PlacesColumnsAtTheSumOfTheWidths) {
  struct Case {
    const char* name;
    int columns;
    std::vector<long> widths;
    TWidthCalc unit;
    QString line;
    std::vector<int> x;
    QStringList texts;
  };
  // The first column is inset by 3, but that inset does not enter the sum: in the one-column case
  // "ab" is 10 wide and the next part stands at 10, not 13. A tab at the end opens no further
  // column, yet an empty line still has one. A text wider than its column does not push the next
  // one away.
  const Case cases[] = {
      {"three columns", 3, {50, 60}, TWidthCalc::lbPixels, "a\tb\tc", {3, 50, 110}, {"a", "b", "c"}},
      // One column: every part follows the previous part's text (5 pixels a small letter).
      {"one column", 1, {}, TWidthCalc::lbPixels, "ab\tcde\tf", {3, 10, 25}, {"ab", "cde", "f"}},
      {"trailing tab", 3, {50, 60}, TWidthCalc::lbPixels, "a\tb\t", {3, 50}, {"a", "b"}},
      {"empty line", 3, {50, 60}, TWidthCalc::lbPixels, "", {3}, {""}},
      {"empty columns", 3, {50, 60}, TWidthCalc::lbPixels, "\t\tc", {3, 50, 110}, {"", "", "c"}},
      // Past the last width a column follows its predecessor's text: "Bb" is 13 pixels.
      {"past the widths", 2, {50}, TWidthCalc::lbPixels, "a\tBb\tccc\td", {3, 50, 63, 78}, {"a", "Bb", "ccc", "d"}},
      // 3 and 5 average characters of 6.5 pixels: 19.5 -> 20 and 32.5 -> 32.
      {"average characters", 3, {3, 5}, TWidthCalc::lbAverageChar, "a\tb\tc", {3, 20, 52}, {"a", "b", "c"}},
      {"maximum characters", 3, {3, 5}, TWidthCalc::lbMaxChar, "a\tb\tc", {3, 36, 96}, {"a", "b", "c"}},
      {"text wider than its column", 3, {5, 5}, TWidthCalc::lbPixels, "WWWW\tb\tc", {3, 5, 10}, {"WWWW", "b", "c"}},
  };
  for (const Case& c : cases) {
    TTabListBox list;
    setUpList(list, c.columns, c.widths, c.unit);
    list.AddItem(c.line.toStdString());
    const auto cols = list.ColumnLayout(0);
    EXPECT_EQ(xs(cols), c.x) << c.name;
    QStringList texts;
    for (const auto& col : cols) texts << col.text;
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

TEST(TabListBox, ConvertsWidthsBetweenUnits) {
  struct Case {
    TWidthCalc from, to;
    std::vector<long> widths;
    std::vector<int> want;
  };
  using enum TWidthCalc;
  // The remaining values work out as 1 * 6.5 / 12 = 0.54 -> 1, 13 * 12 / 6.5 = 24 and 1 * 12 / 6.5
  // = 1.85 -> 2. Zero stays zero in all units.
  const Case cases[] = {
      // 48 / 6.5 = 7.38, 122 / 6.5 = 18.77, 13 / 6.5 = 2, 39 / 6.5 = 6
      {lbPixels, lbAverageChar, {48, 122, 13, 39, 0}, {7, 19, 2, 6, 0}},
      // 7 * 6.5 = 45.5 -> 46, 1 * 6.5 = 6.5 -> 6, 19 * 6.5 = 123.5 -> 124
      {lbAverageChar, lbPixels, {7, 1, 19, 2, 0}, {46, 6, 124, 13, 0}},
      // 18 / 12 = 1.5 -> 2, 30 / 12 = 2.5 -> 2, 122 / 12 = 10.17
      {lbPixels, lbMaxChar, {48, 18, 30, 122, 0}, {4, 2, 2, 10, 0}},
      {lbMaxChar, lbPixels, {4, 2, 10, 1, 0}, {48, 24, 120, 12, 0}},
      // 6 * 6.5 / 12 = 3.25, 12 * 6.5 / 12 = 6.5 -> 6, 3 * 12 / 6.5 = 5.54
      {lbAverageChar, lbMaxChar, {6, 12, 1, 0, 0}, {3, 6, 1, 0, 0}},
      {lbMaxChar, lbAverageChar, {3, 13, 1, 0, 0}, {6, 24, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    TTabListBox list;
    // One column more than there are widths, because the last column has none.
    setUpList(list, static_cast<int>(c.widths.size()) + 1, c.widths, c.from);
    // Loading is over, so from here on a change of unit converts the stored widths.
    list.SetColWidthCalc(c.to);
    EXPECT_EQ(list.WriteColumnWidths(), c.want) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(list.ColWidthCalc(), c.to);
  }
}

// Widths are whole numbers in whichever unit is set, so the fraction lost in the first conversion
// cannot come back in the second.
TEST(TabListBox, ARoundTripThroughAnotherUnitMayRoundTheWidths) {
  TTabListBox list;
  setUpList(list, 4, {48, 122, 112});
  list.SetColWidthCalc(TWidthCalc::lbAverageChar);
  list.SetColWidthCalc(TWidthCalc::lbPixels);
  // 48 -> 7 -> 45.5 -> 46; 122 -> 19 -> 124; 112 -> 17 -> 110.5 -> 110
  EXPECT_EQ(list.WriteColumnWidths(), (std::vector<int>{46, 124, 110}));
}

TEST(TabListBox, AConversionThatWouldOverflowChangesNothing) {
  TTabListBox list;
  setUpList(list, 3, {10, 6000}, TWidthCalc::lbMaxChar);
  EXPECT_THROW(list.SetColWidthCalc(TWidthCalc::lbPixels), ERangeError);  // 72000 pixels
  EXPECT_EQ(list.ColWidthCalc(), TWidthCalc::lbMaxChar);
  // The first width would fit as 120 pixels, but it stays 10 as well: the conversion happens for
  // the whole list or not at all.
  EXPECT_EQ(list.WriteColumnWidths(), (std::vector<int>{10, 6000}));
}

TEST(TabListBox, LoadingStoresTheUnitWithoutConverting) {
  TTabListBox list;
  // Seven columns have six widths, so the last two of these eight are surplus.
  setUpList(list, 7, {48, 122, 112, 108, 48, 42, 99, 100}, TWidthCalc::lbAverageChar);
  EXPECT_EQ(list.ColWidthCalc(), TWidthCalc::lbAverageChar);
  // The surplus of the stored list is dropped.
  EXPECT_EQ(list.WriteColumnWidths(), (std::vector<int>{48, 122, 112, 108, 48, 42}));
  TTabListBox fewer;
  setUpList(fewer, 4, {5});
  // Four columns need three widths; those not supplied become 0.
  EXPECT_EQ(fewer.WriteColumnWidths(), (std::vector<int>{5, 0, 0}));
}

TEST(TabListBox, ColumnsColumnAndColWidth) {
  TTabListBox list;
  list.SetMetrics(std::make_unique<FakeMetrics>());
  EXPECT_EQ(list.Columns(), 1);
  EXPECT_EQ(list.ColWidth(), 0);
  list.SetColWidth(40);  // a one-column list has no width
  EXPECT_EQ(list.ColWidth(), 0);
  EXPECT_TRUE(list.WriteColumnWidths().empty());

  list.SetColumns(3);
  list.SetColumn(0);
  list.SetColWidth(50);
  list.SetColumn(1);
  list.SetColWidth(60);
  EXPECT_EQ(list.ColWidth(), 60);
  list.SetColumn(2);  // the last column has no width: ignored
  EXPECT_EQ(list.Column(), 1);
  list.SetColumn(-1);
  EXPECT_EQ(list.Column(), 1);

  list.SetColumns(0);  // ignored
  EXPECT_EQ(list.Columns(), 3);
  list.SetColumns(5);
  // Growing keeps the widths already set and adds zeros.
  EXPECT_EQ(list.WriteColumnWidths(), (std::vector<int>{50, 60, 0, 0}));
  EXPECT_EQ(list.Column(), 1);
  list.SetColumns(2);
  EXPECT_EQ(list.WriteColumnWidths(), (std::vector<int>{50}));
  EXPECT_EQ(list.Column(), 0);  // column 1 no longer has a width

  // A width lies between 0 and 65535; the limit itself is accepted below.
  EXPECT_THROW(list.SetColWidth(65536), ERangeError);
  EXPECT_THROW(list.SetColWidth(-1), ERangeError);
  list.SetColWidth(65535);
  EXPECT_EQ(list.ColWidth(), 65535);
  // Two columns hold a single width, so 70000 would be surplus here, yet it is range-checked all
  // the same.
  const long bad[] = {1, 70000};
  EXPECT_THROW(list.ReadColumnWidths(bad), ERangeError);
}

TEST(TabListBox, AFontChangeSetsTheItemHeightOfAColumnList) {
  QFont f("DejaVu Sans");
  f.setPixelSize(11);
  TTabListBox columns;
  columns.SetColumns(2);
  columns.setFont(f);
  // With more than one column the item height follows the font.
  EXPECT_EQ(columns.ItemHeight(), 15);

  TTabListBox single;
  const int before = single.ItemHeight();
  single.setFont(f);
  EXPECT_EQ(single.ItemHeight(), before);

  TTabListBox loading;
  loading.BeginLoad();
  loading.SetColumns(2);
  loading.SetItemHeight(20);
  // The font comes after the explicit height, but while loading it does not overrule it.
  loading.setFont(f);
  loading.Loaded();
  EXPECT_EQ(loading.ItemHeight(), 20);
}

TEST(TabListBox, SortsWithoutRegardToLetterCaseAndKeepsTheAttachedTexts) {
  TTabListBox list;
  list.AddItem("zulu", "z.vld");
  list.AddItem("Beta", "b.vld");
  // Sorting also rearranges the items already present, and their attached texts move with them.
  list.SetSorted(true);
  EXPECT_EQ(list.Line(0), "Beta");
  EXPECT_EQ(list.Attached(0), "b.vld");
  // In a sorted list the answer is the place the item was sorted into, here the front.
  EXPECT_EQ(list.AddItem("alpha\tx", "a.vld"), 0);
  list.AddItem("BETA0", "B0.vld");
  list.AddItem("Gamma");
  list.AddItem("caf\xE9", "c.vld");  // bytes of the program's code page come back unchanged
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Line(i));
  EXPECT_EQ(lines, (std::vector<std::string>{"alpha\tx", "Beta", "BETA0", "caf\xE9", "Gamma", "zulu"}));
  EXPECT_EQ(list.Attached(2), "B0.vld");
  EXPECT_EQ(list.Attached(4), "");
  EXPECT_EQ(list.Attached(3), "c.vld");
  // An index past the end answers an empty text, as does an item added without one.
  EXPECT_EQ(list.Attached(99), "");
}

// The dark pixels of the first line, as runs of columns.
std::vector<std::pair<int, int>> inkRuns(const QImage& img, int top, int height) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < img.width(); ++x) {
    bool ink = false;
    // One dark pixel is enough to mark the column. The threshold of 128 passes over faint smoothed
    // edges.
    for (int y = top; y < top + height && !ink; ++y) ink = qGray(img.pixel(x, y)) < 128;
    if (!ink) continue;
    // A gap of one clean column does not end a run: ink at 4 and 6 is one run, ink at 4 and 7
    // makes two.
    if (!runs.empty() && runs.back().second >= x - 2)
      runs.back().second = x;
    else
      runs.push_back({x, x});
  }
  return runs;
}

TEST(TabListBox, DrawsEachColumnWhereTheLayoutPlacesIt) {
  TTabListBox list;
  QFont f("DejaVu Sans");
  f.setPixelSize(11);
  list.setFont(f);
  list.BeginLoad();
  list.SetColumns(3);
  list.ReadColumnWidths(std::vector<long>{50, 60});
  list.Loaded();
  list.resize(220, 60);
  list.AddItem("I\tI\tI");
  list.AddItem("second");
  QPalette pal = list.palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  pal.setColor(QPalette::Highlight, QColor(0, 0, 160));
  list.setPalette(pal);
  // Selecting the second line leaves the first black on white, as inkRuns needs it.
  list.SetItemIndex(1);
  list.show();
  QApplication::processEvents();
  const QImage img = list.viewport()->grab().toImage();
  const auto layout = list.ColumnLayout(0);
  EXPECT_EQ(xs(layout), (std::vector<int>{3, 50, 110}));
  const auto runs = inkRuns(img, 0, list.ItemHeight());
  ASSERT_EQ(runs.size(), 3u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_GE(runs[i].first, layout[i].x) << i;
    // A glyph may begin a little to the right of its origin, hence the 3 pixels of tolerance.
    EXPECT_LE(runs[i].first, layout[i].x + 3) << i;
  }
  // The selected second line is filled with the highlight colour.
  EXPECT_EQ(img.pixelColor(150, list.ItemHeight() + 2), QColor(0, 0, 160));
}

TEST(TabListBox, ADoubleClickAnywhereIsReported) {
  TTabListBox list;
  list.resize(100, 80);
  list.AddItem("one");
  int clicks = 0;
  QObject::connect(&list, &TTabListBox::DblClick, [&] { ++clicks; });
  // At y 70 the click lies far below the single item, so no item needs to be hit.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(10, 70), QPointF(10, 70), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &dbl);
  EXPECT_EQ(clicks, 1);
  QMouseEvent right(QEvent::MouseButtonDblClick, QPointF(10, 10), QPointF(10, 10), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &right);
  EXPECT_EQ(clicks, 1);  // only the left button's double click counts
}

// --- the header -------------------------------------------------------------------------------

struct Bound {
  // The form is the parent of both widgets and deletes them with itself. It is declared first
  // because the two initialisers below take its address.
  QWidget form;
  TTabListBox* list = new TTabListBox(&form);
  TTabListHeader* header = new TTabListHeader(&form);

  Bound(int columns, std::vector<long> widths, TWidthCalc unit = TWidthCalc::lbPixels) {
    form.resize(400, 300);
    setUpList(*list, columns, std::move(widths), unit);
    // The geometry tests count from these numbers: the list's top at 50 and its height of 120, the
    // header's height of 18.
    list->setGeometry(20, 50, 300, 120);
    header->resize(300, 18);
  }
  std::vector<int> sectionWidths() const {
    std::vector<int> w;
    for (int i = 0; i < header->SectionCount(); ++i) w.push_back(header->SectionWidth(i));
    return w;
  }
};

TEST(TabListHeader, BindingAddsSectionsTakesTheWidthsAndSitsAboveTheList) {
  Bound b(3, {40, 60});
  b.header->SetListBox(b.list);
  EXPECT_EQ(b.header->Sections(), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(b.header->SectionWidth(0), 40);
  EXPECT_EQ(b.header->SectionWidth(1), 60);
  // The header's top is 31: the list's 50 less its own height and one pixel of gap. Binding moves
  // the header and leaves the list where it is.
  EXPECT_EQ(b.header->geometry(), QRect(20, 50 - 18 - 1, 300, 18));
  EXPECT_EQ(b.list->geometry(), QRect(20, 50, 300, 120));
  EXPECT_EQ(b.list->WriteColumnWidths(), (std::vector<int>{40, 60}));

  // Sections already present stay in front of the added ones.
  Bound again(3, {40, 60});
  again.header->SetSections({"Site"});
  again.header->SetListBox(again.list);
  EXPECT_EQ(again.header->Sections(), (QStringList{"Site", "1", "2", "3"}));
  // Widths are matched by position, so the section already there takes the first column's width.
  EXPECT_EQ(again.sectionWidths()[0], 40);
  EXPECT_EQ(again.sectionWidths()[1], 60);
}

TEST(TabListHeader, SectionWidthsInCharacterUnitsArePixels) {
  Bound b(3, {8, 10}, TWidthCalc::lbAverageChar);  // 52 and 65 pixels
  b.header->SetListBox(b.list);
  EXPECT_EQ(b.sectionWidths()[0], 52);
  EXPECT_EQ(b.sectionWidths()[1], 65);
  Bound m(3, {3, 5}, TWidthCalc::lbMaxChar);
  m.header->SetListBox(m.list);
  EXPECT_EQ(m.sectionWidths()[0], 36);
  EXPECT_EQ(m.sectionWidths()[1], 60);
}

TEST(TabListHeader, DraggingASectionMovesTheListsColumns) {
  Bound b(3, {40, 60});
  b.header->SetListBox(b.list);
  b.list->AddItem("a\tb\tc");
  std::vector<std::pair<int, int>> sized;
  QObject::connect(b.header, &TTabListHeader::Sized, [&](int s, int w) { sized.push_back({s, w}); });
  b.header->DragSection(0, 70);
  // The second column starts at the new width of 70 and the third at 70 + 60.
  EXPECT_EQ(xs(b.list->ColumnLayout(0)), (std::vector<int>{3, 70, 130}));
  EXPECT_EQ(sized, (std::vector<std::pair<int, int>>{{0, 70}}));
}

TEST(TabListHeader, TheMouseDragsTheBorderNearestItsRightEnd) {
  Bound b(4, {40, 60, 30});
  b.header->SetListBox(b.list);
  b.header->SetSectionWidth(1, 0);
  b.header->DragSection(1, 0);
  EXPECT_EQ(b.header->BorderAt(20), -1);
  // If section 0 were taken instead, a section dragged down to nothing could not be pulled open
  // again.
  EXPECT_EQ(b.header->BorderAt(42), 1);  // sections 0 and 1 end at 40: the zero-width one is taken
  EXPECT_EQ(b.header->BorderAt(69), 2);
  EXPECT_EQ(b.header->BorderAt(290), -1);  // the last section has no border

  auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, 5), QPointF(x, 5), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(b.header, &e);
  };
  // The width grows by the distance from the press, not to the pointer's position: pressed at 41
  // and released at 66, section 1 goes from 0 to 25, although 66 is 26 past its left edge.
  send(QEvent::MouseButtonPress, 41, Qt::LeftButton);
  send(QEvent::MouseMove, 60, Qt::LeftButton);
  send(QEvent::MouseMove, 66, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, 66, Qt::NoButton);
  send(QEvent::MouseMove, 100, Qt::NoButton);  // no longer dragging
  // The 50 is the width the added last section has by itself; the list has no width for it.
  EXPECT_EQ(b.sectionWidths(), (std::vector<int>{40, 25, 30, 50}));
  EXPECT_EQ(b.list->WriteColumnWidths(), (std::vector<int>{40, 25, 30}));
}

TEST(TabListHeader, ADragInCharacterUnitsStoresRoundedCharacters) {
  Bound b(3, {8, 10}, TWidthCalc::lbAverageChar);
  b.header->SetListBox(b.list);
  // Column 1 is made current so that the test can see a drag of section 0 leave it current.
  b.list->SetColumn(1);
  b.header->DragSection(0, 70);  // 70 / 6.5 = 10.77
  EXPECT_EQ(b.list->WriteColumnWidths(), (std::vector<int>{11, 10}));
  EXPECT_EQ(b.list->ColWidthCalc(), TWidthCalc::lbAverageChar);
  EXPECT_EQ(b.list->Column(), 1);
  b.header->DragSection(0, 68);  // 10.46
  // 70 pixels became 11 characters and 68 become 10, so a small movement can change the stored
  // width by a whole character.
  EXPECT_EQ(b.list->WriteColumnWidths(), (std::vector<int>{10, 10}));
}

TEST(TabListHeader, MovingTheHeaderMovesTheList) {
  Bound b(3, {40, 60});
  b.header->SetListBox(b.list);
  b.header->SetBounds(5, 10, 250, 20);
  // The list's top is 10 + 20 + 1 = 31. It takes the header's left edge and width but keeps its
  // own height.
  EXPECT_EQ(b.list->geometry(), QRect(5, 31, 250, 120));
  // Qt holds back move and resize events for a hidden widget, so the form must be visible before
  // plain move and resize can reach the list.
  b.form.show();
  QApplication::processEvents();
  b.header->move(30, 40);
  EXPECT_EQ(b.list->geometry(), QRect(30, 61, 250, 120));
  b.header->resize(200, 20);
  EXPECT_EQ(b.list->geometry(), QRect(30, 61, 200, 120));
}

TEST(TabListHeader, WorksOnWhenItsListIsGone) {
  Bound b(3, {40, 60});
  b.header->SetListBox(b.list);
  delete b.list;
  // The header notices the deletion and drops its pointer, so the calls below change the header
  // alone.
  EXPECT_EQ(b.header->ListBox(), nullptr);
  b.header->SetBounds(0, 0, 200, 18);
  b.header->DragSection(0, 80);
  EXPECT_EQ(b.header->SectionWidth(0), 80);
  b.header->SetSections({"A", "B"});
  EXPECT_EQ(b.header->SectionCount(), 2);
}

TEST(TabListHeader, ReadsAndWritesOnlySectionsThatExist) {
  // More list columns than sections: the widths past the sections stay the list's own.
  Bound b(3, {40, 60});
  b.header->SetListBox(b.list);
  // Raising the column count after binding adds no sections: the header keeps three while the list
  // now has six widths.
  b.list->SetColumns(7);
  b.list->SetColumn(5);
  b.list->SetColWidth(33);
  b.header->DragSection(0, 45);
  // The drag of section 0 stores the widths of all three sections, which is how the third
  // section's 50 replaces the list's 0. The 33 has no section and stays.
  EXPECT_EQ(b.list->WriteColumnWidths(), (std::vector<int>{45, 60, 50, 0, 0, 33}));
  b.header->SetSections({"Only"});
  EXPECT_EQ(b.sectionWidths(), std::vector<int>{45});
  b.header->SetBounds(20, 31, 300, 18);
  // With one section left, the widths behind it are neither cleared nor overwritten.
  EXPECT_EQ(b.list->WriteColumnWidths(), (std::vector<int>{45, 60, 50, 0, 0, 33}));
  EXPECT_EQ(b.list->Column(), 5);
}

// The x positions of the shadow colour in the middle row of the painted header: the right
// edges of the cells drawn.
std::vector<int> cellRights(TTabListHeader& h) {
  // Shadow, light and face get three distinct colours, so a red pixel can only be shadow. The
  // middle row keeps clear of the horizontal edges at top and bottom.
  QPalette pal = h.palette();
  pal.setColor(QPalette::Dark, QColor(255, 0, 0));
  pal.setColor(QPalette::Light, QColor(0, 0, 255));
  h.setPalette(pal);
  h.SetColor(QColor(0, 255, 0));
  const QImage img = h.grab().toImage();
  std::vector<int> rights;
  for (int x = 0; x < img.width(); ++x)
    if (img.pixelColor(x, img.height() / 2) == QColor(255, 0, 0)) rights.push_back(x);
  return rights;
}

TEST(TabListHeader, PaintsCellsUpToTheRightEdge) {
  struct Case {
    const char* name;
    std::vector<int> widths;
    std::vector<int> rights;
  };
  // A cell's right edge is the sum of the widths so far less one, in a header 100 pixels wide.
  // Widths 40 and 59 end at 99, so the second cell is stretched over the last pixel and the third
  // is dropped. With 40 and 58 the end is 98, and the two pixels left become a cell of their own.
  const Case cases[] = {
      {"the last section reaches the edge", {40, 30}, {39, 99}},
      {"too wide: cut at the edge, the rest left out", {40, 50, 30, 20}, {39, 89, 99}},
      {"within 2 pixels of the edge", {40, 59, 20}, {39, 99}},
      {"2 pixels short of the edge", {40, 58, 20}, {39, 97, 99}},
      {"no sections: one empty cell", {}, {99}},
  };
  for (const Case& c : cases) {
    TTabListHeader h;
    h.resize(100, 18);
    QStringList names;
    for (std::size_t i = 0; i < c.widths.size(); ++i) names << "";
    h.SetSections(names);
    // The sections must exist before they can be given widths.
    for (std::size_t i = 0; i < c.widths.size(); ++i) h.SetSectionWidth(static_cast<int>(i), c.widths[i]);
    EXPECT_EQ(cellRights(h), c.rights) << c.name;
  }
}

TEST(TabListHeader, PaintsTheCaptionInsideItsCell) {
  TTabListHeader h;
  QFont f("DejaVu Sans");
  f.setPixelSize(11);
  h.setFont(f);
  h.resize(200, 18);
  h.SetSections({"WWWWWWWWWW", "B"});
  // Ten wide capitals cannot fit into 30 pixels, so the caption has to be clipped.
  h.SetSectionWidth(0, 30);
  QPalette pal = h.palette();
  pal.setColor(QPalette::ButtonText, Qt::black);
  h.setPalette(pal);
  h.SetColor(Qt::white);
  const QImage img = h.grab().toImage();
  // The long caption is clipped one pixel inside its cell; the second starts 3 pixels into its own.
  int firstInk = -1, lastInkBefore30 = -1, secondInk = -1;
  // Scanning column by column makes the first hit the leftmost one. The top and bottom rows are
  // skipped so that the frame is not taken for ink.
  for (int x = 0; x < img.width(); ++x)
    for (int y = 1; y < img.height() - 1; ++y)
      if (qGray(img.pixel(x, y)) < 100) {
        if (firstInk < 0) firstInk = x;
        if (x < 30) lastInkBefore30 = x;
        if (x >= 30 && secondInk < 0) secondInk = x;
      }
  EXPECT_GE(firstInk, 3);
  // The first cell covers 0 to 29, so 28 is the last column a clipped caption may touch.
  EXPECT_LE(lastInkBefore30, 28);
  EXPECT_GE(secondInk, 33);
  // The caption's origin is 30 + 3 = 33; two more pixels allow for the space before the letter's
  // stem.
  EXPECT_LE(secondInk, 35);
}

}  // namespace
