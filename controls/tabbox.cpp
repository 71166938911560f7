/*
 * Stores TAB-divided lines in one block, hands them to a QListView through a small model and
 * paints each line as columns. Appended lines are stored at once, but the view is told of them
 * later in a batch, so the handlers for painting, clicks, keys and selection publish the backlog
 * first. Painting runs from the delegate through DrawItem and ColumnLayout to TabLineLayout, which
 * turns the stored widths into pixel positions with the factor of the current unit. Widths are
 * 16-bit numbers, and a new value is range-checked before it replaces an old one.
 */
#include "tabbox.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "qtext.h"

namespace controls {

// The lines of a list: their bytes and attached texts back to back in one block, and per line
// where they are. The view learns of lines appended at the end in batches: `published` is the
// number of lines it knows.
class TTabLines : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // Offsets into `bytes` rather than pointers, because the block can move in memory when it grows.
  // Sorting and inserting move only these entries; the text stays where it was stored.
  struct Row {
    std::size_t line = 0, lineSize = 0;
    std::size_t attached = 0, attachedSize = 0;
  };

  // Answers the published count, not size(): a Qt model must announce new rows before it shows
  // them. With 100 lines published and 20 more appended, the view still sees 100 until publish()
  // runs.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : published; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= published) return {};
    return text(index.row());
  }

  int size() const { return static_cast<int>(rows.size()); }
  // The result points into `bytes`, so it holds only until the next store() or clearAll(). The
  // index is not checked here; the callers do that.
  std::string_view line(int i) const { return {bytes.data() + rows[i].line, rows[i].lineSize}; }
  std::string_view attachedText(int i) const { return {bytes.data() + rows[i].attached, rows[i].attachedSize}; }
  QString text(int i) const {
    const std::string_view l = line(i);
    return plat::toQt(l);
  }

  Row store(std::string_view l, std::string_view a) {
    Row r{bytes.size(), l.size(), bytes.size() + l.size(), a.size()};
    bytes += l;
    bytes += a;
    return r;
  }

  // Tells the view of the lines appended since it last learned of any.
  void publish() {
    if (published == size()) return;
    // Both row numbers are inclusive: with 100 known lines and 120 stored ones the batch is 100 to
    // 119.
    beginInsertRows({}, published, size() - 1);
    published = size();
    endInsertRows();
  }
  void insertAt(int at, const Row& r) {
    // The backlog has to be announced first. Otherwise setting `published` to size() below would
    // slip in rows that no insert notice covered.
    publish();
    beginInsertRows({}, at, at);
    rows.insert(rows.begin() + at, r);
    published = size();
    endInsertRows();
  }
  void clearAll() {
    // A publishLines call still queued from before finds nothing to publish afterwards, or just
    // the lines added since.
    beginResetModel();
    rows.clear();
    bytes.clear();
    published = 0;
    endResetModel();
  }
  // Converts each line once into a key instead of at every comparison, then writes back only the
  // rows. The sort is stable, so lines that differ only in case keep their order. The model reset
  // makes the view drop its current line and selection.
  void sortAll() {
    publish();
    beginResetModel();
    std::vector<std::pair<QString, Row>> keyed;
    keyed.reserve(rows.size());
    for (int i = 0; i < size(); ++i) keyed.emplace_back(text(i), rows[static_cast<std::size_t>(i)]);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) rows[i] = keyed[i].second;
    endResetModel();
  }

  std::string bytes;
  std::vector<Row> rows;
  int published = 0;
  bool publishPending = false;
};

namespace {

constexpr int FirstColumnIndent = 3;

// Checks the wide value before narrowing it; a plain cast would turn 65536 into 0 unnoticed.
std::uint16_t checkedWidth(long long value) {
  if (value < 0 || value > 65535) throw ERangeError();
  return static_cast<std::uint16_t>(value);
}

// Measures in the widget's current font.
class WidgetFontMetrics : public TextMetrics {
 public:
  // Keeps a reference and asks the widget for its font at every call, so a font change shows in
  // the next measurement.
  explicit WidgetFontMetrics(const QWidget& w) : w_(w) {}
  int textWidth(const QString& text) const override { return QFontMetrics(w_.font()).horizontalAdvance(text); }
  int maxCharWidth() const override { return QFontMetrics(w_.font()).maxWidth(); }
  int fontHeight() const override { return QFontInfo(w_.font()).pixelSize(); }
  int textHeight() const override { return QFontMetrics(w_.font()).height(); }

