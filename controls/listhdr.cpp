#include "listhdr.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "application.h"

namespace controls {

namespace {
constexpr int NewSectionWidth = 50;  // the width of a section added without one
constexpr int BorderGrip = 2;        // how near to a border the mouse takes it

// The widths of a list's columns converted to pixels in its font.
int toPixels(const TTabListBox& list, int width) {
  if (list.ColWidthCalc() == TWidthCalc::lbPixels) return width;
  return static_cast<int>(RoundHalfEven(width * list.Factor()));
}
}  // namespace

TTabListHeader::TTabListHeader(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);  // the cursor shows where a border can be taken
}

TTabListHeader::~TTabListHeader() { listBox_ = nullptr; }

QColor TTabListHeader::Color() const { return color_ ? *color_ : palette().color(QPalette::Button); }

void TTabListHeader::SetColor(const QColor& colour) {
  if (color_ && *color_ == colour) return;
  color_ = colour;
  update();
}

void TTabListHeader::SetListBox(TTabListBox* listBox) {
  if (listBox == listBox_.data()) return;
  listBox_ = listBox;
  if (!listBox || loading_) return;
  sync_ = false;
  SetBounds(listBox->x(), listBox->y() - height() - 1, listBox->width(), height());
  for (int i = 1; i <= listBox->Columns(); ++i) {
    captions_.push_back(QString::number(i));
    widths_.push_back(NewSectionWidth);
  }
  WidthsFromListBox();
  sync_ = true;
  update();
}

QStringList TTabListHeader::Sections() const { return QStringList(captions_.begin(), captions_.end()); }

void TTabListHeader::SetSections(const QStringList& captions) {
  sync_ = false;
  captions_.assign(captions.begin(), captions.end());
  widths_.resize(captions_.size(), NewSectionWidth);
  WidthsFromListBox();
  sync_ = true;
  update();
}

int TTabListHeader::SectionWidth(int section) const {
  if (section < 0 || section >= SectionCount()) return 0;
  return widths_[static_cast<std::size_t>(section)];
}

void TTabListHeader::SetSectionWidth(int section, int width) {
  if (section < 0 || section >= SectionCount() || width < 0) return;
  widths_[static_cast<std::size_t>(section)] = width;
  update();
}

void TTabListHeader::SetBounds(int left, int top, int width, int height) {
  setGeometry(left, top, width, height);
  BoundsChanged();
}

void TTabListHeader::BoundsChanged() {
  if (loading_ || !listBox_) return;
  const QRect want(x(), y() + height() + 1, width(), listBox_->height());
  if (listBox_->geometry() != want) listBox_->setGeometry(want);
  WidthsToListBox();
}

// Moving or sizing the header carries the list along; a width the list cannot take is shown
// by the application and the header stays where it was put (nothing crosses the event loop).
void TTabListHeader::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  plat::guarded([this] { BoundsChanged(); });
}

void TTabListHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  plat::guarded([this] { BoundsChanged(); });
}

void TTabListHeader::WidthsFromListBox() {
  TTabListBox* list = listBox_.data();
  if (!list) return;
  const int saved = list->Column();
  // Only the sections that exist get a width, however many columns the list has.
  const int n = std::min(list->Columns() - 1, SectionCount());
  for (int i = 0; i < n; ++i) {
    list->SetColumn(i);
    widths_[static_cast<std::size_t>(i)] = toPixels(*list, list->ColWidth());
  }
  list->SetColumn(saved);
  update();
}

void TTabListHeader::WidthsToListBox() {
  TTabListBox* list = listBox_.data();
  if (!list || !sync_) return;
  const TWidthCalc calc = list->ColWidthCalc();
  const int column = list->Column();
  try {
    list->SetColWidthCalc(TWidthCalc::lbPixels);
    const int n = std::min(list->Columns() - 1, SectionCount());
    for (int i = 0; i < n; ++i) {
      list->SetColumn(i);
      list->SetColWidth(widths_[static_cast<std::size_t>(i)]);
    }
    list->SetColWidthCalc(calc);
  } catch (...) {
    // The list keeps its own unit and current column whatever failed.
    try {
      list->SetColWidthCalc(calc);
    } catch (...) {
    }
    list->SetColumn(column);
    throw;
  }
  list->SetColumn(column);
}

void TTabListHeader::SectionResized(int section, int width) {
  WidthsToListBox();
  emit Sized(section, width);
}

void TTabListHeader::DragSection(int section, int width) {
  if (section < 0 || section >= SectionCount()) return;
  SetSectionWidth(section, std::max(0, width));
  SectionResized(section, SectionWidth(section));
}

int TTabListHeader::BorderAt(int x) const {
  int right = 0, found = -1;
  for (int i = 0; i + 1 < SectionCount(); ++i) {
    right += widths_[static_cast<std::size_t>(i)];
    if (width() - right < 2) break;  // cut at the edge: no border there
    if (std::abs(x - right) <= BorderGrip) found = i;
  }
  return found;
}

void TTabListHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const QColor face = Color();
  const QColor shadow = palette().color(QPalette::Dark);
  const QColor highlight = palette().color(QPalette::Light);
  const QFontMetrics fm(font());
  const int textTop = (height() - fm.height()) / 2;
  const int bottom = height() - 1;
  const int cells = std::max(1, SectionCount());
  int left = 0;
  for (int i = 0; i < cells; ++i) {
    int right = left + (SectionCount() ? widths_[static_cast<std::size_t>(i)] : 0);
    if (width() - right < 2 || i == cells - 1) right = width();
    // The raised frame: shadow along the bottom and up the right side, highlight up the left
    // side and along the top.
    p.setPen(shadow);
    p.drawLine(left, bottom, right - 1, bottom);
    p.drawLine(right - 1, bottom, right - 1, 0);
    p.setPen(highlight);
    p.drawLine(left, bottom - 1, left, 0);
    p.drawLine(left, 0, right - 2, 0);
    // The caption, clipped to the cell inset by one pixel, on the face colour.
    const QRect inner(left + 1, 1, std::max(0, right - left - 2), std::max(0, height() - 2));
    p.fillRect(inner, face);
    if (SectionCount()) {
      p.save();
      p.setClipRect(inner);
      p.setPen(palette().color(QPalette::ButtonText));
      p.drawText(QPoint(left + 3, textTop + fm.ascent()), captions_[static_cast<std::size_t>(i)]);
      p.restore();
    }
    if (right == width()) break;
    left = right;
  }
}

void TTabListHeader::mousePressEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  dragSection_ = event->button() == Qt::LeftButton ? BorderAt(x) : -1;
  if (dragSection_ < 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  int right = 0;
  for (int i = 0; i <= dragSection_; ++i) right += widths_[static_cast<std::size_t>(i)];
  dragOffset_ = x - right;
}

void TTabListHeader::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (dragSection_ >= 0) {
    int left = 0;
    for (int i = 0; i < dragSection_; ++i) left += widths_[static_cast<std::size_t>(i)];
    plat::guarded([&] { DragSection(dragSection_, x - dragOffset_ - left); });
    return;
  }
  setCursor(BorderAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TTabListHeader::mouseReleaseEvent(QMouseEvent* event) {
  if (dragSection_ >= 0 && event->button() == Qt::LeftButton) {
    dragSection_ = -1;
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace controls
