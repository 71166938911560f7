// A small lamp in one of eight colours, lit or unlit, that can blink between the two. It has no
// background of its own: the parent shows around the picture.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace controls {

enum class TLEDColorType : std::uint8_t { Red, Blue, Green, Yellow, Fuchsia, Grey, Aqua, White };
enum class TLEDState : std::uint8_t { LEDOn, LEDOff };

class TLED : public QWidget {
  Q_OBJECT

 public:
  explicit TLED(QWidget* parent = nullptr);

  TLEDColorType Color() const { return color_; }
  void SetColor(TLEDColorType value);

  TLEDState State() const { return state_; }
  void SetState(TLEDState value);

  bool Blinking() const { return blinking_; }
  // On: the next tick shows the unlit picture (nothing is repainted now). Off: the picture of
  // State comes back.
  void SetBlinking(bool value);

  // Milliseconds between two blink ticks.
  int BlinkInterval() const { return BlinkTimer->interval(); }
  void SetBlinkInterval(int ms) { BlinkTimer->setInterval(static_cast<std::uint16_t>(ms)); }

  // The timer's handler: shows the other picture of the colour, whatever State says.
  void BlinkTick();

  std::function<void()> onClick;

  // Which picture the next tick shows: true the unlit one, false the lit one.
  bool LitPhase = false;
  QTimer* BlinkTimer = nullptr;

  // The resource name of the picture for a colour, lit or unlit ("LED_RED", "LED_BLACK", ...).
  static const char* PictureName(TLEDColorType color, bool lit);
  // The 15 x 15 picture of that name (a null image for a name that is none of the sixteen).
  static QImage LoadPicture(const char* name);

  // The name of the picture drawn by the last paint, for whoever needs to know what shows.
  const char* ShownPicture() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TLEDColorType color_ = TLEDColorType::Red;
  TLEDState state_ = TLEDState::LEDOn;
  bool blinking_ = false;
  // A tick cannot draw outside a paint: it leaves its picture here for the paint it asks for.
  const char* tickPicture_ = nullptr;
  const char* shown_ = nullptr;
};

}  // namespace controls
