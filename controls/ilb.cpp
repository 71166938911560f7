/*
 * Splits, wraps, measures and draws the two-part items of a list. The delegate's sizeHint goes
 * through MeasureItem, which stores the line height and may shrink the indent; paint then relies
 * on both values. MeasureItem, paint and BodyLines each wrap the text with the same width formula
 * per layout, so a change to one formula belongs in all three, or an item's height no longer
 * matches the lines drawn in it.
 */
#include "ilb.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace controls {

namespace {

QString trimTrailingBlanks(QString s) {
  // Only the blank character is cut; tabs and other white space stay.
  int n = static_cast<int>(s.size());
  while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
  s.truncate(n);
  return s;
}

// One "\"-separated piece into lines.
void wrapPiece(QString rest, int w, const TextWidth& width, QStringList& out) {
  // WrapText trims only the end of the whole text, so blanks before a "\" are dropped here.
  rest = trimTrailingBlanks(rest);
  for (int lines = 0; lines < MaxWrappedLines; ++lines) {
    if (rest.isEmpty() || width(rest) <= w) {
      out << rest;
      return;
    }
    // The shortest beginning that is w or more wide.
    int end = 1;
    while (end < rest.size() && width(rest.left(end)) < w) ++end;
    // Back to the nearest blank at or before its last character.
    int blank = -1;
    // With one pixel per character and w = 8, "hello world" gives end = 8 ("hello wo"); the blank
    // is found at 5, so cut = 6 puts out "hello " and leaves "world", which fits.
    for (int i = end - 1; i >= 0; --i)
      if (rest[i] == QLatin1Char(' ')) {
        blank = i;
        break;
      }
    // Either branch makes cut at least 1, so the rest shrinks on each pass even when w is zero or
    // negative.
    int cut;
    if (blank >= 0) {
      cut = blank + 1;
    } else {
      // No blank: after the last character that fits, at least one.
      cut = 1;
      while (cut < rest.size() && width(rest.left(cut + 1)) <= w) ++cut;
    }
    out << rest.left(cut);
    rest = rest.mid(cut);
    if (rest.isEmpty()) return;
  }
}

}  // namespace

void SplitItem(const QString& text, QString& header, QString& body) {
  const auto bar = text.indexOf(QLatin1Char('|'));
  if (bar < 0) {
    header = QStringLiteral(" ");
    body = text;
  } else {
    header = text.left(bar);
    body = text.mid(bar + 1);
  }
}

QStringList WrapText(const QString& text, int maxWidth, const TextWidth& width) {
  QStringList out;
  const QStringList pieces = trimTrailingBlanks(text).split(QLatin1Char('\\'));
  for (int i = 0; i < pieces.size(); ++i) {
    // An empty last piece adds no line: "a\\b\" gives "a", an empty line and "b", and an empty
    // text gives no lines at all.
    const bool last = i + 1 == pieces.size();
    if (!last || !pieces[i].isEmpty()) wrapPiece(pieces[i], maxWidth, width, out);
  }
  return out;
}

TILBDelegate::TILBDelegate(TILB* list) : QStyledItemDelegate(list), list_(list) {}

QSize TILBDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // The list is reached through a pointer, so this const method still updates its line height and
  // perhaps its indent.
  const int h = list_->MeasureItem(index.data(Qt::DisplayRole).toString());
  return QSize(std::max(1, list_->width()), h);
}

void TILBDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  TILB& l = *list_;
  const QString text = index.data(Qt::DisplayRole).toString();
  QString header, body;
  SplitItem(text, header, body);
  const bool selected = option.state & QStyle::State_Selected;
  const QColor bodyColor = selected ? TILB::Complement(l.FontColor) : l.FontColor;
  const QColor headerColor = selected ? TILB::Complement(l.fontHeaderColor_) : l.fontHeaderColor_;
  const QRect r = option.rect;
  p->save();
  p->fillRect(r, selected ? option.palette.brush(QPalette::Highlight) : option.palette.brush(QPalette::Base));
  // Set by MeasureItem and still 0 before the first measurement, hence the minimum of 1 in the
  // rectangle below.
  const int lh = l.lineHeight_;
  auto draw = [&](const QFont& font, const QColor& color, int x, int y, const QString& s) {
    p->setFont(font);
    p->setPen(color);
    // QRect::right() is left + width - 1, so 1 is added to reach the full width.
    p->drawText(QRect(x, y, std::max(1, r.right() + 1 - x), std::max(1, lh)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
  };
  const QFont font = l.font();
  auto width = [&](const QString& s) { return l.measure(font, s); };
  switch (l.indent_) {
    case TEnumType::inone: {
      // Wrapped to the list's width, not the item rectangle's, because MeasureItem counted the
      // lines that way.
      l.lines_ = WrapText(text, l.width() - 20, width);
      for (int i = 0; i < l.lines_.size(); ++i) draw(font, bodyColor, r.left() + 1, r.top() + i * lh, l.lines_[i]);
      break;
    }
    case TEnumType::itab:
    case TEnumType::iline: {
      const bool tab = l.indent_ == TEnumType::itab;
      l.lines_ = WrapText(body, tab ? l.width() - l.posIndent_ - 20 : l.width() - 20, width);
      draw(l.fontHeader_, headerColor, r.left(), r.top(), header);
      // The body starts beside the header with itab and one line below it with iline: at a line
      // height of 15, the second body line lies 15 or 30 pixels down.
      for (int i = 0; i < l.lines_.size(); ++i)
        draw(font, bodyColor, tab ? r.left() + l.posIndent_ : r.left(), r.top() + (tab ? i : i + 1) * lh, l.lines_[i]);
      if (l.DrawLines) {
        p->setPen(l.DrawLineColor);
        p->drawLine(r.left(), r.bottom(), r.right() + 1, r.bottom());
      }
      break;
    }
  }
  p->restore();
}

TILB::TILB(QWidget* parent) : QListWidget(parent) {
  // Both functions must be set before SetItemHeight below, which calls fontHeight; calling an
  // empty std::function throws.
  measure = [](const QFont& f, const QString& s) { return QFontMetrics(f).horizontalAdvance(s); };
  fontHeight = [](const QFont& f) { return QFontMetrics(f).height(); };
  setGeometry(20, 20, 100, 100);
  SetItemHeight(fontHeight(font()) + 2);
  setUniformItemSizes(false);
  // Item heights depend on the list's width, so a resize has to lay the items out again.
  setResizeMode(QListView::Adjust);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWordWrap(false);
  delegate_ = new TILBDelegate(this);
  setItemDelegate(delegate_);
}

TILB::~TILB() { lines_.clear(); }

void TILB::relayout() {
  scheduleDelayedItemsLayout();
  viewport()->update();
}

void TILB::SetIndent(TEnumType value) {
  if (value == indent_) return;
  indent_ = value;
  relayout();
}

void TILB::SetPosIndent(int value) {
  if (value == posIndent_) return;
  posIndent_ = value;
  relayout();
}

void TILB::SetFontHeader(const QFont& font, QColor color) {
  fontHeader_ = font;
  fontHeaderColor_ = color;
  relayout();
}

void TILB::SetItemHeight(int value) {
  if (value > 0) itemHeight_ = value;
}

QColor TILB::Complement(QColor c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()); }

int TILB::MeasureItem(const QString& text) {
  const int start = itemHeight_;
  QString header, body;
  SplitItem(text, header, body);
  const QFont f = font();
  // The smaller indent is stored, not just used here: 48 in a list 40 wide becomes 20 and stays 20
  // when the list widens.
  if (posIndent_ >= width()) posIndent_ = width() / 2;
  lineHeight_ = fontHeight(f);
  auto w = [&](const QString& s) { return measure(f, s); };
  int n = 1;
  switch (indent_) {
    case TEnumType::inone: n = static_cast<int>(WrapText(text, width() - 20, w).size()); break;
    case TEnumType::itab: n = static_cast<int>(WrapText(body, width() - posIndent_ - 20, w).size()); break;
    // The extra line is the header's, counted even when the body is empty.
    case TEnumType::iline: n = static_cast<int>(WrapText(body, width() - 20, w).size()) + 1; break;
  }
  int height = n * lineHeight_;
  // Three lines of 15 with a header font of 18 and a least height of 17 give 45; a single line
  // gives 18, from the header.
  height = std::max(height, std::abs(fontHeight(fontHeader_)));
  return std::max(height, start);
}

// Takes the indent as it stands, without the shrinking that MeasureItem does.
QStringList TILB::BodyLines(const QString& text) {
  QString header, body;
  SplitItem(text, header, body);
  const QFont f = font();
  auto w = [&](const QString& s) { return measure(f, s); };
  switch (indent_) {
    case TEnumType::inone: return WrapText(text, width() - 20, w);
    case TEnumType::itab: return WrapText(body, width() - posIndent_ - 20, w);
    case TEnumType::iline: return WrapText(body, width() - 20, w);
  }
  return {};
}

}  // namespace controls
