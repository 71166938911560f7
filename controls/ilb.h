// A list box of two-part items: each item's text is a header and a body separated by the first
// "|". The list draws each item itself: the header in a font of its own, the body in the list's
// font, word-wrapped to the width of the list, a "\" in the body starting a new line; each item
// is as tall as its wrapped text. Three layouts: no header (the whole text is the body), the
// header at the left with the body in a column PosIndent pixels to the right, or the header on
// a line of its own above the body. A thin line can separate the items.
//
// Callers fill the items (texts "header|body") and read the selection as with any list widget.
#pragma once

#include <QColor>
#include <QFont>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>

namespace controls {

enum class TEnumType : std::uint8_t { inone, itab, iline };

// An item's header and body: around the first "|"; without one, a blank header and the whole
// text as the body.
void SplitItem(const QString& text, QString& header, QString& body);

// How wide a text is, in pixels.
using TextWidth = std::function<int(const QString&)>;

// The most lines one "\"-separated piece of a body wraps into; the rest of it is not shown.
inline constexpr int MaxWrappedLines = 100;

// Wraps a text into lines of at most `maxWidth` pixels: trailing blanks go, every "\" ends a
// line (also an empty one, but a final "\" adds none), and a line too wide breaks after the
// last blank of its shortest beginning that reaches the width, keeping that blank. A word that
// has no such blank breaks after the last character that fits (at least one per line), so that
// every character is shown at most once and wrapping always ends.
QStringList WrapText(const QString& text, int maxWidth, const TextWidth& width);

class TILB;

// The painter and measurer of TILB's items.
class TILBDelegate : public QStyledItemDelegate {
 public:
  explicit TILBDelegate(TILB* list);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TILB* list_;
};

class TILB : public QListWidget {
  Q_OBJECT

 public:
  explicit TILB(QWidget* parent = nullptr);
  ~TILB() override;

  TEnumType Indent() const { return indent_; }
  void SetIndent(TEnumType value);
  int PosIndent() const { return posIndent_; }
  void SetPosIndent(int value);

  // The header's font and colour (the list's own font is font(), its colour FontColor).
  const QFont& FontHeader() const { return fontHeader_; }
  QColor FontHeaderColor() const { return fontHeaderColor_; }
  void SetFontHeader(const QFont& font, QColor color);
  QColor FontColor = QColor(0, 0, 0);

  bool DrawLines = true;
  QColor DrawLineColor = QColor(192, 192, 192);  // silver

  // The least height of an item (the list's item height); values that are not positive are ignored.
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int value);

  // The height in pixels of an item of this text in the list as it is now (what the list
  // measures), and the lines its body is wrapped into for drawing.
  int MeasureItem(const QString& text);
  QStringList BodyLines(const QString& text);
  // The height of one body line, as set by the latest measurement.
  int LineHeight() const { return lineHeight_; }

  // The colour that a selected item draws a text colour in: each of red, green and blue
  // replaced by 255 minus itself.
  static QColor Complement(QColor c);

  // Text widths in a font; by default the font's own metrics (tests give fixed measures).
  std::function<int(const QFont&, const QString&)> measure;
  std::function<int(const QFont&)> fontHeight;

 private:
  friend class TILBDelegate;
  void relayout();

  TEnumType indent_ = TEnumType::itab;
  int posIndent_ = 48;
  QStringList lines_;  // scratch: the lines of the item measured or drawn last
  int lineHeight_ = 0;
  QFont fontHeader_;
  QColor fontHeaderColor_ = QColor(0, 0, 0);
  int itemHeight_ = 0;
  TILBDelegate* delegate_ = nullptr;
};

}  // namespace controls
