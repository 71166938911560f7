#include "ctrl3d.h"

#include <QPainter>

namespace controls {

TLabel3D::TLabel3D(QWidget* parent) : QLabel(parent) {
  // The button shadow and highlight colours of the desktop.
  colorShadow_ = palette().color(QPalette::Dark);
  colorHighlight_ = palette().color(QPalette::Light);
  setAutoFillBackground(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel3D::SetTextStyle(T3dStyle style) {
  if (style == textStyle_) return;
  textStyle_ = style;
  update();
}

void TLabel3D::SetShadowOffset(int offset) {
  if (offset < 1 || offset > 10) return;
  if (offset == shadowOffset_ || textStyle_ != T3dStyle::tsShadowed) return;
  shadowOffset_ = offset;
  update();
}

void TLabel3D::SetColorShadow(const QColor& c) {
  if (c == colorShadow_) return;
  colorShadow_ = c;
  update();
}

void TLabel3D::SetColorHighlight(const QColor& c) {
  if (c == colorHighlight_) return;
  colorHighlight_ = c;
  update();
}

int TLabel3D::StyleOffset() const {
  switch (textStyle_) {
    case T3dStyle::tsRaised: return 1;
    case T3dStyle::tsRecessed: return -1;
    case T3dStyle::tsShadowed: return shadowOffset_;
    default: return 0;
  }
}

void TLabel3D::paintEvent(QPaintEvent* event) {
  if (textStyle_ == T3dStyle::tsNone) {
    QLabel::paintEvent(event);
    return;
  }
  const QString caption = text().left(255);
  const int off = StyleOffset();
  QPainter p(this);
  p.setFont(font());
  p.setBrush(Qt::NoBrush);
  // The copies always break words and expand tabs, whatever the label's own settings.
  // They take the horizontal alignment only and start at the top, as the caption does.
  const int copyFlags = static_cast<int>(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap |
                        Qt::TextExpandTabs;
  if (textStyle_ != T3dStyle::tsShadowed) {
    p.setPen(colorHighlight_);
    p.drawText(rect().translated(-off, -off), copyFlags, caption);
  }
  p.setPen(colorShadow_);
  p.drawText(rect().translated(off, off), copyFlags, caption);
  // The caption itself, in the font's colour, on top.
  const int flags = static_cast<int>(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextExpandTabs |
                    (wordWrap() ? Qt::TextWordWrap : 0);
  p.setPen(palette().color(foregroundRole()));
  p.drawText(contentsRect(), flags, caption);
}

}  // namespace controls
