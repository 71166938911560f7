// The small windows of the game desk: the about box, the calendar, the progress window, the
// promotion choice and the notes editor.
#pragma once

#include <QDate>

#include "form.h"

class QButtonGroup;
class QCalendarWidget;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace game {

class TAboutBox : public plat::Form {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  void Image1Click() { closeWith(plat::mrOk); }

  QLabel* Image1 = nullptr;
  QLabel* LabelVersion = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class TCalendarDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TCalendarDialog(QWidget* parent = nullptr);

  void FormShow() override { CalendarChange(); }
  void CalendarChange();
  void CalendarDblClick() { closeWith(plat::mrOk); }
  void Button3Click();  // + month
  void Button4Click();  // - month

  // The date the calendar holds.
  QDate date() const;
  void setDate(const QDate& d);
  int Year() const { return date().year(); }
  int Month() const { return date().month(); }
  int Day() const { return date().day(); }

  QCalendarWidget* Calendar = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stepMonths(int months);
};

class TGAugeDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TGAugeDialog(QWidget* parent = nullptr);
  // Shows the window without waiting and keeps it painted while a long operation runs.
  void showProgress();
  void setProgress(int percent);
  void FormActivate();

  QProgressBar* Gauge = nullptr;

 protected:
  void changeEvent(QEvent* e) override;
};

class TPromotionDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TPromotionDialog(QWidget* parent = nullptr);
  // 0 Queen, 1 Rook, 2 Bishop, 3 Knight.
  int selected() const;
  void select(int item);

  QButtonGroup* EditPromotion = nullptr;
  QPushButton* Button1 = nullptr;
};

class TNotesDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TNotesDialog(QWidget* parent = nullptr);
  QPlainTextEdit* Memo = nullptr;
};

}  // namespace game
