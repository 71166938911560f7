#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QStatusTipEvent>
#include <QApplication>

#include "icon.h"
#include "gamefile.h"
#include "smalldialogs.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

class GameFormTest : public StartedProgramTest {
 protected:
  // The order matters: Setdata reads the current game, so the record goes in first, and filling
  // the controls sets the change mark, so it is cleared last. Tests that check the mark rely on
  // starting from false.
  void show(const game::TGameRecord& g) {
    game::CurrentGame() = g;
    form()->Setdata();
    form()->Modified = false;
  }
};

// Gives the compared fields values of their own, so that one which gets lost or swapped on the way
// shows up. The Black times sit at the two ends of the signed 16-bit range, 32767 and -32768.
game::TGameRecord filled() {
  game::TGameRecord g = game::defaultGame();
  g.Event = "ICCF Cup";
  g.Site = "Email";
  g.Round = "3";
  g.Date = "1997.3.14";
  g.White = "Ann Lee";
  g.Black = "Bob Roe";
  g.Result = "0-1";
  g.WhiteAddress = "ann@example.org";
  g.BlackAddress = "bob@example.org";
  g.SendPGN = 1;
  g.SendDiagram = 1;
  g.SendDateRegister = 1;
  g.SendSignature = 1;
  g.SendGameAttached = 1;
  g.Language = 4;
  g.SentDate = "3/14/97";
  g.ReceivedDate = "3/15/97";
  g.RepliedDate = "3/16/97";
  g.WhiteTime = 3;
  g.WhiteTotalTime = -7;
  g.BlackTime = 32767;
  g.BlackTotalTime = -32768;
  return g;
}

}  // namespace

TEST_F(GameFormTest, SetdataThenGetDataKeepsEveryField) {
  // change alters the record before it is shown, and expect alters the copy it is compared with.
  // An empty expect means that the record must come back as it went in.
  struct Case { const char* what; std::function<void(game::TGameRecord&)> change; std::function<void(game::TGameRecord&)> expect; };
  // Two kinds of value do not survive the trip. A blank or empty result comes back as "*", and a
  // flag goes through a check box that is ticked for 1, so a stored 2 comes back as 0.
  const Case cases[] = {
      {"all fields", [](game::TGameRecord&) {}, [](game::TGameRecord&) {}},
      {"result *", [](game::TGameRecord& g) { g.Result = "*"; }, [](game::TGameRecord&) {}},
      {"result blank", [](game::TGameRecord& g) { g.Result = " "; }, [](game::TGameRecord& g) { g.Result = "*"; }},
      {"empty result", [](game::TGameRecord& g) { g.Result = ""; }, [](game::TGameRecord& g) { g.Result = "*"; }},
      {"attached flag 2", [](game::TGameRecord& g) { g.SendGameAttached = 2; }, [](game::TGameRecord& g) { g.SendGameAttached = 0; }},
      {"no black", [](game::TGameRecord& g) { g.Black = ""; }, [](game::TGameRecord&) {}},
      {"all languages", [](game::TGameRecord& g) { g.Language = 0; }, [](game::TGameRecord&) {}},
  };
  for (const Case& c : cases) {
    game::TGameRecord g = filled();
    c.change(g);
    show(g);
    form()->GetData();
    // Starts from the changed record, not from filled(). For "result blank" it holds " " here and
    // becomes "*" through expect.
    game::TGameRecord expected = g;
    c.expect(expected);
    const game::TGameRecord& got = game::CurrentGame();
    // The comparisons do not stop the test, so one run lists each wrong field together with the
    // name of its case.
    EXPECT_EQ(got.Event.str(), expected.Event.str()) << c.what;
    EXPECT_EQ(got.Site.str(), expected.Site.str()) << c.what;
    EXPECT_EQ(got.Round.str(), expected.Round.str()) << c.what;
    EXPECT_EQ(got.Date.str(), expected.Date.str()) << c.what;
    EXPECT_EQ(got.White.str(), expected.White.str()) << c.what;
    EXPECT_EQ(got.Black.str(), expected.Black.str()) << c.what;
    EXPECT_EQ(got.Result.str(), expected.Result.str()) << c.what;
    EXPECT_EQ(got.WhiteAddress.str(), expected.WhiteAddress.str()) << c.what;
    EXPECT_EQ(got.BlackAddress.str(), expected.BlackAddress.str()) << c.what;
    EXPECT_EQ(got.SendPGN, expected.SendPGN) << c.what;
    EXPECT_EQ(got.SendDiagram, expected.SendDiagram) << c.what;
    EXPECT_EQ(got.SendDateRegister, expected.SendDateRegister) << c.what;
    EXPECT_EQ(got.SendSignature, expected.SendSignature) << c.what;
    EXPECT_EQ(got.SendGameAttached, expected.SendGameAttached) << c.what;
    EXPECT_EQ(got.Language, expected.Language) << c.what;
    EXPECT_EQ(got.SentDate.str(), expected.SentDate.str()) << c.what;
    EXPECT_EQ(got.ReceivedDate.str(), expected.ReceivedDate.str()) << c.what;
    EXPECT_EQ(got.RepliedDate.str(), expected.RepliedDate.str()) << c.what;
    EXPECT_EQ(got.WhiteTime, expected.WhiteTime) << c.what;
    EXPECT_EQ(got.WhiteTotalTime, expected.WhiteTotalTime) << c.what;
    EXPECT_EQ(got.BlackTime, expected.BlackTime) << c.what;
    EXPECT_EQ(got.BlackTotalTime, expected.BlackTotalTime) << c.what;
  }
}

