// Pictures of the windows for a person to look at: written only when VELDAN_SCREENSHOTS names
// a folder (VELDAN_SCREENSHOTS=/tmp game_form_tests --gtest_filter='Screenshots.*').
#include <QApplication>
#include <QTabWidget>

#include "configdialog.h"
#include "gamefile.h"
#include "smalldialogs.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

class Screenshots : public ProgramTest {
 protected:
  void SetUp() override {
    const char* out = std::getenv("VELDAN_SCREENSHOTS");
    // An empty value counts as unset. The skip leaves SetUp here, so neither the program start nor
    // the test body runs.
    if (!out || !*out) GTEST_SKIP() << "VELDAN_SCREENSHOTS is not set";
    folder = out;
    ProgramTest::SetUp();
    // The settings file has to be there before start(), which loads the settings.
    writeText(ini(), game::settingsTemplate());
    start();
  }
  void save(QWidget& w, const char* name) {
    // The grab needs a window that is laid out and painted, so it is shown and its pending events
    // are handled first. A failed ASSERT ends just this helper, and the test goes on to the next
    // picture.
    w.show();
    QApplication::processEvents();
    ASSERT_TRUE(w.grab().save(QString::fromStdString((folder / name).string())));
  }
  fs::path folder;
};

}  // namespace

TEST_F(Screenshots, MainWindowPagesAndDialogs) {
  game::TGameRecord g = game::defaultGame();
  g.Event = "ICCF Email Cup";
  g.Site = "Email";
  g.Round = "3";
  g.White = "Ann Lee";
  g.Black = "Bob Roe";
  g.WhiteAddress = "ann@example.org";
  g.BlackAddress = "bob@example.org";
  g.Result = "*";
  g.WhiteAtBottom = 1;
  g.SentDate = "12/20/26";
  g.ReceivedDate = "12/22/26";
  g.RepliedDate = "12/23/26";
  g.WhiteTime = 2;
  g.WhiteTotalTime = 9;
  g.BlackTime = 1;
  g.BlackTotalTime = 7;
  g.SendPGN = g.SendSignature = 1;
  // The two form calls below take no record, so the game must be the current one before they run.
  game::CurrentGame() = g;
  form()->Actualizatablero();
  form()->Setdata();
  const char* pages[] = {"main-page1.png", "main-page2.png", "main-page3.png"};
  for (int i = 0; i < 3; ++i) {
    form()->Notebook->setCurrentIndex(i);
    save(*form(), pages[i]);
  }
  game::windows().PromotionDialog->select(0);
  save(*game::windows().PromotionDialog, "promotion.png");
  game::windows().ConfigDialog->FormShow();
  save(*game::windows().ConfigDialog, "settings.png");
  // A fixed date makes the month in the picture independent of the day of the run.
  game::windows().CalendarDialog->setDate(QDate(2026, 12, 27));
  save(*game::windows().CalendarDialog, "calendar.png");
  save(*game::windows().AboutBox, "about.png");
}
