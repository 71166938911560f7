/*
 * Drives the calendar, about, promotion and progress dialogs through their own widgets and checks
 * what they hold and how they close. Each test builds its own dialog, clicks or emits on its child
 * widgets and reads the state back, so no state passes from one test to the next. The dialogs are
 * shown without exec(), which lets result() be read right after the click that closes them.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QWheelEvent>
#include <QCalendarWidget>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "smalldialogs.h"

TEST(CalendarDialog, MonthStepsWrapTheYearAndKeepOrLimitTheDay) {
  struct Case { QDate from; int steps; QDate to; };
  const Case cases[] = {
      {{1997, 12, 14}, +1, {1998, 1, 14}},
      {{1997, 1, 14}, -1, {1996, 12, 14}},
      {{1997, 3, 14}, +1, {1997, 4, 14}},
      {{2001, 3, 31}, -1, {2001, 2, 28}},  // February has no 31st: its last day
      {{2000, 3, 31}, -1, {2000, 2, 29}},
      {{2001, 1, 31}, +1, {2001, 2, 28}},
      {{2001, 5, 31}, +1, {2001, 6, 30}},
  };
  game::TCalendarDialog cal;
  for (const Case& c : cases) {
    cal.setDate(c.from);
    // The sign of steps picks the button, Button3 forward and Button4 back, and its size gives the
    // number of clicks. From 2001-03-31 with -1, one click on Button4 must give 2001-02-28.
    for (int i = 0; i < std::abs(c.steps); ++i) (c.steps > 0 ? cal.Button3 : cal.Button4)->click();
    EXPECT_EQ(cal.date(), c.to) << c.from.toString().toStdString();
    EXPECT_EQ(cal.Calendar->monthShown(), c.to.month());
  }
}

// The month shown is always the month of the date held: only the dialog's buttons turn it.
TEST(CalendarDialog, OnlyTheDialogsButtonsChangeTheMonth) {
  game::TCalendarDialog cal;
  cal.setDate({2001, 5, 20});
  cal.show();
  EXPECT_FALSE(cal.Calendar->isNavigationBarVisible());
  EXPECT_EQ(cal.Calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
  EXPECT_FALSE(cal.Button1->isDefault());
  cal.Calendar->setCurrentPage(2001, 9);  // as the widget's own month buttons did
  EXPECT_EQ(cal.Calendar->monthShown(), 5);
  QAbstractItemView* grid = cal.Calendar->findChild<QAbstractItemView*>();
  ASSERT_NE(grid, nullptr);
  // An angle delta of -120 is one wheel notch towards the user. It goes to the viewport because a
  // scroll area takes its wheel input there, while the key press goes to the grid itself.
  QWheelEvent wheel(QPointF(50, 50), cal.Calendar->mapToGlobal(QPointF(50, 50)), {}, {0, -120}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid->viewport(), &wheel);
  QTest::keyClick(grid, Qt::Key_PageDown);
  EXPECT_EQ(cal.Calendar->monthShown(), 5);
  EXPECT_EQ(cal.date(), QDate(2001, 5, 20));
  cal.Button3->click();
  EXPECT_EQ(cal.Calendar->monthShown(), 6);
  EXPECT_EQ(cal.date(), QDate(2001, 6, 20));
  cal.Button1->click();
  EXPECT_EQ(cal.result(), plat::mrOk);
}

TEST(CalendarDialog, LabelHasNoLeadingZerosAndWeeksStartOnSunday) {
  game::TCalendarDialog cal;
  EXPECT_EQ(cal.date(), QDate::currentDate());
  cal.setDate({2001, 1, 5});
  EXPECT_EQ(cal.Label1->text(), "2001.1.5");
  // Set on the calendar and not through setDate(), so the label has to follow the calendar's own
  // selection change.
  cal.Calendar->setSelectedDate({1997, 3, 14});  // a click on a day
  EXPECT_EQ(cal.Label1->text(), "1997.3.14");
  EXPECT_EQ(cal.Calendar->firstDayOfWeek(), Qt::Sunday);
}

TEST(CalendarDialog, DoubleClickOnADayClosesWithOk) {
  game::TCalendarDialog cal;
  cal.setDate({2001, 1, 5});
  cal.show();
  // QCalendarWidget emits activated on a double click or Enter; emitting it by hand tests the
  // dialog's reaction without having to find the cell of a day.
  emit cal.Calendar->activated(QDate(2001, 1, 5));
  EXPECT_EQ(cal.result(), plat::mrOk);
  EXPECT_FALSE(cal.isVisible());
  EXPECT_EQ(cal.Day(), 5);  // the day the calendar holds
  cal.show();
  // The first closing gave mrOk, so the same object must now report a new outcome.
  cal.reject();  // closed by its frame
  EXPECT_EQ(cal.result(), plat::mrCancel);
}

TEST(AboutBox, AClickOnThePictureClosesItWithOk) {
  game::TAboutBox box;
  EXPECT_EQ(box.LabelVersion->text(), "v2.50 16 bits build 04.17");
  EXPECT_EQ(box.windowTitle(), "About VELDAN");
  box.show();
  QTest::mouseClick(box.Image1, Qt::LeftButton, {}, QPoint(300, 20));
  EXPECT_EQ(box.result(), plat::mrOk);
  EXPECT_FALSE(box.isVisible());
}

TEST(PromotionDialog, StartsWithTheQueenAndKeepsTheChoice) {
  game::TPromotionDialog d;
  EXPECT_EQ(d.selected(), 0);
  // Id 3 in the button group is the value selected() must still return after the dialog has
  // closed.
  d.EditPromotion->button(3)->click();
  d.show();
  d.Button1->click();
  EXPECT_EQ(d.result(), plat::mrOk);
  EXPECT_EQ(d.selected(), 3);
}

TEST(ProgressWindow, StaysOnTopAndShowsProgress) {
  game::TGAugeDialog g;
  EXPECT_TRUE(g.windowFlags() & Qt::WindowStaysOnTopHint);
  g.showProgress();
  EXPECT_TRUE(g.isVisible());
  g.setProgress(40);
  EXPECT_EQ(g.Gauge->value(), 40);
  g.hide();
}