TEST_F(GameFormTest, TimesWrapAtSixteenBits) {
  show(filled());
  // The field accepts more than the record can hold. 32768 is one too many and is stored as 32768
  // - 65536 = -32768.
  form()->EditWhiteTime->setValue(32768);
  form()->EditBlackTime->setValue(32767);
  // One below the lower end wraps the other way: -32769 + 65536 = 32767.
  form()->EditWhiteTotalTime->setValue(-32769);
  form()->GetData();
  EXPECT_EQ(game::CurrentGame().WhiteTime, -32768);
  EXPECT_EQ(game::CurrentGame().BlackTime, 32767);
  EXPECT_EQ(game::CurrentGame().WhiteTotalTime, 32767);
  // "+" adds the last time to the total as the field shows it; the game keeps 16 bits.
  form()->EditBlackTotalTime->setValue(1);
  // The last time still stands at 32767, so the field shows 1 + 32767 = 32768. GetData then stores
  // that as -32768.
  form()->Button8->click();
  EXPECT_EQ(form()->EditBlackTotalTime->value(), 32768);
  form()->GetData();
  EXPECT_EQ(game::CurrentGame().BlackTotalTime, -32768);
}

TEST_F(GameFormTest, LabelsAndCaption) {
  game::TGameRecord g = filled();
  show(g);
  EXPECT_EQ(form()->LabelPlayers->text(), "Ann Lee - Bob Roe");
  EXPECT_EQ(form()->PlayerLabel->text(), " White to play");
  EXPECT_EQ(form()->windowTitle(), "Veldan v2.50 16 bits build 04.17  default.vld");
  // The window shows the program's icon, the knight that the desktop menu's entries show.
  EXPECT_EQ(form()->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32),
            plat::knightPicture(32, 32).toImage().convertToFormat(QImage::Format_RGB32));
  g.Black = "";
  show(g);
  EXPECT_EQ(form()->LabelPlayers->text(), "");
  // The status line after a White and after a Black move (e2-e4, e7-e5).
  g.LastPly = g.CurrentPly = 1;
  g.Language = 0;
  g.ply(1) = game::TMoveRec{14, 34, 0, 1, 1, 0, 0, 0, 0, {0, 0}};
  g.ply(2) = game::TMoveRec{64, 44, 0, 1, 7, 0, 0, 0, 0, {0, 0}};
  show(g);
  EXPECT_EQ(form()->PlayerLabel->text(), "1.e4  Black to play");
  g.LastPly = g.CurrentPly = 2;
  show(g);
  EXPECT_EQ(form()->PlayerLabel->text(), "1...e5  White to play");
}

