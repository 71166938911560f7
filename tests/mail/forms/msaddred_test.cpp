/*
 * Runs the address dialog without a user. Each editing test stores a player that works the real
 * widgets, then calls Edit(), which shows the dialog and so runs that player. The tests then
 * compare Edit()'s answer and the address with what was typed, and some also read the log of shown
 * dialogs.
 */
#include "msaddred.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "dialogs.h"
#include "qtext.h"

namespace {

using mail::TMailAddressDlg;
using mail::TmsMailAddress;

class AddressDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs = &plat::installScriptedDialogs();
    mail::installMailDialogs();
  }
  // The editor and warning hooks are not part of the fixture, so they are cleared here to keep one
  // test's dialogs out of the next.
  void TearDown() override {
    mail::setAddressEditor(nullptr);
    mail::setMailWarning(nullptr);
  }
  // The player's part: what the handler does while the dialog is shown.
  void play(std::function<int(TMailAddressDlg&)> player) {
    // Handlers are keyed by class name, so a second play() replaces the first. The player is
    // copied, but locals it captures by reference must live until Edit() returns.
    dialogs->modalHandlers["mail::TMailAddressDlg"] = [player](QDialog& d) {
      auto& dlg = dynamic_cast<TMailAddressDlg&>(d);
      dlg.show();
      const int r = player(dlg);
      dlg.hide();
      return r;
    };
  }
  plat::ScriptedDialogs* dialogs = nullptr;
};

TEST_F(AddressDialog, ShowsTheAddressAndTakesTheEditedTextsOnOK) {
  TmsMailAddress a{"Ann Lee", "ann@example.org"};
  std::string shownName, shownAddress;
  play([&](TMailAddressDlg& d) {
    shownName = plat::fromQt(d.NameEdit->text());
    shownAddress = plat::fromQt(d.AddressEdit->text());
    EXPECT_EQ(d.windowTitle(), "Address");
    EXPECT_TRUE(d.OKButton->isDefault());
    // The UTF-8 pair C3 A9 is one character here and comes back as the single byte E9.
    d.NameEdit->setText(QString::fromUtf8("Ren\xC3\xA9 Roe"));
    // 300 letters exceed the limit, so 255 are expected back.
    d.AddressEdit->setText(QString(300, 'a'));
    d.OKButton->click();
    return d.result();
  });
  EXPECT_TRUE(a.Edit());
  EXPECT_EQ(shownName, "Ann Lee");
  EXPECT_EQ(shownAddress, "ann@example.org");
  EXPECT_EQ(a.Name, "Ren\xE9 Roe");  // Windows-1252 bytes
  EXPECT_EQ(a.Address, std::string(255, 'a'));
  // Counted before the second Edit() below, which shows a dialog of its own.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "modal");

  // OK with the fields as they were: the same texts; nothing trimmed or checked.
  TmsMailAddress b{"  padded  ", ""};
  play([](TMailAddressDlg& d) {
    d.OKButton->click();
    return d.result();
  });
  EXPECT_TRUE(b.Edit());
  EXPECT_EQ(b, (TmsMailAddress{"  padded  ", ""}));
}

TEST_F(AddressDialog, EnterActsAsOKAndEscapeAsCancel) {
  struct Case {
    Qt::Key key;
    bool inName;
    bool taken;
  } cases[] = {{Qt::Key_Return, true, true}, {Qt::Key_Enter, false, true}, {Qt::Key_Escape, true, false}};
  for (const auto& c : cases) {
    // A fresh address each round, because a taken edit changes it.
    TmsMailAddress a{"old", "old@x"};
    play([&](TMailAddressDlg& d) {
      d.NameEdit->setText("new");
      d.AddressEdit->setText("new@x");
      QTest::keyClick(c.inName ? d.NameEdit : d.AddressEdit, c.key);
      return d.result();
    });
    EXPECT_EQ(a.Edit(), c.taken) << c.key;
    const TmsMailAddress want = c.taken ? TmsMailAddress{"new", "new@x"} : TmsMailAddress{"old", "old@x"};
    EXPECT_EQ(a, want) << c.key;
  }
}

TEST_F(AddressDialog, CancelOrClosingLeavesTheAddress) {
  TmsMailAddress a{"old", "old@x"};
  play([](TMailAddressDlg& d) {
    d.NameEdit->setText("changed");
    d.AddressEdit->setText("changed@x");
    d.CancelButton->click();
    return d.result();
  });
  EXPECT_FALSE(a.Edit());
  // The same address goes through both refusals, so the last comparison covers cancelling and
  // closing.
  play([](TMailAddressDlg& d) {
    d.NameEdit->setText("changed");
    d.close();  // the close box
    return d.result();
  });
  EXPECT_FALSE(a.Edit());
  EXPECT_EQ(a, (TmsMailAddress{"old", "old@x"}));
}

TEST_F(AddressDialog, ABadAddressIndexShowsTheWarningBox) {
  mail::TmsAddressList l;
  // The list is empty, so even index 0 is out of range: the caller gets an empty address and the
  // warning is logged.
  EXPECT_EQ(l.GetItem(0).Address, "");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "message");
  EXPECT_EQ(dialogs->shown[0].type, plat::MsgType::Warning);
  EXPECT_EQ(dialogs->shown[0].buttons, plat::mbOK);
  EXPECT_EQ(dialogs->shown[0].text, "Error in message header, mail address confuse or incompleted");
}

}  // namespace
