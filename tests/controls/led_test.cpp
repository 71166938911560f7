/*
 * Checks a lamp widget by rendering it and comparing the pixels with the named picture it claims
 * to show. One helper does this for a given name, and the tests lead the lamp through colours,
 * states and blink phases before calling it. Blinking is mostly stepped by calling the tick
 * directly, which needs no waiting; one test lets the real timer run.
 */
#include "led.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QMouseEvent>
#include <set>
#include <string>

namespace {

using controls::TLED;
using controls::TLEDColorType;
using controls::TLEDState;

const QRgb Marker = qRgb(1, 2, 3);  // the parent's background, which must show around the lamp

QImage render(TLED& led) {
  QImage img(led.size(), QImage::Format_RGB32);
  img.fill(Marker);
  // The lamp's own background is left out, so Marker survives wherever the lamp paints nothing.
  led.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// The picture of that name sits one pixel in from the left and top; the rest is the parent's.
void expectShows(TLED& led, const char* name) {
  const QImage img = render(led);
  // A failed ASSERT leaves this helper but not the calling test, which runs on.
  ASSERT_STREQ(led.ShownPicture(), name);
  const QImage pic = TLED::LoadPicture(name);
  ASSERT_FALSE(pic.isNull()) << name;
  // The lamp is 17 pixels square and the picture 15, so a border of one pixel remains, from 0 to
  // 16. The formats are made equal first, as QImage compares like with like.
  EXPECT_EQ(img.copy(1, 1, 15, 15), pic.convertToFormat(img.format())) << name;
  EXPECT_EQ(img.pixel(0, 0), Marker);
  EXPECT_EQ(img.pixel(16, 16), Marker);
}

TEST(LED, NewLampIsRedLitAndSteady) {
  TLED led;
  EXPECT_EQ(led.width(), 17);
  EXPECT_EQ(led.height(), 17);
  EXPECT_EQ(led.Color(), TLEDColorType::Red);
  EXPECT_EQ(led.State(), TLEDState::LEDOn);
  EXPECT_FALSE(led.Blinking());
  EXPECT_FALSE(led.BlinkTimer->isActive());
  EXPECT_EQ(led.BlinkInterval(), 500);
  expectShows(led, "LED_RED");
}

TEST(LED, PictureOfEachColourAndState) {
  struct Case {
    TLEDColorType color;
    const char* lit;
    const char* unlit;
  };
  // The unlit names do not all follow the lit ones: grey goes to LED_BLACK and white to
  // LED_GREY_DARK.
  const Case cases[] = {
      {TLEDColorType::Red, "LED_RED", "LED_RED_DARK"},
      {TLEDColorType::Blue, "LED_BLUE", "LED_BLUE_DARK"},
      {TLEDColorType::Green, "LED_GREEN", "LED_GREEN_DARK"},
      {TLEDColorType::Yellow, "LED_YELLOW", "LED_YELLOW_DARK"},
      {TLEDColorType::Fuchsia, "LED_FUCHSIA", "LED_FUCHSIA_DARK"},
      {TLEDColorType::Grey, "LED_GREY", "LED_BLACK"},
      {TLEDColorType::Aqua, "LED_AQUA", "LED_AQUA_DARK"},
      {TLEDColorType::White, "LED_WHITE", "LED_GREY_DARK"},
  };
  std::set<QByteArray> pictures;
  for (const Case& c : cases) {
    TLED led;
    led.SetColor(c.color);
    expectShows(led, c.lit);
    led.SetState(TLEDState::LEDOff);
    expectShows(led, c.unlit);
    // QByteArray copies the 900 bytes, four per pixel, before the temporary image is destroyed.
    pictures.insert(QByteArray(reinterpret_cast<const char*>(TLED::LoadPicture(c.lit).constBits()), 15 * 15 * 4));
    pictures.insert(QByteArray(reinterpret_cast<const char*>(TLED::LoadPicture(c.unlit).constBits()), 15 * 15 * 4));
  }
  // Eight colours in two states make 16; the set would swallow a duplicate and come out smaller.
  EXPECT_EQ(pictures.size(), 16u) << "every picture looks different";
  // A name without a picture gives a null image, which is why expectShows tests for null.
  EXPECT_TRUE(TLED::LoadPicture("LED_WHITE_DARK").isNull());
}

TEST(LED, BlinkingAlternatesUnlitThenLitWhateverTheState) {
  TLED led;
  led.SetColor(TLEDColorType::Red);
  led.SetState(TLEDState::LEDOff);
  render(led);
  led.SetBlinking(true);
  EXPECT_TRUE(led.BlinkTimer->isActive());
  // The phase starts lit, so the first tick turns it dark.
  EXPECT_TRUE(led.LitPhase);
  led.BlinkTick();
  expectShows(led, "LED_RED_DARK");
  led.BlinkTick();
  expectShows(led, "LED_RED");  // lit although State is LEDOff
  led.BlinkTick();
  expectShows(led, "LED_RED_DARK");

  // A repaint in between shows State's picture; the colour changes at once and at the next tick.
  led.SetColor(TLEDColorType::Green);
  expectShows(led, "LED_GREEN_DARK");
  led.BlinkTick();
  expectShows(led, "LED_GREEN");
  led.SetState(TLEDState::LEDOn);
  led.BlinkTick();
  // The alternation goes on from the last phase, so this tick is dark although State is now LEDOn.
  expectShows(led, "LED_GREEN_DARK");

  led.SetBlinking(false);
  EXPECT_FALSE(led.BlinkTimer->isActive());
  // Once blinking stops, State decides again: LEDOn shows the lit picture although the last tick
  // was dark.
  expectShows(led, "LED_GREEN");
}

TEST(LED, IntervalDrivesTheTicks) {
  TLED led;
  led.SetBlinkInterval(250);
  EXPECT_EQ(led.BlinkInterval(), 250);
  EXPECT_EQ(led.BlinkTimer->interval(), 250);
  led.SetBlinking(true);
  // The timer itself ticks: the phase turns twice while the loop runs.
  int turns = 0;
  bool phase = led.LitPhase;
  // Two turns at 250 ms need about half a second. The deadline makes a dead timer end as a wrong
  // count instead of an endless loop.
  QDeadlineTimer limit(10000);
  while (turns < 2 && !limit.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (led.LitPhase != phase) {
      phase = led.LitPhase;
      ++turns;
    }
  }
  EXPECT_EQ(turns, 2);
}

TEST(LED, ClickEvent) {
  TLED led;
  int clicks = 0;
  led.onClick = [&] { ++clicks; };
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(8, 8), QPointF(8, 8), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(8, 8), QPointF(8, 8), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so the count can be read without running the event loop.
  QCoreApplication::sendEvent(&led, &press);
  QCoreApplication::sendEvent(&led, &release);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