 private:
  const QWidget& w_;
};

// The list draws its lines itself, every line as high as the list's item height.
class TabItemDelegate : public QStyledItemDelegate {
 public:
  explicit TabItemDelegate(TTabListBox& list) : QStyledItemDelegate(&list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    list_.DrawItem(*painter, index.row(), option.rect, selected);
    if (option.state & QStyle::State_HasFocus) {
      // The dotted frame of the line that has the focus.
      painter->setPen(QPen(list_.palette().color(selected ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width and height,
      // hence the reduction that keeps the frame inside the line.
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), list_.ItemHeight()};
  }

 private:
  TTabListBox& list_;
};

}  // namespace

// Works from the floor, so negative values follow the same rule: -2.5 has the floor -3, which is
// odd, and becomes -2.
long long RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double frac = value - floor;
  auto f = static_cast<long long>(floor);
  if (frac > 0.5) return f + 1;
  if (frac < 0.5) return f;
  return (f % 2 == 0) ? f : f + 1;
}

double UnitFactor(TWidthCalc unit, const TextMetrics& metrics) {
  double factor = 1;
  switch (unit) {
    case TWidthCalc::lbPixels: return 1;
    case TWidthCalc::lbAverageChar: factor = metrics.textWidth(QString::fromLatin1(AverageCharSample)) / 52.0; break;
    case TWidthCalc::lbMaxChar: factor = metrics.maxCharWidth(); break;
  }
  // The fallback also keeps SetColWidthCalc from dividing by zero. A sample text 390 pixels wide
  // gives 7.5 pixels per average character.
  return factor > 0 ? factor : 1;
}

// `x` runs on without the indent, which only the first column gets. Three texts with the widths 50
// and 30 at factor 1 start at 3, 50 and 80; with the width 50 alone and a second text 9 pixels
// wide, the third starts at 59.
std::vector<TabColumn> TabLineLayout(const QString& line, std::span<const std::uint16_t> widths, double factor,
                                     const std::function<int(const QString&)>& textWidth) {
  std::vector<TabColumn> out;
  qsizetype p = 0;
  int x = 0;
  std::size_t i = 0;
  for (;;) {
    const qsizetype tab = line.indexOf(QLatin1Char('\t'), p);
    QString text = tab < 0 ? line.mid(p) : line.mid(p, tab - p);
    p = tab < 0 ? line.size() : tab + 1;
    const bool more = p < line.size();
    out.push_back({out.empty() ? x + FirstColumnIndent : x, text});
    if (!more) break;
    if (i < widths.size()) {
      // Each width is rounded before it is added: two widths of 3 at factor 7.5 count 22 each
      // (22.5 to even), so the third column starts at 44, not 45.
      x += static_cast<int>(RoundHalfEven(widths[i] * factor));
      ++i;
    } else {
      x += textWidth(text);
    }
  }
  return out;
}

TTabListBox::TTabListBox(QWidget* parent)
    : QListView(parent), lines_(new TTabLines(this)), fontMetrics_(std::make_unique<WidgetFontMetrics>(*this)) {
  setModel(lines_);
  // The view does not take ownership of its delegate; the list, passed on as its parent, deletes
  // it.
  setItemDelegate(new TabItemDelegate(*this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

TTabListBox::~TTabListBox() { widths_.clear(); }

void TTabListBox::SetColumn(int value) {
  if (value >= 0 && value < columns_ - 1) column_ = value;
}

void TTabListBox::SetColumns(int value) {
  if (value <= 0 || value == columns_) return;
  columns_ = value;
  widths_.resize(static_cast<std::size_t>(value - 1), 0);
  // The current column must keep pointing at a width. Going from 4 columns to 3 with column 2
  // current leaves only widths 0 and 1, so it returns to 0.
  if (column_ >= columns_ - 1) column_ = 0;
  // The list is never a multi-column list of the desktop, so there is no window to recreate.
  repaintColumns();
}

int TTabListBox::ColWidth() const {
  if (columns_ < 2) return 0;
  return widths_[static_cast<std::size_t>(column_)];
}

void TTabListBox::SetColWidth(int value) {
  if (columns_ < 2) return;
  widths_[static_cast<std::size_t>(column_)] = checkedWidth(value);
  if (!loading_) repaintColumns();
}

void TTabListBox::SetColWidthCalc(TWidthCalc value) {
  if (value == calc_) return;
  if (loading_) {
    calc_ = value;
    return;
  }
  // Converts by way of pixels and collects the results apart, so that a throw from checkedWidth
  // changes nothing. With average characters of 7 pixels, 75 pixels become 11 (from 10.71) and
  // going back gives 77: a change of unit can shift a width.
  const double from = UnitFactor(calc_, metrics());
  const double to = UnitFactor(value, metrics());
  std::vector<std::uint16_t> converted;
  converted.reserve(widths_.size());
  for (std::uint16_t w : widths_) converted.push_back(checkedWidth(RoundHalfEven(w * from / to)));
  widths_ = std::move(converted);
  calc_ = value;
  repaintColumns();
}

void TTabListBox::ReadColumnWidths(std::span<const long> values) {
  std::size_t i = 0;
  for (long v : values) {
    // Checked before the test for room, so a surplus number outside the range raises the error
    // too.
    const std::uint16_t w = checkedWidth(v);
    if (i < widths_.size()) widths_[i++] = w;
  }
}

std::vector<int> TTabListBox::WriteColumnWidths() const { return {widths_.begin(), widths_.end()}; }

void TTabListBox::Loaded() {
  loading_ = false;
  if (columns_ > 1) repaintColumns();
}

void TTabListBox::SetItemHeight(int value) {
  if (value <= 0 || value == itemHeight_) return;
  itemHeight_ = value;
  doItemsLayout();
  viewport()->update();
}

void TTabListBox::SetSorted(bool value) {
  if (value == sorted_) return;
  sorted_ = value;
  // Switching sorting off leaves the lines in their present order; later ones are then appended.
  if (!sorted_ || Count() < 2) return;
  lines_->sortAll();
}

int TTabListBox::AddItem(std::string_view line, std::string_view attached) {
  const TTabLines::Row row = lines_->store(line, attached);
  if (sorted_) {
    // After the last line that does not sort behind the new one.
    const QString text = plat::toQt(line);
    // With "a", "B", "b", "c" in the list, a new "B" goes to index 3: mid 2 ("b") compares equal
    // and moves lo to 3, then mid 3 ("c") sorts behind it and ends the search.
    int lo = 0, hi = Count();
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (QString::compare(lines_->text(mid), text, Qt::CaseInsensitive) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    lines_->insertAt(lo, row);
    return lo;
  }
  lines_->rows.push_back(row);
  // The view learns of the new lines together: at the next turn of the event loop, or as soon
  // as anything asks it about its lines.
  if (!lines_->publishPending) {
    lines_->publishPending = true;
    // The flag keeps a run of AddItem calls from queueing one call each. The list is the context
    // object, so a call still waiting when the list is destroyed is dropped.
    QMetaObject::invokeMethod(this, [this] { publishLines(); }, Qt::QueuedConnection);
  }
  return Count() - 1;
}

void TTabListBox::publishLines() const {
  lines_->publishPending = false;
  lines_->publish();
}

// Includes the lines not yet published, so the range checks and AddItem's answers are right before
// the view has caught up.
int TTabListBox::Count() const { return lines_->size(); }

void TTabListBox::ClearItems() { lines_->clearAll(); }

int TTabListBox::ItemIndex() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TTabListBox::SetItemIndex(int index) {
  publishLines();
  // index() gives an invalid index for a row beyond the published count, so without the call above
  // a line added just now could not be selected. An index out of range leaves no current line.
  const QModelIndex i = index >= 0 && index < Count() ? lines_->index(index) : QModelIndex();
  selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
}

std::string TTabListBox::Line(int index) const {
  return index >= 0 && index < Count() ? std::string(lines_->line(index)) : std::string();
}

std::string TTabListBox::Attached(int index) const {
  return index >= 0 && index < Count() ? std::string(lines_->attachedText(index)) : std::string();
}

std::vector<TabColumn> TTabListBox::ColumnLayout(int index) const {
  const TextMetrics& m = metrics();
  return TabLineLayout(index >= 0 && index < Count() ? lines_->text(index) : QString(), widths_, Factor(),
                       [&m](const QString& s) { return m.textWidth(s); });
}

void TTabListBox::SetMetrics(std::unique_ptr<TextMetrics> metrics) {
  fixedMetrics_ = std::move(metrics);
  repaintColumns();
}

const TextMetrics& TTabListBox::metrics() const { return fixedMetrics_ ? *fixedMetrics_ : *fontMetrics_; }

void TTabListBox::DrawItem(QPainter& painter, int index, const QRect& rect, bool selected) const {
  const QPalette& pal = palette();
  painter.fillRect(rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
  painter.setFont(font());
  painter.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
  const int baseline = rect.top() + QFontMetrics(font()).ascent();
  // Each column's text stops where the next column starts, so a long text never runs into it.
  const std::vector<TabColumn> columns = ColumnLayout(index);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const int left = rect.left() + columns[k].x;
    // Columns at 3 and 50 give the first text the pixels 3 to 47. A column of width 0 leaves no
    // room and is skipped.
    const int right = k + 1 < columns.size() ? rect.left() + columns[k + 1].x - 2 : rect.right();
    if (right <= left) continue;
    painter.save();
    // Narrows the clip that is already set instead of replacing it.
    painter.setClipRect(QRect(left, rect.top(), right - left, rect.height()), Qt::IntersectClip);
    painter.drawText(QPoint(left, baseline), columns[k].text);
    painter.restore();
  }
}

void TTabListBox::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  if (event->type() == QEvent::FontChange && !loading_ && columns_ >= 2)
    SetItemHeight(std::abs(metrics().fontHeight()) + 4);
}

bool TTabListBox::viewportEvent(QEvent* event) {
  // Whatever the view is about to draw or to find under the mouse includes every line.
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      publishLines();
      break;
    default:
      break;
  }
  return QListView::viewportEvent(event);
}

bool TTabListBox::event(QEvent* event) {
  // Key presses and the show event go to the list itself, not to its viewport, so viewportEvent
  // does not see them.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::Show) publishLines();
  return QListView::event(event);
}

void TTabListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit DblClick();  // the list's double click is the left button's
}

void TTabListBox::repaintColumns() { viewport()->update(); }

}  // namespace controls
