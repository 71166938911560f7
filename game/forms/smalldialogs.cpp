/*
 * Builds five small fixed-size windows in code, each laid out by its constructor at absolute
 * coordinates. Those that ask for an answer end through closeWith with a result code, and the
 * answer itself stays in their widgets, to be read afterwards. The calendar holds one selected
 * date and keeps its label and its visible month in step with it. The progress window is driven
 * from outside, by a running operation that shows it and then hands it percentages.
 */
#include "smalldialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "application.h"
#include "form2.h"

namespace game {

using plat::named;

namespace {

// The about box's picture: a corner of a board with the program's name.
QPixmap aboutPicture(int w, int h) {
  QPixmap pm(w, h);
  pm.fill(QColor(0, 0, 128));
  QPainter p(&pm);
  // The board fills four columns counted from the right edge. One row more than fits whole covers
  // the remainder: for a height of 196, 196 / 24 + 1 = 9 rows, the last one cut off by the pixmap.
  const int sq = 24;
  for (int r = 0; r < h / sq + 1; ++r)
    for (int f = 0; f < 4; ++f)
      p.fillRect(w - (f + 1) * sq, r * sq, sq, sq, (r + f) % 2 ? QColor(0, 128, 0) : QColor(255, 255, 255));
  p.setPen(Qt::white);
  QFont big("DejaVu Sans", 26, QFont::Bold);
  p.setFont(big);
  // The text width keeps clear of the board: at w = 336 it is 216, so the text ends at 232 and the
  // squares begin at 240.
  p.drawText(QRect(16, 20, w - 4 * sq - 24, 50), Qt::AlignLeft | Qt::AlignVCenter, "VELDAN");
  QFont small("DejaVu Sans", 10);
  p.setFont(small);
  p.drawText(QRect(16, 74, w - 4 * sq - 24, 40), Qt::AlignLeft | Qt::TextWordWrap, "Chess by e-mail");
  return pm;
}
}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("About VELDAN");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(340, 200);
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(0, 0, 340, 200);
  Image1 = named(new QLabel(panel), "Image1");
  Image1->setGeometry(2, 2, 336, 196);
  Image1->setPixmap(aboutPicture(336, 196));
  // A QLabel has no clicked signal, so the click on the picture is caught in eventFilter.
  Image1->installEventFilter(this);
  LabelVersion = named(new QLabel(panel), "LabelVersion");
  LabelVersion->setGeometry(16, 160, 220, 20);
  LabelVersion->setStyleSheet("color: silver; background: transparent;");
  // The label lies over the picture and would take the clicks meant for it; this lets them through
  // to Image1.
  LabelVersion->setAttribute(Qt::WA_TransparentForMouseEvents);
  LabelVersion->setText(TForm2::VersionText);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
    Image1Click();
    return true;
  }
  return plat::Form::eventFilter(watched, event);
}

TCalendarDialog::TCalendarDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Calendar");
  setFixedSize(330, 280);
  Calendar = named(new QCalendarWidget(this), "Calendar");
  Calendar->setGeometry(8, 8, 314, 200);
  Calendar->setFirstDayOfWeek(Qt::Sunday);
  Calendar->setFont(QFont("Courier New"));
  Calendar->setSelectedDate(QDate::currentDate());
  // One month on show and one date held: no month bar or week numbers of the widget's own,
  // and no wheel or page keys that turn the page; only the dialog's buttons change the month.
  Calendar->setNavigationBarVisible(false);
  Calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // Wheel and key events reach the calendar's inner widgets, not the calendar itself, so the
  // filter goes on all of its descendants.
  for (QWidget* view : Calendar->findChildren<QWidget*>()) view->installEventFilter(this);
  // A page other than the selected date's month is turned back at once. The nested signal this
  // causes finds both equal and stops.
  connect(Calendar, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
    const QDate d = date();
    if (year != d.year() || month != d.month()) Calendar->setCurrentPage(d.year(), d.month());
  });
  Label1 = named(new QLabel(this), "Label1");
  Label1->setGeometry(8, 214, 150, 22);
  Button3 = named(new QPushButton("+ month", this), "Button3");
  Button3->setGeometry(170, 214, 70, 24);
  Button4 = named(new QPushButton("- month", this), "Button4");
  Button4->setGeometry(250, 214, 70, 24);
  Button1 = named(new QPushButton("&Ok", this), "Button1");
  Button1->setGeometry(150, 246, 80, 26);
  Button2 = named(new QPushButton("&Cancel", this), "Button2");
  Button2->setGeometry(240, 246, 80, 26);
  connect(Calendar, &QCalendarWidget::selectionChanged, this, [this] { CalendarChange(); });
  // Qt also emits activated for Return or Enter on a date, so these keys accept the dialog too.
  connect(Calendar, &QCalendarWidget::activated, this, [this] { CalendarDblClick(); });  // double click
  connect(Button1, &QPushButton::clicked, this, [this] { closeWith(plat::mrOk); });
  connect(Button2, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  // The date was set before selectionChanged was connected, so the label needs this first fill.
  CalendarChange();
}

