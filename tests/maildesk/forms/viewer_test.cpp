// The mail viewer's texts, its window and the main window's commands that open it.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>

#include "form2.h"
#include "headersdialog.h"
#include "mailstore.h"
#include "reviewmaildialog.h"
#include "selectextractoption.h"
#include "testsupport.h"

using namespace testsupport;
using namespace maildesk;

namespace {

// Day numbers with 1 January of the year 1 as day 1 (as Python's date.toordinal gives them).
constexpr double Jan5_1997 = 729029;  // date(1997, 1, 5).toordinal()
constexpr double Dec27_2026 = 739977;  // date(2026, 12, 27).toordinal()

TEST(ViewerTexts, ListItems) {
  struct Case { const char* name; bool att; const char* subject; double date; const char* text; };
  // NaN, infinite and far out-of-range dates must still give a text. They fall back to 01.01.01,
  // which is also what the valid day 1.5 gives.
  const Case cases[] = {
      {"Ann Lee", true, "Game 3", Jan5_1997, "Ann Lee [attch]|Game 3 [97.01.05]"},
      {"", false, "", Dec27_2026 + 0.75, "??| [26.12.27]"},
      {"Bob", false, "Re: 1.e4", 1.5, "Bob|Re: 1.e4 [01.01.01]"},
      // Damaged dates read from an index.
      {"Cy", false, "NaN", std::nan(""), "Cy|NaN [01.01.01]"},
      {"Cy", false, "Huge", 1e300, "Cy|Huge [01.01.01]"},
      {"Cy", false, "Negative", -1e300, "Cy|Negative [01.01.01]"},
      {"Cy", false, "Infinite", HUGE_VAL, "Cy|Infinite [01.01.01]"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageItemText(c.name, c.att, c.subject, c.date), c.text) << c.text;
}

// The extension is a three-digit number one below the folder's place counted from 1, so the first
// folder has "000" and the fourth "003". Folder 0 does not exist and gives an empty extension.
TEST(ViewerTexts, FolderCaptionsAndExtensions) {
  EXPECT_EQ(FolderCaption(FolderNew, 3), "New  [3]");
  EXPECT_EQ(FolderCaption(FolderRead, 0), "Read  [0]");
  EXPECT_EQ(FolderCaption(FolderQueued, 12), "Queued  [12]");
  EXPECT_EQ(FolderCaption(FolderSent, 1), "Sent  [1]");
  EXPECT_EQ(MailFolderExtension(FolderNew), "000");
  EXPECT_EQ(MailFolderExtension(FolderSent), "003");
  EXPECT_EQ(MailFolderExtension(0), "");
}

TEST(ViewerTexts, BatchGaugeAndReplyQuoting) {
  // Three of ten deleted: 100 - 3 div 1, 100 - 3 div 2, 100 - 3 div 3.
  EXPECT_EQ(BatchGauge(3, 1), 97);
  // The division is integral and comes before the subtraction: 3 div 2 is 1, so the gauge shows
  // 99, not 98.5.
  EXPECT_EQ(BatchGauge(3, 2), 99);
  EXPECT_EQ(BatchGauge(3, 3), 99);
  // 100 - 150 is -50, and any such negative value is expected as exactly -1.
  EXPECT_EQ(BatchGauge(150, 1), -1);  // below 0: the gauge stays
  // An empty line is quoted too, so the reply keeps the line count of the message.
  EXPECT_EQ(QuotedLines({"Hello", ""}), (std::vector<std::string>{">Hello", ">"}));
}

TEST(ViewerWindows, HeadersAndExtractOptionResults) {
  plat::installScriptedDialogs();
  THeadersDialog headers;
  EXPECT_EQ(headers.windowTitle(), "Message Headers");
  EXPECT_TRUE(headers.Memo1->isReadOnly());
  EXPECT_EQ(headers.Button1->text(), "&Ok");
  TSelectExtractOption option;
  EXPECT_EQ(option.windowTitle(), "Select Option");
  EXPECT_TRUE(option.Label1->text().startsWith("Veldan will try to find game records"));
  struct Way { const char* what; std::function<void()> act; int result; };
  const Way ways[] = {
      {"Extract to a new file", [&] { option.Button1->click(); }, plat::mrOk},
      {"Update an existing file", [&] { option.Button2->click(); }, plat::mrCancel},
      {"close box", [&] { option.reject(); }, plat::mrCancel},
  };
  for (const Way& w : ways) {
    // Two successive rows expect mrCancel, so without this reset the result left by one could
    // satisfy the next.
    option.setResult(-1);
    w.act();
    EXPECT_EQ(option.result(), w.result) << w.what;
  }
}

class ViewerWindow : public StartedProgramTest {
 protected:
  // The program's shared window is used, not a new one. The pointer is not checked, so the window
  // must exist before a test calls this.
  TReviewMailDialog& viewer() { return *game::windows().ReviewMailDialog; }
};

TEST_F(ViewerWindow, ControlsAndCaptionsPerFolder) {
  TReviewMailDialog& v = viewer();
  EXPECT_EQ(v.windowTitle(), "Mail Viewer");
  // Stops the test here if items are absent, because topLevelItem returns null for a bad index and
  // the next line dereferences it.
  ASSERT_EQ(v.Outline->topLevelItemCount(), 4);
  EXPECT_EQ(v.Outline->topLevelItem(0)->text(0), "New mail");
  EXPECT_EQ(v.ExitButton->text(), "&Close");
  EXPECT_EQ(v.ListBox->selectionMode(), QAbstractItemView::ExtendedSelection);
  struct Case { int folder; const char* sender; const char* open; };
  for (const Case& c : {Case{FolderNew, "Sender", "Reply"}, Case{FolderRead, "Sender", "Reply"},
                        Case{FolderQueued, "Recipient", "Change"}, Case{FolderSent, "Recipient", "Change"}}) {
    v.SelectFolder(c.folder);
    EXPECT_EQ(v.LabelSender->text(), c.sender);
    EXPECT_EQ(v.OpenButton->text(), c.open);
    // The switch of folder must be complete when SelectFolder returns, with the button usable even
    // in an empty folder.
    EXPECT_FALSE(v.Busy());
    EXPECT_TRUE(v.OpenButton->isEnabled());
  }
  // The captions count message files of each folder, whatever the index holds.
  writeText(game::dirs().MailboxDir / "12345678.002", "x");
  writeText(game::dirs().MailboxDir / "12345679.002", "x");
  // The files were written without the viewer's knowledge, so the captions are recounted here. Two
  // files ending in .002 make the third item "Queued  [2]".
  v.RefreshCounter();
  EXPECT_EQ(v.Outline->topLevelItem(2)->text(0), "Queued  [2]");
  EXPECT_EQ(v.Outline->topLevelItem(0)->text(0), "New  [0]");
}

TEST_F(ViewerWindow, DragsAcceptedOnlyFromNewToReadAndFromSentToQueued) {
  TReviewMailDialog& v = viewer();
  for (int from = FolderNew; from <= FolderSent; ++from) {
    // The current outline item is the source folder of the drag. Folder numbers start at 1 and
    // item indexes at 0, hence the subtraction.
    v.Outline->setCurrentItem(v.Outline->topLevelItem(from - 1));
    for (int to = FolderNew; to <= FolderSent; ++to) {
      // Of the 16 pairs only two are accepted; dropping on the same folder or in the reverse
      // direction is refused.
      const bool expected = (from == FolderNew && to == FolderRead) || (from == FolderSent && to == FolderQueued);
      EXPECT_EQ(v.OutlineDragOver(v.ListBox, to), expected) << from << "->" << to;
    }
    // With New as the source, the list may be dropped on Read, so there only the dragged widget
    // can cause the refusal.
    EXPECT_FALSE(v.OutlineDragOver(v.Memo, FolderRead));  // only the message list is dragged
  }
}

TEST_F(ViewerWindow, MailBoxesCommandShowsTheViewer) {
  auto* button = form()->findChild<QToolButton*>("SpeedButton6");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Mail &Boxes");
  EXPECT_EQ(button->toolTip(), "Open the mail viewer dialog");
  ASSERT_NE(form()->Reviewqueuedmail1, nullptr);
  EXPECT_EQ(form()->Reviewqueuedmail1->text(), "&Mail boxes...");
  form()->Reviewqueuedmail1->trigger();
  // Calling back() on an empty container is undefined, so the test must stop here if no dialog was
  // recorded.
  ASSERT_FALSE(dialogs->shown.empty());
  EXPECT_EQ(dialogs->shown.back().kind, "modal");
  // The record holds the class name with its namespace, so renaming either one changes this text.
  EXPECT_EQ(dialogs->shown.back().text, "maildesk::TReviewMailDialog");
}

}  // namespace