TEST_F(GameFormTest, CoordinatesFollowTheOrientation) {
  game::TGameRecord g = filled();
  g.WhiteAtBottom = 1;
  show(g);
  form()->ChangeCoordenates();
  EXPECT_EQ(form()->letras->text(), "a           b           c          d           e           f            g           h");
  // The index follows the place on the board's edge and not the rank number: label 0 reads "1"
  // with White at the bottom and "8" once the board is turned.
  EXPECT_EQ(form()->ranks[0]->text(), "1");
  EXPECT_EQ(form()->ranks[7]->text(), "8");
  // The flag is changed in the record alone, which shows that the captions are taken from there.
  game::CurrentGame().WhiteAtBottom = 0;
  form()->ChangeCoordenates();
  EXPECT_EQ(form()->letras->text(), "h           g           f          e           d           c            b           a");
  EXPECT_EQ(form()->ranks[0]->text(), "8");
  game::settings().DisplayCoordinates = false;
  form()->SetCoordenates();
  // isVisibleTo asks whether the label would show if the form did. isVisible would be false for a
  // form that is not on screen and would prove nothing.
  EXPECT_FALSE(form()->letras->isVisibleTo(form()));
  for (QLabel* l : form()->ranks) EXPECT_FALSE(l->isVisibleTo(form()));
}

// A result the box does not list (an imported "1/2", say) shows no result of the game shown
// before, and the game keeps its own result until the player chooses one.
TEST_F(GameFormTest, AResultOutsideTheFourShowsNoOldResultAndStays) {
  game::TGameRecord g = filled();
  g.Result = "1-0";
  show(g);
  // A known result is shown first so that there is an old choice to get rid of. Were it left
  // selected, GetData would store "1-0" in the second game.
  EXPECT_EQ(form()->EditResult->currentIndex(), 1);
  g.Result = "1/2";
  show(g);
  EXPECT_EQ(form()->EditResult->currentIndex(), -1);
  // With nothing selected, GetData leaves the result alone. That differs from a blank result,
  // which comes back as "*".
  form()->GetData();
  EXPECT_EQ(game::CurrentGame().Result.str(), "1/2");
  form()->EditResult->setCurrentIndex(2);
  form()->GetData();
  EXPECT_EQ(game::CurrentGame().Result.str(), "0-1");
}

TEST_F(GameFormTest, WhichControlsMarkTheGameChanged) {
  struct Case { const char* control; std::function<void(game::TForm2&)> act; };
  // The values differ from those in filled(), because Qt's change signals stay silent when a
  // control is given what it already holds. The result, for example, goes from entry 2 to entry 3
  // and the language from 4 to 2.
  const Case cases[] = {
      {"EditEvent", [](game::TForm2& f) { f.EditEvent->setText("x"); }},
      {"EditSite", [](game::TForm2& f) { f.EditSite->setText("x"); }},
      {"EditRound", [](game::TForm2& f) { f.EditRound->setText("9"); }},
      {"EditDate", [](game::TForm2& f) { f.EditDate->setText("x"); }},
      {"EditWhite", [](game::TForm2& f) { f.EditWhite->setText("x"); }},
      {"EditWhiteAddress", [](game::TForm2& f) { f.EditWhiteAddress->setText("x"); }},
      {"EditBlack", [](game::TForm2& f) { f.EditBlack->setText("x"); }},
      {"EditBlackAddress", [](game::TForm2& f) { f.EditBlackAddress->setText("x"); }},
      {"EditResult", [](game::TForm2& f) { f.EditResult->setCurrentIndex(3); }},
      {"EditSendDate", [](game::TForm2& f) { f.EditSendDate->toggle(); }},
      {"EditSendVLDfile", [](game::TForm2& f) { f.EditSendVLDfile->toggle(); }},
      {"EditPGNFormat", [](game::TForm2& f) { f.EditPGNFormat->toggle(); }},
      {"EditSendDiagram", [](game::TForm2& f) { f.EditSendDiagram->toggle(); }},
      {"EditSendSignature", [](game::TForm2& f) { f.EditSendSignature->toggle(); }},
      {"EditWhiteTime", [](game::TForm2& f) { f.EditWhiteTime->setValue(11); }},
      {"EditBlackTotalTime", [](game::TForm2& f) { f.EditBlackTotalTime->setValue(11); }},
      {"EditLanguage", [](game::TForm2& f) { f.EditLanguage->button(2)->click(); }},
      {"Button7", [](game::TForm2& f) { f.Button7->click(); }},
      {"LabelSent", [](game::TForm2& f) { QTest::mouseClick(f.LabelSent, Qt::LeftButton); }},
      {"LabelReplied", [](game::TForm2& f) { QTest::mouseClick(f.LabelReplied, Qt::LeftButton); }},
  };
  for (const Case& c : cases) {
    // Each case starts from the same record with the mark cleared, so a mark left by the case
    // before cannot make it pass.
    show(filled());
    c.act(*form());
    EXPECT_TRUE(form()->Modified) << c.control;
  }
  // Setdata itself marks the game changed when it changed a control; callers clear it.
  game::TGameRecord other = filled();
  other.Event = "Other";
  // The record is put in by hand instead of through show(), which would clear the very mark that
  // is checked here.
  game::CurrentGame() = other;
  form()->Modified = false;
  form()->Setdata();
  EXPECT_TRUE(form()->Modified);
}

