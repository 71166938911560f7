/*
 * Draws a coloured lamp and makes it blink. The setters and the timer's tick only change state and
 * ask for a repaint; paintEvent then picks a picture name, builds the image and records the name.
 * A picture left by a tick takes precedence over the one for the set state, but for a single
 * paint.
 */
#include "led.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstring>

namespace controls {

namespace {

// The table below holds a lit and an unlit entry for each colour, in the order of TLEDColorType;
// PictureName computes its index from that order.
struct Picture {
  const char* name;
  QRgb body;
};

// The sixteen lamps: the lit ones in the full colour, the unlit ones in a dark shade.
constexpr Picture Pictures[] = {
    {"LED_RED", qRgb(255, 0, 0)},        {"LED_RED_DARK", qRgb(128, 0, 0)},
    {"LED_BLUE", qRgb(0, 0, 255)},       {"LED_BLUE_DARK", qRgb(0, 0, 128)},
    {"LED_GREEN", qRgb(0, 255, 0)},      {"LED_GREEN_DARK", qRgb(0, 128, 0)},
    {"LED_YELLOW", qRgb(255, 255, 0)},   {"LED_YELLOW_DARK", qRgb(128, 128, 0)},
    {"LED_FUCHSIA", qRgb(255, 0, 255)},  {"LED_FUCHSIA_DARK", qRgb(128, 0, 128)},
    {"LED_GREY", qRgb(160, 160, 160)},   {"LED_BLACK", qRgb(0, 0, 0)},
    {"LED_AQUA", qRgb(0, 255, 255)},     {"LED_AQUA_DARK", qRgb(0, 128, 128)},
    {"LED_WHITE", qRgb(255, 255, 255)},  {"LED_GREY_DARK", qRgb(128, 128, 128)},
};

constexpr QRgb ButtonFace = qRgb(192, 192, 192);

}  // namespace

TLED::TLED(QWidget* parent) : QWidget(parent) {
  resize(17, 17);
  setAttribute(Qt::WA_NoSystemBackground);
  // Must exist before SetBlinking is called below, which stops it; as a child of the lamp it is
  // deleted with it.
  BlinkTimer = new QTimer(this);
  BlinkTimer->setInterval(500);
  connect(BlinkTimer, &QTimer::timeout, this, [this] { BlinkTick(); });
  SetBlinking(false);
  LitPhase = false;
}

const char* TLED::PictureName(TLEDColorType color, bool lit) {
  // The mask keeps the index inside the table. Green is 2, so its lit picture is entry 4 and its
  // unlit one entry 5.
  const auto i = static_cast<std::size_t>(color) & 7;
  return Pictures[2 * i + (lit ? 0 : 1)].name;
}

QImage TLED::LoadPicture(const char* name) {
  const Picture* pic = nullptr;
  for (const Picture& p : Pictures)
    if (name && std::strcmp(p.name, name) == 0) pic = &p;
  // A null or unknown name ends here, and drawing the null image paints nothing.
  if (!pic) return {};
  // A round lamp on the button face, with a dark rim and a small highlight up and left.
  QImage img(15, 15, QImage::Format_RGB32);
  img.fill(ButtonFace);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(64, 64, 64));
  p.setBrush(QColor(pic->body));
  p.drawEllipse(1, 1, 12, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255));
  p.drawRect(4, 4, 2, 2);
  return img;
}

void TLED::SetColor(TLEDColorType value) {
  color_ = value;
  // Drops a tick's picture not yet painted, which would otherwise hide the new colour for one
  // paint.
  tickPicture_ = nullptr;
  update();
}

void TLED::SetState(TLEDState value) {
  state_ = value;
  tickPicture_ = nullptr;
  update();
}

void TLED::SetBlinking(bool value) {
  blinking_ = value;
  if (value) {
    LitPhase = true;
    // Starting a running timer restarts its interval, so a repeated call delays the next tick.
    BlinkTimer->start();
  } else {
    BlinkTimer->stop();
    tickPicture_ = nullptr;
    update();
  }
}

// One full blink takes two ticks, a second at the initial 500 ms.
void TLED::BlinkTick() {
  if (LitPhase) {
    tickPicture_ = PictureName(color_, false);
    LitPhase = false;
  } else {
    tickPicture_ = PictureName(color_, true);
    LitPhase = true;
  }
  update();
}

void TLED::paintEvent(QPaintEvent*) {
  const char* name = tickPicture_ ? tickPicture_ : PictureName(color_, state_ == TLEDState::LEDOn);
  // Used up by this paint: a further one before the next tick shows the picture for the set state.
  tickPicture_ = nullptr;
  // A fresh picture for each paint, freed afterwards.
  const QImage picture = LoadPicture(name);
  QPainter p(this);
  p.drawImage(1, 1, picture);
  shown_ = name;
}

void TLED::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed, even outside it, so the position is
  // checked before it counts as a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace controls
