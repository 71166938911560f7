// A list box whose lines are divided into columns by TAB characters. It draws each line
// itself: the first column a few pixels from the left edge, each further column at the sum of
// the widths of the columns before it. The widths are kept per column (all but the last) in one
// of three units: pixels, average character widths or maximum character widths of the list's
// font. A TTabListHeader bound to it shows the captions and lets the player drag the widths.
//
// Lines are the program's bytes (Windows-1252); each line can carry an attached text (a file
// name, for instance). A sorted list keeps its lines in order of their text without regard to
// letter case. The list keeps the bytes of its lines itself, in one block, and converts a line
// to the screen's text only when it is drawn, so that a list of many thousand lines fills fast;
// lines added one after the other reach the view together.
#pragma once

#include <QListView>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace controls {

// The unit of the column widths.
enum class TWidthCalc : std::uint8_t { lbPixels = 0, lbAverageChar = 1, lbMaxChar = 2 };

// A width outside 0..65535.
class ERangeError : public plat::Exception {
 public:
  ERangeError() : plat::Exception("Range check error") {}
};

// The nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
long long RoundHalfEven(double value);

// What the controls measure in their font. The list box and the header measure in their own
// font unless a test gives them fixed measures.
class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  virtual int textWidth(const QString& text) const = 0;  // in pixels
  virtual int maxCharWidth() const = 0;                  // the font's widest character
  virtual int fontHeight() const = 0;                    // the font's height in pixels
  virtual int textHeight() const = 0;                    // the height of a line of text
};

// The text of the average character width: its width divided by 52.
inline constexpr const char* AverageCharSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Pixels per unit in the given measures: 1 for pixels, the average character width (a real
// number) or the maximum character width. A measure of 0 (an empty font) counts as 1.
double UnitFactor(TWidthCalc unit, const TextMetrics& metrics);

// One column of a drawn line: where its text starts, from the left edge of the item.
struct TabColumn {
  int x = 0;
  QString text;
  friend bool operator==(const TabColumn&, const TabColumn&) = default;
};

// Splits a line at its TABs and places the columns: the first at 3 pixels, each further one at
// the previous one's place plus its width (times the factor, rounded), or, past the last
// width, plus the pixel width of the previous text. A TAB at the end of the line adds no empty
// column; an empty line has one empty column.
std::vector<TabColumn> TabLineLayout(const QString& line, std::span<const std::uint16_t> widths, double factor,
                                     const std::function<int(const QString&)>& textWidth);

class TTabLines;

class TTabListBox : public QListView {
  Q_OBJECT

 public:
  explicit TTabListBox(QWidget* parent = nullptr);
  ~TTabListBox() override;

  float About = 0.99f;  // the control's version, not stored

  // The current column: the one whose width ColWidth reads and writes. Taken only for a column
  // that has a width (0 <= value < Columns - 1).
  int Column() const { return column_; }
  void SetColumn(int value);

  // The number of columns (at least 1). Growing keeps the widths and adds widths of 0;
  // shrinking drops the last widths.
  int Columns() const { return columns_; }
  void SetColumns(int value);

  // The width of the current column in the list's unit; 0 and ignored for a one-column list.
  // Raises ERangeError for a value outside 0..65535.
  int ColWidth() const;
  void SetColWidth(int value);

  // The unit of the widths. Changing it converts every width (rounded, a half to even), except
  // while the list is being loaded, when it is only stored. Raises ERangeError when a converted
  // width would leave 0..65535; the widths and the unit are then unchanged.
  TWidthCalc ColWidthCalc() const { return calc_; }
  void SetColWidthCalc(TWidthCalc value);

  // The widths as a list of numbers, the form's "ColumnWidths": reading fills the widths from
  // column 0 on and drops what does not fit (ERangeError for a number outside 0..65535);
  // writing gives the Columns - 1 widths.
  void ReadColumnWidths(std::span<const long> values);
  std::vector<int> WriteColumnWidths() const;
  const std::vector<std::uint16_t>& widths() const { return widths_; }

  // Loading of the control's properties by its form: between BeginLoad and Loaded the unit is
  // only stored and the item height does not follow the font; Loaded repaints the columns.
  void BeginLoad() { loading_ = true; }
  void Loaded();
  bool Loading() const { return loading_; }

  // Pixels per unit of the current unit in the list's font.
  double Factor() const { return UnitFactor(calc_, metrics()); }

  // The fixed height of every line. A font change of a list with two or more columns sets it
  // to the font's height plus 4 (not while loading).
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int value);

  // Lines sorted by their text without regard to letter case; switching it on sorts the lines.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);

  // The lines. AddItem answers the line's index (its sorted place in a sorted list).
  int AddItem(std::string_view line, std::string_view attached = {});
  std::string Line(int index) const;
  std::string Attached(int index) const;  // empty for a line without an attached text
  int Count() const;
  int count() const { return Count(); }
  void ClearItems();
  // The selected line, -1 for none.
  int ItemIndex() const;
  void SetItemIndex(int index);

  // Where the columns of line `index` are drawn, from the left edge of the item.
  std::vector<TabColumn> ColumnLayout(int index) const;

  // Fixed measures in place of the font's (for tests); null: the font's again.
  void SetMetrics(std::unique_ptr<TextMetrics> metrics);
  const TextMetrics& metrics() const;

  // Draws line `index` in `rect`: the background, then each column's text.
  void DrawItem(QPainter& painter, int index, const QRect& rect, bool selected) const;

 signals:
  // A double click anywhere in the list.
  void DblClick();

 protected:
  void changeEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void repaintColumns();
  // Lines added since the view last learned of new lines reach it now.
  void publishLines() const;

  TTabLines* lines_ = nullptr;
  std::vector<std::uint16_t> widths_;  // Columns - 1 entries
  int column_ = 0;
  int columns_ = 1;
  TWidthCalc calc_ = TWidthCalc::lbPixels;
  bool loading_ = false;
  bool sorted_ = false;
  int itemHeight_ = 16;
  std::unique_ptr<TextMetrics> fontMetrics_;   // the list's own font
  std::unique_ptr<TextMetrics> fixedMetrics_;  // given by a test
};

}  // namespace controls
