// A label that draws its caption raised, recessed or with a drop shadow: one or two coloured
// copies of the text, offset by a few pixels, under the caption itself. Its background is not
// filled, so the parent shows through.
#pragma once

#include <QColor>
#include <QLabel>
#include <cstdint>

namespace controls {

enum class T3dStyle : std::uint8_t { tsNone, tsRaised, tsRecessed, tsShadowed };

class TLabel3D : public QLabel {
  Q_OBJECT

 public:
  explicit TLabel3D(QWidget* parent = nullptr);

  float About = 0.99f;  // the control's version

  T3dStyle TextStyle() const { return textStyle_; }
  void SetTextStyle(T3dStyle style);

  // 1..10. Taken only while the style is tsShadowed (set the style first); otherwise ignored.
  int ShadowOffset() const { return shadowOffset_; }
  void SetShadowOffset(int offset);

  QColor ColorShadow() const { return colorShadow_; }
  void SetColorShadow(const QColor& c);
  QColor ColorHighlight() const { return colorHighlight_; }
  void SetColorHighlight(const QColor& c);

  // The offset of the copies for the current style: raised 1, recessed -1, shadowed
  // ShadowOffset, none 0.
  int StyleOffset() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  T3dStyle textStyle_ = T3dStyle::tsRaised;
  int shadowOffset_ = 1;
  QColor colorShadow_;
  QColor colorHighlight_;
};

}  // namespace controls