TEST_F(GameFormTest, DatesFromTheCalendar) {
  show(filled());
  // The handler plays the user who picks a day and presses OK, and it stays in force for both
  // buttons that follow.
  dialogs->modalHandlers["game::TCalendarDialog"] = [](QDialog& d) {
    static_cast<game::TCalendarDialog&>(d).setDate(QDate(2001, 1, 1));
    return plat::mrOk;
  };
  form()->Button5->click();
  // The first of January 2001 shows both rules at once: day and month get no leading zero, while
  // the two-digit year keeps its own.
  EXPECT_EQ(form()->LabelSent->text(), "1/1/01");
  EXPECT_TRUE(form()->Modified);
  form()->Button3->click();
  // The game's date has another form than the mail dates: a full year first, with dots, and again
  // no padding.
  EXPECT_EQ(form()->EditDate->text(), "2001.1.1");
  dialogs->modalHandlers["game::TCalendarDialog"] = [](QDialog& d) {
    static_cast<game::TCalendarDialog&>(d).setDate(QDate(1997, 3, 14));
    return plat::mrOk;
  };
  form()->Button6->click();
  // filled() had 3/16/97 here, so the new text cannot be left over from it.
  EXPECT_EQ(form()->LabelReplied->text(), "3/14/97");
  form()->Modified = false;
  // On Cancel the date from filled() has to stay, and the mark with it, although the dialog did
  // open.
  dialogs->modalHandlers["game::TCalendarDialog"] = [](QDialog&) { return plat::mrCancel; };
  form()->Button4->click();
  EXPECT_EQ(form()->LabelReceived->text(), "3/15/97");
  EXPECT_FALSE(form()->Modified);
}

TEST_F(GameFormTest, DoubleClickPutsThePlayersOwnNameAndAddress) {
  game::settings().UserFullName = "Ann Lee";
  game::settings().EmailAddress = "ann@example.org";
  // The default game is shown instead of filled(), whose White already has this name and address.
  show(game::defaultGame());
  QTest::mouseDClick(form()->EditBlackAddress, Qt::LeftButton);
  // A double click in the address field fills the name as well, so either field of a player serves
  // for both.
  EXPECT_EQ(form()->EditBlack->text(), "Ann Lee");
  EXPECT_EQ(form()->EditBlackAddress->text(), "ann@example.org");
  QTest::mouseDClick(form()->EditWhite, Qt::LeftButton);
  EXPECT_EQ(form()->EditWhite->text(), "Ann Lee");
}

TEST_F(GameFormTest, TheHintLineShowsTheHintOfTheControlUnderTheMouse) {
  // Qt sends this event when the mouse enters a control. Sending it directly keeps the test
  // independent of where the pointer is.
  QStatusTipEvent tip(form()->EditEvent->statusTip());
  QApplication::sendEvent(form()->EditEvent, &tip);
  EXPECT_EQ(form()->HintPanel->text(), "The club or organization that organize the tournament");
  // Another window may take the hint handler while it is shown; activation takes it back.
  plat::app().OnHint = [] {};
  // Without this call the next tip would go to the empty handler, and the panel would still show
  // the text for EditEvent.
  form()->FormActivate();
  QStatusTipEvent other(form()->EditSite->statusTip());
  QApplication::sendEvent(form()->EditSite, &other);
  EXPECT_EQ(form()->HintPanel->text(), "The match or tournament in which you are playing");
}