QDate TCalendarDialog::date() const { return Calendar->selectedDate(); }

bool TCalendarDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) return true;
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) return true;
  }
  return plat::Form::eventFilter(watched, event);
}

// Selecting the date already held emits no signal, hence the direct call; for a new date the label
// is merely set twice.
void TCalendarDialog::setDate(const QDate& d) {
  Calendar->setSelectedDate(d);
  CalendarChange();
}

void TCalendarDialog::CalendarChange() {
  const QDate d = date();
  // No leading zeros: 5 March 2024 shows as "2024.3.5".
  Label1->setText(QString("%1.%2.%3").arg(d.year()).arg(d.month()).arg(d.day()));
}

// Right only for steps of one month, since a month past either end becomes plainly 1 or 12. From
// 31 January 2024, +1 gives 29 February, and -1 from there gives 29 January, not the 31st.
void TCalendarDialog::stepMonths(int months) {
  const QDate d = date();
  int year = d.year(), month = d.month() + months;
  if (month > 12) { month = 1; ++year; }
  if (month < 1) { month = 12; --year; }
  // A day the new month lacks becomes its last day.
  const int day = std::min(d.day(), QDate(year, month, 1).daysInMonth());
  setDate(QDate(year, month, day));
  // The date must change before the page: the page handler in the constructor would undo a page
  // that does not match the date.
  Calendar->setCurrentPage(year, month);
}

void TCalendarDialog::Button3Click() { stepMonths(+1); }
void TCalendarDialog::Button4Click() { stepMonths(-1); }

TGAugeDialog::TGAugeDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Progress");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(300, 60);
  auto* panel = new QFrame(this);
  panel->setGeometry(0, 0, 300, 60);
  Gauge = named(new QProgressBar(panel), "Gauge");
  Gauge->setGeometry(10, 18, 280, 24);
  // Progress is in percent; QProgressBar ignores a value outside this range and keeps the old one.
  Gauge->setRange(0, 100);
  Gauge->setValue(0);
  Gauge->setStyleSheet("QProgressBar { background: silver; }");
}

// Returns at once, after one round of events so that the window can appear. User input stays
// queued, or a click could start another command inside the running one.
void TGAugeDialog::showProgress() {
  show();
  raise();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TGAugeDialog::setProgress(int percent) {
  Gauge->setValue(percent);
  // The long operations run in the handler that shows the window: keep it painted.
  Gauge->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TGAugeDialog::FormActivate() {
  // Changing a flag hides a visible window in Qt, so it is set only when missing and not on each
  // activation.
  if (!(windowFlags() & Qt::WindowStaysOnTopHint)) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  raise();
}

void TGAugeDialog::changeEvent(QEvent* e) {
  plat::Form::changeEvent(e);
  // ActivationChange comes on losing the focus as well; only gaining it brings the window to the
  // front.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

TPromotionDialog::TPromotionDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Promotion piece");
  setFixedSize(200, 190);
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
  auto* group = named(new QGroupBox("Select a piece", this), "EditPromotionBox", "Select a piece to promote");
  group->setGeometry(10, 8, 180, 136);
  EditPromotion = new QButtonGroup(this);
  EditPromotion->setObjectName("EditPromotion");
  const char* items[] = {"Queen", "Rook", "Bishop", "Knight"};
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(items[i], group);
    r->setGeometry(12, 24 + 26 * i, 150, 22);
    // The row number is the id that selected() returns and select() takes, so the order of the
    // texts is part of the interface.
    EditPromotion->addButton(r, i);
  }
  EditPromotion->button(0)->setChecked(true);
  Button1 = named(new QPushButton("&Ok", this), "Button1");
  Button1->setDefault(true);
  Button1->setGeometry(60, 152, 80, 28);
  connect(Button1, &QPushButton::clicked, this, [this] { closeWith(plat::mrOk); });
}

// checkedId() is -1 when no button is checked; that counts as 0, the Queen.
int TPromotionDialog::selected() const { return std::max(0, EditPromotion->checkedId()); }

void TPromotionDialog::select(int item) {
  // An unknown id yields no button and leaves the choice as it was.
  if (QAbstractButton* b = EditPromotion->button(item)) b->setChecked(true);
}

// The dialog neither loads nor stores the notes. Both buttons only close it with a result, and the
// edited text stays in Memo either way, so the result decides whether to take it.
TNotesDialog::TNotesDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Notes");
  setFixedSize(420, 300);
  Memo = named(new QPlainTextEdit(this), "Memo", "Here you can write your comments about the game");
  Memo->setGeometry(8, 8, 404, 244);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* ok = named(new QPushButton("&Ok", this), "OkButton", "Save the changes and close dialog");
  ok->setDefault(true);
  ok->setGeometry(240, 262, 80, 28);
  auto* cancel = named(new QPushButton("&Cancel", this), "CancelButton", "Discard changes and close dialog");
  cancel->setGeometry(330, 262, 80, 28);
  connect(ok, &QPushButton::clicked, this, [this] { closeWith(plat::mrOk); });
  connect(cancel, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
}

}  // namespace game
