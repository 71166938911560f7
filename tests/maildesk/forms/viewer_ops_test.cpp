// The mail viewer's operations on a mailbox of real message files and the mail index: the
// folder lists, rebuild, delete, the two drags, sort, headers, print, save as text, unreadable
// messages and the extraction of games.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QWindow>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>
#include <set>

#include "copyfile.h"
#include "form2.h"
#include "qtext.h"
#include "tabbox.h"
#include "editordialog.h"
#include "headersdialog.h"
#include "msmsg.h"
#include "mailstore.h"
#include "overwriteappend.h"
#include "printer.h"
#include "reviewmaildialog.h"
#include "selectdialog.h"
#include "selectextractoption.h"
#include "selectpgn.h"
#include "smalldialogs.h"
#include "testsupport.h"

using namespace testsupport;
using namespace maildesk;

namespace {

// Builds a raw message as text: headers, one blank line, then the body with CRLF behind each line.
// There is no Date header and nothing about a kept copy, so such facts exist just in the index
// entry that add() writes beside the file.
std::string message(const std::string& from, const std::string& to, const std::string& subject,
                    const std::vector<std::string>& body) {
  std::string m = "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nX-Mailer: test\r\n\r\n";
  for (const std::string& l : body) m += l + "\r\n";
  return m;
}

// A detached copy of one index record. MailIndexBuffer is a single shared buffer that is refilled
// for each record read, so a test that compares several records has to copy them out first.
struct Entry {
  std::string From, To, Subject, FileName;
  int HasAttachments = 0;
  double Date = 0;
  int SaveCopy = 0;
};

// The tests work on the program's own viewer window, mailbox folder and global mail index. Each
// test fills the mailbox with add(), changes files directly where it wants a mismatch, drives the
// viewer, and then compares the index, the folder and the visible list with one another.
class ViewerOps : public StartedProgramTest {
 protected:
  // Records the progress dialog's captions and gauge values from the start of the test. A test
  // that checks exact progress of a later operation clears both lists first.
  void SetUp() override {
    StartedProgramTest::SetUp();
    ASSERT_TRUE(MailIndex.Opened);
    game::TGAugeDialog* g = game::windows().GAugeDialog;
    QObject::connect(g, &QWidget::windowTitleChanged, g, [this](const QString& t) { captions.push_back(plat::fromQt(t)); });
    // valueChanged is emitted when the value differs from the one before, so a step that sets the
    // same value again leaves no record. The slot runs inside the operation that moves the gauge,
    // which lets onGauge change the mailbox in the middle of a delete or a rebuild.
    QObject::connect(g->Gauge, &QProgressBar::valueChanged, g, [this](int v) {
      gauges.push_back(v);
      if (onGauge) onGauge(v);
    });
  }
  TReviewMailDialog& viewer() { return *game::windows().ReviewMailDialog; }
  fs::path box() const { return game::dirs().MailboxDir; }

  // A message file and its entry, as the program's writers leave them.
  void add(const std::string& name, const std::string& from, const std::string& to, const std::string& subject,
           const std::vector<std::string>& body = {"Hello"}, int attachments = 0, int saveCopy = 0) {
    writeText(box() / name, message(from.empty() ? "<x@example.org>" : from + " <" + lower(from) + "@example.org>",
                                    to.empty() ? "<y@example.org>" : to + " <" + lower(to) + "@example.org>", subject, body));
    // The buffer may still hold the last record read, for instance by entries(), so it is cleared
    // before the new entry is filled in. File and entry are written together, so add() by itself
    // keeps the counts equal and gives the viewer no cause to rebuild.
    MailIndex.ClearBuffer();
    MailIndexBuffer.From = from;
    MailIndexBuffer.To = to;
    MailIndexBuffer.Subject = subject;
    MailIndexBuffer.FileName = name;
    MailIndexBuffer.HasAttachments = static_cast<std::uint8_t>(attachments);
    // One fixed date for all entries, which the lists show as [97.01.05]. A rebuild replaces it by
    // the date of the file, so tests that pass through a rebuild cannot expect this text.
    MailIndexBuffer.Date = IndexDate(1997, 1, 5, 10, 30);
    MailIndexBuffer.SaveCopy = static_cast<std::uint8_t>(saveCopy);
    MailIndex.Append();
  }
  static std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 0x7F can have.
    for (char& c : s) c = c == ' ' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // Reads the whole index in record order. Records count from 1 up to and including Count(). The
  // call moves the index's current record and overwrites MailIndexBuffer, so a buffer being
  // prepared for a write does not survive it.
  std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (long i = 1; i <= MailIndex.Count(); ++i) {
      MailIndex.GoTo(i);
      const MailIndexEntry& b = MailIndexBuffer;
      out.push_back({b.From.str(), b.To.str(), b.Subject.str(), b.FileName.str(), b.HasAttachments, b.Date, b.SaveCopy});
    }
    return out;
  }
  // A set folds duplicates: two entries for one file would look like one here. Tests that could
  // produce a duplicate therefore check MailIndex.Count() as well.
  std::set<std::string> indexedNames() {
    std::set<std::string> s;
    for (const Entry& e : entries()) s.insert(e.FileName);
    return s;
  }
  // Any name with one character behind ".00" counts, so 12345678.005 is included though it belongs
  // to no folder, while a file renamed to .err drops out. Directories are not filtered, which the
  // tests with a folder in place of a message file rely on.
  std::set<std::string> filesOnDisk() {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(box()))
      if (plat::matchesPattern(e.path().filename().string(), "*.00?")) s.insert(e.path().filename().string());
    return s;
  }
  std::vector<std::string> items() {
    std::vector<std::string> out;
    for (int i = 0; i < viewer().ListBox->count(); ++i) out.push_back(plat::fromQt(viewer().ListBox->item(i)->text()));
    return out;
  }
  // The order matters: FormActivate compares index and files and rebuilds on a mismatch, and the
  // folder's list is then filled from the index that results.
  void open(int folder) {
    viewer().FormActivate();
    viewer().SelectFolder(folder);
  }
  // Rows count from 0 in the list as shown; they are not index record numbers. Each row must
  // exist, because item() answers null past the end.
  void select(std::initializer_list<int> rows) {
    viewer().ListBox->clearSelection();
    for (int r : rows) viewer().ListBox->item(r)->setSelected(true);
  }
  // The state each operation must leave behind, after success and after failure: not busy, window
  // and Exit button enabled, progress dialog hidden. A path that leaves an operation early without
  // restoring the controls shows up here.
  void expectUsable() {
    EXPECT_FALSE(viewer().Busy());
    EXPECT_TRUE(viewer().isEnabled());
    EXPECT_TRUE(viewer().ExitButton->isEnabled());
    EXPECT_FALSE(game::windows().GAugeDialog->isVisible());
  }

  std::vector<std::string> captions;
  std::vector<int> gauges;
  // Runs at each change of the gauge, while the operation is still under way. It usually captures
  // locals of the test by reference, and an empty function is skipped.
  std::function<void(int)> onGauge;
};

TEST_F(ViewerOps, FolderListsShowTheirEntriesInIndexOrder) {
  add("10000001.000", "Ann Lee", "Me", "Game 3", {"Hello"}, 1);
  add("10000002.001", "", "Me", "No name");
  add("10000003.002", "Me", "Bob Roe", "Queued one");
  add("10000004.003", "Me", "", "Sent one");
  add("10000005.000", "Cy", "Me", "Second new", {"Second"});
  open(FolderNew);
  EXPECT_TRUE(dialogs->messages().empty());
  EXPECT_EQ(items(), (std::vector<std::string>{"Ann Lee [attch]|Game 3 [97.01.05]", "Cy|Second new [97.01.05]"}));
  // Filling the list makes its first row current and shows that message without a click.
  EXPECT_EQ(viewer().ListBox->currentRow(), 0);
  EXPECT_EQ(viewer().Memo->toPlainText().split('\n').first(), "Hello");
  viewer().ListBox->setCurrentRow(1);  // as the arrow key moves it
  EXPECT_EQ(viewer().Memo->toPlainText().split('\n').first(), "Second");
  viewer().SelectFolder(FolderRead);
  EXPECT_EQ(items(), (std::vector<std::string>{"??|No name [97.01.05]"}));
  viewer().SelectFolder(FolderQueued);
  EXPECT_EQ(items(), (std::vector<std::string>{"Bob Roe|Queued one [97.01.05]"}));
  viewer().SelectFolder(FolderSent);
  EXPECT_EQ(items(), (std::vector<std::string>{"??|Sent one [97.01.05]"}));
  // The counts in the tree cover all folders at once, not just the one that was listed last.
  const char* captionsWanted[] = {"New  [2]", "Read  [1]", "Queued  [1]", "Sent  [1]"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(viewer().Outline->topLevelItem(i)->text(0), captionsWanted[i]);
  expectUsable();
}

TEST_F(ViewerOps, RebuildAfterFilesAddedAndRemovedBehindTheProgramsBack) {
  add("10000001.000", "Ann Lee", "Me", "One");
  // The last argument sets SaveCopy, which the message file does not carry. After the rebuild the
  // flag can come from nowhere but the old index, so the loop below expects it on this entry and
  // on no other.
  add("10000002.002", "Me", "Bob Roe", "Kept copy", {"x"}, 0, 1);
  add("10000003.001", "Cy", "Me", "Three");
  // Behind the program's back: one removed, two added (one of them in no folder).
  fs::remove(box() / "10000003.001");
  writeText(box() / "10000004.003", message("Me <me@example.org>", "Dee Dow <dee@example.org>", "Added", {"y"}));
  // This name matches "*.00?", so it takes part in the comparison of files and entries. Were it
  // left out of the index, the counts would differ again at the next activation.
  writeText(box() / "12345678.005", message("Odd <odd@example.org>", "Me <me@example.org>", "Odd one", {"z"}));
  viewer().FormActivate();
  ASSERT_EQ(dialogs->messages(), (std::vector<std::string>{"Database Index Error. The index will be rebuilt"}));
  EXPECT_EQ(indexedNames(), filesOnDisk());
  for (const Entry& e : entries()) {
    // The entry's 1997 date has been replaced by the date of its file.
    EXPECT_DOUBLE_EQ(e.Date, IndexDateOfFile(box() / e.FileName)) << e.FileName;
    EXPECT_EQ(e.SaveCopy, e.FileName == "10000002.002" ? 1 : 0) << e.FileName;
    if (e.FileName == "10000004.003") {
      EXPECT_EQ(e.From, "Me");
      EXPECT_EQ(e.To, "Dee Dow");
      EXPECT_EQ(e.Subject, "Added");
    }
  }
  // Progress: one caption per file in name order, the gauge the share done.
  ASSERT_GE(captions.size(), 4u);
  EXPECT_EQ(captions[0], "Indexing, message 1 of 4 (10000001.000)");
  EXPECT_EQ(captions[3], "Indexing, message 4 of 4 (12345678.005)");
  // With 4 files the share done is 100 * 1 / 4 = 25, then 50, 75 and 100.
  EXPECT_EQ(gauges, (std::vector<int>{25, 50, 75, 100}));
  // The file outside the four folders is counted and indexed but listed nowhere.
  for (int f = FolderNew; f <= FolderSent; ++f) {
    viewer().SelectFolder(f);
    for (const std::string& i : items()) EXPECT_EQ(i.find("Odd one"), std::string::npos);
  }
  dialogs->shown.clear();
  viewer().FormActivate();  // consistent now: no second box
  EXPECT_TRUE(dialogs->messages().empty());
  expectUsable();
}

// One entry and no file at all: the rebuild must end with an empty index. It is asked for from the
// main window's menu, so no box announces it, unlike a rebuild that the viewer starts on finding a
// mismatch.
TEST_F(ViewerOps, RebuildOfAnEmptyMailboxAndFromTheMainWindow) {
  add("10000001.000", "Ann Lee", "Me", "One");
  fs::remove(box() / "10000001.000");
  form()->Reindexmessagebase1->trigger();
  EXPECT_EQ(MailIndex.Count(), 0);
  EXPECT_TRUE(form()->isEnabled());
  EXPECT_TRUE(dialogs->messages().empty());
  expectUsable();
}

// Three files stand against two entries, so a rebuild that got part of the way would show as a
// changed count, a changed subject or a lost SaveCopy flag. All three are compared with the copy
// taken before.
TEST_F(ViewerOps, ARebuildThatCannotWriteTheIndexLeavesItAsItWas) {
  add("10000001.000", "Ann Lee", "Me", "One");
  add("10000002.002", "Me", "Bob Roe", "Kept copy", {"x"}, 0, 1);
  writeText(box() / "10000003.003", message("Me <me@example.org>", "Cy <cy@example.org>", "Added", {"y"}));
  const std::vector<Entry> before = entries();
  // The disk is full for the index.
  fileio::setFaultHook([](fileio::Step s, const fs::path& file) {
    // The hook answers an error code to make a step fail and 0 to let it pass. It picks out writes
    // to the index file, so message files and other steps are untouched.
    return s == fileio::Step::Write && file.filename() == "mail.lst" ? ENOSPC : 0;
  });
  viewer().RebuildListButton->click();
  // The hook is global to fileio. It has to go before the second rebuild, which is expected to
  // succeed.
  fileio::setFaultHook({});
  EXPECT_EQ(dialogs->messages().size(), 1u);
  const std::vector<Entry> after = entries();
  // Must stop the test on a difference, as the loop indexes both lists with the same number.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].FileName, before[i].FileName);
    EXPECT_EQ(after[i].Subject, before[i].Subject);
    EXPECT_EQ(after[i].SaveCopy, before[i].SaveCopy) << after[i].FileName;
  }
  expectUsable();
  // With room again, the rebuild goes through and keeps the flag.
  dialogs->shown.clear();
  viewer().RebuildListButton->click();
  EXPECT_TRUE(dialogs->messages().empty());
  EXPECT_EQ(indexedNames(), filesOnDisk());
  for (const Entry& e : entries()) EXPECT_EQ(e.SaveCopy, e.FileName == "10000002.002" ? 1 : 0) << e.FileName;
}

// Not-a-number and 1e300 cannot be turned into a calendar date. The list has to show [01.01.01]
// for both and still show the rest of the row.
TEST_F(ViewerOps, DamagedDatesInTheIndexAreListedHarmlessly) {
  add("10000001.000", "Ann", "Me", "One");
  add("10000002.000", "Bob", "Me", "Two");
  for (const auto& [record, date] : {std::pair<long, double>{1, std::nan("")}, {2, 1e300}}) {
    // GoTo loads the record into the buffer, so writing it back changes the date and leaves the
    // other fields as they were. Counts and file names still agree, so opening the viewer does not
    // rebuild and the damaged dates reach the list.
    MailIndex.GoTo(record);
    MailIndexBuffer.Date = date;
    ASSERT_TRUE(MailIndex.Write());
  }
  open(FolderNew);
  EXPECT_EQ(items(), (std::vector<std::string>{"Ann|One [01.01.01]", "Bob|Two [01.01.01]"}));
  EXPECT_TRUE(dialogs->messages().empty());
  expectUsable();
}

TEST_F(ViewerOps, DeletingThreeOfTenMessages) {
  // The names run from 10000000.000 to 10000009.000, so row r of the list is the file whose name
  // ends in r. Rows 1, 4 and 7 chosen below are the three files checked at the end.
  for (int i = 0; i < 10; ++i) add("1000000" + std::to_string(i) + ".000", "P" + std::to_string(i), "Me", "S" + std::to_string(i));
  open(FolderNew);
  select({1, 4, 7});
  captions.clear();
  gauges.clear();
  // A file that disappears while the delete runs does not stop it.
  onGauge = [&](int v) {
    // 97 is the first of the three steps. The second chosen file is gone by the time its turn
    // comes, yet its entry must be dropped too, which gives the count of 7.
    if (v == 97) fs::remove(box() / "10000004.000");
  };
  viewer().DeleteButton->click();
  // 100 - 3 div 1, 100 - 3 div 2, 100 - 3 div 3 (the last one no change of the bar).
  EXPECT_EQ(gauges, (std::vector<int>{97, 99}));
  EXPECT_EQ(game::windows().GAugeDialog->Gauge->value(), 99);
  EXPECT_EQ(captions.front(), "Deleting 3 messages");
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Packing file..."), captions.end());
  EXPECT_EQ(captions.back(), "Refreshing list...");
  EXPECT_EQ(MailIndex.Count(), 7);
  EXPECT_EQ(indexedNames(), filesOnDisk());
  for (const char* gone : {"10000001.000", "10000004.000", "10000007.000"}) EXPECT_FALSE(fs::exists(box() / gone));
  EXPECT_EQ(items().size(), 7u);
  // The refreshed list selects one row again; the three old selections do not carry over to the
  // rows that moved up.
  EXPECT_EQ(viewer().ListBox->selectedItems().size(), 1);
  EXPECT_TRUE(dialogs->messages().empty());
  expectUsable();
}

// A rebuild in the middle of a delete may renumber records and refill the list. The choice must
// therefore follow the message and not its row or record number, or "Keep A" or "Keep B" could be
// deleted in place of "Delete C".
TEST_F(ViewerOps, ADeleteThatRebuildsTheIndexDeletesOnlyWhatWasChosen) {
  add("10000001.000", "Ann", "Me", "Keep A");
  add("10000002.000", "Bob", "Me", "Keep B");
  add("10000003.000", "Cy", "Me", "Delete C");
  open(FolderNew);
  select({2});
  // A message arrives behind the program's back: the Delete meets a mismatch and rebuilds.
  writeText(box() / "10000009.001", message("Dee <d@example.org>", "Me <me@example.org>", "Other", {"z"}));
  // Answers for the boxes in the order they appear, so that the delete can go on past the notice
  // of the rebuild.
  dialogs->messageAnswers = {plat::mrOk, plat::mrYes, plat::mrOk};
  viewer().DeleteButton->click();
  EXPECT_EQ(filesOnDisk(), (std::set<std::string>{"10000001.000", "10000002.000", "10000009.001"}))
      << testing::PrintToString(dialogs->messages());
  EXPECT_EQ(indexedNames(), filesOnDisk());
  expectUsable();
}

// Two entries and two files remain after the rename, so a comparison of counts finds nothing
// wrong. The mismatch comes to light when the entry's file is to be shown.
TEST_F(ViewerOps, AnEntryWhoseFileWasMovedByHandIsRebuiltOnce) {
  add("10000001.000", "Ann", "Me", "Moved by hand");
  add("10000002.000", "Bob", "Me", "Other");
  fs::rename(box() / "10000001.000", box() / "10000001.001");  // into Read Mail, the counts unchanged
  open(FolderNew);
  viewer().ListBox->setCurrentRow(0);
  viewer().ListBoxClick();
  // The second click checks that the rebuild has settled the matter: it must not bring a second
  // box.
  viewer().ListBoxClick();
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Database Index Error. The index will be rebuilt"});
  EXPECT_EQ(indexedNames(), filesOnDisk());
  ASSERT_EQ(items().size(), 1u);  // (the rebuild dates each entry by its file)
  EXPECT_TRUE(items()[0].starts_with("Bob|Other")) << items()[0];
  viewer().SelectFolder(FolderRead);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_TRUE(items()[0].starts_with("Ann|Moved by hand")) << items()[0];
  expectUsable();
}

// The same key code is sent to the form both times, and the focus alone decides. In the message
// text the key must leave the chosen message alone, though its row is still selected.
TEST_F(ViewerOps, DeleteKeyWorksOnlyInTheMessageList) {
  add("10000001.000", "Ann", "Me", "One");
  add("10000002.000", "Bob", "Me", "Two");
  open(FolderNew);
  // The window is shown because the focus can only really move between widgets of a visible
  // window.
  viewer().show();
  select({0});
  viewer().Memo->setFocus();
  viewer().FormKeyDown(46);
  EXPECT_EQ(MailIndex.Count(), 2);
  viewer().ListBox->setFocus();
  viewer().FormKeyDown(46);
  EXPECT_EQ(MailIndex.Count(), 1);
  EXPECT_FALSE(fs::exists(box() / "10000001.000"));
  viewer().hide();
}

TEST_F(ViewerOps, AFailedDeleteLeavesTheWindowUsable) {
  add("10000001.000", "Ann", "Me", "One");
  add("10000002.000", "Bob", "Me", "Two");
  open(FolderNew);
  // A folder with content where the message file was: it cannot be removed.
  fs::remove(box() / "10000001.000");
  // Creates the folder and another one inside it, since an empty folder could be removed like a
  // file. The name still matches the pattern for message files, so the counts agree and no rebuild
  // comes first.
  fs::create_directories(box() / "10000001.000" / "inside");
  // The message that cannot be deleted comes first, so the second shows whether the delete goes on
  // after a failure.
  select({0, 1});
  viewer().DeleteButton->click();
  // The folder stays, with its entry; showing it then sets it aside as unreadable.
  ASSERT_EQ(dialogs->messages().size(), 2u);
  EXPECT_EQ(dialogs->messages()[0], "Cannot delete " + (box() / "10000001.000").string());
  EXPECT_EQ(dialogs->messages()[1], "Error loading message 10000001.000. The file has been renamed to 10000001.err");
  EXPECT_FALSE(fs::exists(box() / "10000002.000"));
  // The rename to .err takes the folder out of the file pattern, and its entry has to go with it.
  EXPECT_EQ(indexedNames(), filesOnDisk());
  expectUsable();
}

// The target folder decides what a drop does: New onto Read renames the file and keeps one entry,
// while Sent onto Queued leaves the sent message and adds a second one.
TEST_F(ViewerOps, DragFromNewToReadMovesAndFromSentToQueuedCopies) {
  add("10000001.000", "Ann", "Me", "Move me");
  add("10000002.000", "Bob", "Me", "Stay");
  add("10000003.003", "Me", "Cy", "Send again", {"again"}, 1, 1);
  open(FolderNew);
  select({0});
  viewer().OutlineDragDrop(viewer().ListBox, FolderRead);
  EXPECT_FALSE(fs::exists(box() / "10000001.000"));
  EXPECT_EQ(items().size(), 1u);
  viewer().SelectFolder(FolderRead);
  // The moved entry keeps its subject and its 1997 date; the copy made further down is dated anew.
  ASSERT_EQ(items(), (std::vector<std::string>{"Ann|Move me [97.01.05]"}));
  // Still three entries: the old one was changed or replaced, not left beside a new one.
  EXPECT_EQ(MailIndex.Count(), 3);
  EXPECT_EQ(indexedNames(), filesOnDisk());

  viewer().SelectFolder(FolderSent);
  select({0});
  const double before = IndexDateNow();
  captions.clear();
  viewer().OutlineDragDrop(viewer().ListBox, FolderQueued);
  EXPECT_EQ(captions.back(), "Copying 1 messages");
  EXPECT_TRUE(fs::exists(box() / "10000003.003"));
  EXPECT_EQ(MailIndex.Count(), 4);
  EXPECT_EQ(indexedNames(), filesOnDisk());
  for (const Entry& e : entries()) {
    if (!e.FileName.ends_with(".002")) continue;
    EXPECT_EQ(testsupport::readText(box() / e.FileName), testsupport::readText(box() / "10000003.003"));
    // Index dates count in days, so 1.0 / 86400 is one second. The margin allows for a stored time
    // that is rounded down to the second.
    EXPECT_GE(e.Date, before - 1.0 / 86400);
    // Both flags were set on the sent entry and have to be carried over to the copy.
    EXPECT_EQ(e.SaveCopy, 1);
    EXPECT_EQ(e.HasAttachments, 1);
  }
  // A drop the tree refuses changes nothing.
  viewer().SelectFolder(FolderRead);
  select({0});
  viewer().OutlineDragDrop(viewer().ListBox, FolderNew);
  EXPECT_EQ(indexedNames(), filesOnDisk());
  EXPECT_EQ(items().size(), 1u);
  expectUsable();
}

// The sort rewrites the record order for all folders, not just for the rows on show: the queued
// "Zebra" takes its place between two messages of New mail.
TEST_F(ViewerOps, SortingBySubjectAndSenderReordersTheWholeIndex) {
  add("10000001.000", "bob", "Me", "apple");
  add("10000002.002", "Me", "Zed", "Zebra");
  add("10000003.000", "Ann", "Me", "Zebra two");
  open(FolderNew);
  viewer().LabelSubject->click();
  std::vector<std::string> order;
  for (const Entry& e : entries()) order.push_back(e.Subject);
  // Byte order, the record number behind each text: "Zebra two" before "Zebra", both before "apple".
  EXPECT_EQ(order, (std::vector<std::string>{"Zebra two", "Zebra", "apple"}));
  EXPECT_EQ(items(), (std::vector<std::string>{"Ann|Zebra two [97.01.05]", "bob|apple [97.01.05]"}));
  viewer().LabelSender->click();
  // Capitals come before small letters in byte order, so "Ann" precedes "bob". The queued message
  // from "Me" lies between them in the index but does not show in this folder.
  EXPECT_EQ(items(), (std::vector<std::string>{"Ann|Zebra two [97.01.05]", "bob|apple [97.01.05]"}));
  EXPECT_EQ(entries().front().From, "Ann");
}

TEST_F(ViewerOps, HeadersPrintAndSaveAsText) {
  add("10000001.000", "Ann Lee", "Me", "Game 3", {"1.e4 e5", "", "Bye"});
  open(FolderNew);
  viewer().ViewHeadersButton->click();
  const QString headers = game::windows().HeadersDialog->Memo1->toPlainText();
  EXPECT_TRUE(headers.contains("Subject: Game 3"));
  EXPECT_TRUE(headers.contains("X-Mailer: test"));
  EXPECT_EQ(dialogs->shown.back().text, "maildesk::THeadersDialog");

  const fs::path pdf = dir.path / "print.pdf";
  // Sends the print to a PDF file in place of a printer. The setting is global and is cleared
  // right after the print.
  plat::setPrinterOutputFile(pdf);
  viewer().PrintButton->click();
  plat::setPrinterOutputFile({});
  ASSERT_TRUE(fs::exists(pdf));
  const fs::path txt = dir.path / "print.txt";
  // Needs the pdftotext program on the path. The printed page is turned back into text so that its
  // lines can be searched for.
  ASSERT_EQ(std::system(("pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'").c_str()), 0);
  const std::string printed = readText(txt);
  for (const char* line : {"From    : Ann Lee <ann.lee@example.org>", "Subject : Game 3", "---", "1.e4 e5", "Bye"})
    EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;

  // Save to file: a new file, then an append and an overwrite of it.
  const fs::path out = dir.path / "saved.txt";
  // The answer for the next file dialog: accepted, with this path. The file does not exist yet, so
  // this first save raises no question about overwriting.
  dialogs->fileAnswers.push_back({true, out.string()});
  viewer().SaveTextFileButton->click();
  std::string once = readText(out);
  EXPECT_NE(once.find("Subject: Game 3\r\n"), std::string::npos);
  // The body's own lines are followed by one extra blank line, which separates messages when
  // several are saved into one file.
  EXPECT_TRUE(once.ends_with("1.e4 e5\r\n\r\nBye\r\n\r\n")) << once;
  dialogs->fileAnswers.push_back({true, out.string()});
  // In this dialog mrCancel means append and mrOk means overwrite; neither gives up the save.
  // Appending doubles the text, and overwriting brings it back to a single copy.
  dialogs->modalHandlers["game::TOverwriteAppendDialog"] = [](QDialog&) { return plat::mrCancel; };
  viewer().SaveTextFileButton->click();
  EXPECT_EQ(readText(out), once + once);
  dialogs->fileAnswers.push_back({true, out.string()});
  dialogs->modalHandlers["game::TOverwriteAppendDialog"] = [](QDialog&) { return plat::mrOk; };
  viewer().SaveTextFileButton->click();
  EXPECT_EQ(readText(out), once);
  // A file that cannot be written gets the error box and leaves the window usable.
  dialogs->fileAnswers.push_back({true, (dir.path / "missing" / "x.txt").string()});
  viewer().SaveTextFileButton->click();
  EXPECT_EQ(dialogs->messages().size(), 1u);
  // The file dialogs and the failed save must leave the mailbox as the current directory.
  EXPECT_EQ(game::dirs().MailboxDir, plat::currentDir());
  expectUsable();
}

TEST_F(ViewerOps, SaveAsTextKeepsTheMessagesBytes) {
  // A no-break space (0xA0) in a game's tag is written as it came, not as a blank.
  add("10000001.000", "Ann Lee", "Me", "Game", {"[Site \"Caf\xE9\xA0" "Central\"]", "", "1.e4 *"});
  open(FolderNew);
  const fs::path out = dir.path / "saved.txt";
  dialogs->fileAnswers.push_back({true, out.string()});
  viewer().SaveTextFileButton->click();
  EXPECT_TRUE(readText(out).ends_with("[Site \"Caf\xE9\xA0" "Central\"]\r\n\r\n1.e4 *\r\n\r\n")) << readText(out);
}

// The viewer's save onto a file of the desktop with a Chinese name that exists: appended to it.
TEST_F(ViewerOps, SaveAsTextOntoAFileOfTheDesktopThatExists) {
  add("10000001.000", "Ann Lee", "Me", "Game", {"1.e4 *"});
  open(FolderNew);
  // The name holds characters outside Latin-1, so the path is handed over as a QString and turned
  // into a file path by pathFromQt. A narrow string in one code page could not hold both the
  // Chinese and the German letters.
  const QString existing = QString::fromStdString(dir.path.string()) + QString::fromUtf8("/对局 – Grüße.txt");
  writeText(plat::pathFromQt(existing), "before\r\n");
  dialogs->answerFile(existing);
  dialogs->modalHandlers["game::TOverwriteAppendDialog"] = [](QDialog&) { return plat::mrCancel; };
  dialogs->shown.clear();
  viewer().SaveTextFileButton->click();
  // First the file dialog, then the question whether to append; no message box comes between or
  // after them.
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[0].file.fileName, "*.txt");
  EXPECT_EQ(dialogs->shown[0].file.defaultExt, "txt");
  EXPECT_EQ(dialogs->shown[1].text, "game::TOverwriteAppendDialog");
  const std::string text = readText(plat::pathFromQt(existing));
  EXPECT_TRUE(text.starts_with("before\r\n")) << text;
  EXPECT_TRUE(text.ends_with("1.e4 *\r\n\r\n")) << text;
}

TEST_F(ViewerOps, AMessageThatCannotBeReadIsSetAsideOnce) {
  add("10000001.000", "Ann", "Me", "Fine");
  add("10000002.000", "Bob", "Me", "Broken");
  fs::remove(box() / "10000002.000");
  // The name still matches the file pattern, so the index looks right on opening and the trouble
  // is met when the message is loaded.
  fs::create_directory(box() / "10000002.000");  // a folder where the file was
  open(FolderNew);
  viewer().ListBox->setCurrentRow(1);
  viewer().ListBoxClick();
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(dialogs->messages()[0], "Error loading message 10000002.000. The file has been renamed to 10000002.err");
  EXPECT_TRUE(fs::exists(box() / "10000002.err"));
  // After the rename to .err neither the index nor the file pattern knows the message, so the
  // counts agree. That is why the click and the activation below bring no further box.
  EXPECT_EQ(indexedNames(), filesOnDisk());
  EXPECT_EQ(items().size(), 1u);
  dialogs->shown.clear();
  viewer().ListBoxClick();
  viewer().FormActivate();
  EXPECT_TRUE(dialogs->messages().empty());
  expectUsable();
}

// Here there is no entry for the folder, so the counts differ at once and the rebuild itself meets
// it. The first box announces the rebuild and the second names the file set aside.
TEST_F(ViewerOps, AnUnreadableFileMetByTheRebuildIsSetAsideToo) {
  add("10000001.000", "Ann", "Me", "Fine");
  fs::create_directory(box() / "10000009.001");
  viewer().FormActivate();
  const std::vector<std::string> boxes = dialogs->messages();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "Error loading message 10000009.001. The file has been renamed to 10000009.err");
  EXPECT_EQ(indexedNames(), (std::set<std::string>{"10000001.000"}));
  EXPECT_EQ(filesOnDisk(), indexedNames());
}

// Games written in a message: extracted into a new game, or into the moves of an existing one.
TEST_F(ViewerOps, ExtractToANewGameAndIntoAnExistingOne) {
  // The game begins after a line of prose and a blank line, so the extraction has to find it
  // within the text.
  const std::vector<std::string> pgn = {"Here is the game:", "", "[Event \"Mail\"]", "[White \"Ann Lee\"]",
                                        "[Black \"Bob Roe\"]", "[Result \"*\"]", "", "1.e4 e5 2.Nf3 Nc6 3.Bb5 a6 *", ""};
  add("10000001.000", "Ann Lee", "Me", "Game", pgn);
  // One way through the extract dialogs: the answer given in the option dialog, the import option
  // the picker must then be set to, and whether the dialog for choosing an existing game has to
  // appear.
  struct Case { int option; int wantedOptions; bool opensGame; };
  for (const Case c : {Case{plat::mrOk, game::TSelectPGN::ImportAsNewGame, false},
                       Case{plat::mrCancel, game::TSelectPGN::ImportMovesOnly, true}}) {
    dialogs->shown.clear();
    form()->Modified = false;  // the open game has no changes to save
    open(FolderNew);
    // A filter left from an earlier search would hide Ann Lee's game, as "stale filter" is not her
    // name. The extraction has to clear it, which the listed count of 1 and the empty field
    // confirm.
    game::windows().SelectPGN->EditWhite->setText("stale filter");
    dialogs->modalHandlers["maildesk::TSelectExtractOption"] = [&](QDialog&) { return c.option; };
    // -1 is a value no picker would report, so it shows that the picker's handler did not run.
    int listed = -1, options = -1;
    dialogs->modalHandlers["game::TSelectPGN"] = [&](QDialog& d) {
      auto& picker = static_cast<game::TSelectPGN&>(d);
      listed = picker.listbox->Count();
      options = picker.OptionsItemIndex();
      picker.listbox->SetItemIndex(0);
      picker.OkButtonClick();
      return plat::mrOk;
    };
    viewer().ExctractButton->click();
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(options, c.wantedOptions);
    EXPECT_TRUE(game::windows().SelectPGN->EditWhite->text().isEmpty());
    bool chooserShown = false;
    for (const auto& s : dialogs->shown) chooserShown |= s.text == "game::TSelectDialog";
    EXPECT_EQ(chooserShown, c.opensGame);
    // Three moves by each side make 6 plies, whether the game was read as a new one or its moves
    // went into an existing one.
    EXPECT_EQ(game::CurrentGame().LastPly, 6);
    EXPECT_EQ(viewer().result(), plat::mrOk);
    EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n').value(7), "1.e4 e5 2.Nf3 Nc6 3.Bb5 a6 *");
  }
}

}  // namespace

namespace {

// Pictures of the viewer for a person to look at, written only when VELDAN_SCREENSHOTS names a
// folder (xvfb-run env VELDAN_SCREENSHOTS=/tmp maildesk_form_tests --gtest_filter='ViewerScreenshots.*').
class ViewerScreenshots : public ViewerOps {
 protected:
  // Skips before the base SetUp, so without a folder name the program is not started for these
  // pictures. An empty variable counts as not set.
  void SetUp() override {
    const char* out = std::getenv("VELDAN_SCREENSHOTS");
    if (!out || !*out) GTEST_SKIP() << "VELDAN_SCREENSHOTS is not set";
    folder = out;
    ViewerOps::SetUp();
  }
  void save(QWidget& w, const std::string& name) {
    w.show();
    // Lets the window lay itself out and paint before it is grabbed.
    QApplication::processEvents();
    ASSERT_TRUE(w.grab().save(QString::fromStdString((folder / name).string())));
  }
  fs::path folder;
};

TEST_F(ViewerScreenshots, EachFolderAndTheHeaders) {
  add("10000001.000", "Ann Lee", "Alice White", "Game 3: 12...a5", {"Dear Alice,", "", "my move is 12...a5", "", "Ann"}, 1);
  add("10000002.000", "Bob Roe", "Alice White", "Re: Rematch?", {"Yes, gladly.", "Bob"});
  add("10000003.001", "Cy Young", "Alice White", "Tournament rules", {"The rules are attached."}, 1);
  add("10000004.002", "Alice White", "Ann Lee", "Game 3: 13.Rad1", {"13.Rad1", "", "Alice"}, 1, 1);
  add("10000005.003", "Alice White", "Bob Roe", "Rematch?", {"Shall we play again?"}, 0, 1);
  viewer().FormActivate();
  const char* names[] = {"viewer-new.png", "viewer-read.png", "viewer-queued.png", "viewer-sent.png"};
  for (int f = FolderNew; f <= FolderSent; ++f) {
    viewer().SelectFolder(f);
    // The four folder constants run on from 1, so f - 1 picks the name that belongs to the folder.
    save(viewer(), names[f - 1]);
  }
  viewer().SelectFolder(FolderNew);
  // The headers are grabbed from inside the handler, the one moment when the dialog is filled and
  // open.
  dialogs->modalHandlers["maildesk::THeadersDialog"] = [&](QDialog& d) {
    save(d, "viewer-headers.png");
    return plat::mrOk;
  };
  viewer().ViewHeadersButton->click();
  viewer().hide();
}

}  // namespace

namespace {

// Takes one editor window through Reply, Change and New in a row, so that whatever one of them
// leaves in the fields would show in the next.
TEST_F(ViewerOps, ReplyQuotesTheBodyAndChangeKeepsAttachmentsAndEntry) {
  add("10000001.000", "Ann Lee", "Me", "Game 3", {"Hello", ""});
  // A queued message with a game attached, as the editor writes it.
  mail::TmsMessage queued;
  queued.Sender.Name = "Me";
  queued.Sender.Address = "me@example.org";
  queued.Recipients.AddAddress("bob.roe@example.org", "Bob Roe");
  queued.Subject = "Move 12";
  queued.Body = {"12.Nf3"};
  auto att = std::make_unique<mail::TmsAttItem>();
  att->Data = "game bytes";
  att->SetFileName("ROADGAME.VLD");
  queued.Attachments.Add(std::move(att));
  mail::SaveMessageToFile((box() / "10000002.002").string(), queued);
  // The entry is written by hand because add() would write its own plain file. From and Subject
  // stay empty, so the address and attachment expected below must come from the message file.
  MailIndex.ClearBuffer();
  MailIndexBuffer.To = "Bob Roe";
  MailIndexBuffer.FileName = "10000002.002";
  MailIndexBuffer.HasAttachments = 1;
  MailIndex.Append();
  open(FolderNew);

  maildesk::TEditorDialog& editor = *game::windows().EditorDialog;
  std::vector<std::string> body;
  // Notes the body while the dialog is open and cancels, so nothing is queued and the mailbox
  // stays the same for the next command.
  dialogs->modalHandlers["maildesk::TEditorDialog"] = [&](QDialog&) {
    body = editor.BodyLines();
    return plat::mrCancel;
  };
  viewer().OpenButton->click();
  ASSERT_GE(body.size(), 2u);
  // Each line gets ">" in front, and an empty line becomes a bare ">".
  EXPECT_EQ(body[0], ">Hello");
  EXPECT_EQ(body[1], ">");
  EXPECT_EQ(editor.EditRecipient->text(), "Ann Lee");
  EXPECT_EQ(editor.EditAddress->text(), "ann.lee@example.org");
  EXPECT_EQ(editor.EditSubject->text(), "Game 3");  // no prefix
  // An empty EditingFile marks a new message. When a queued message is changed it holds that
  // message's file name, so the reply must not carry the name of the received file.
  EXPECT_TRUE(editor.EditingFile.empty());
  EXPECT_EQ(editor.EditAttachments->count(), 0);

  viewer().SelectFolder(FolderQueued);
  viewer().OpenButton->click();
  EXPECT_EQ(body, (std::vector<std::string>{"12.Nf3"}));
  EXPECT_EQ(editor.EditRecipient->text(), "Bob Roe");
  EXPECT_EQ(editor.EditAddress->text(), "bob.roe@example.org");
  EXPECT_EQ(editor.EditingFile, "10000002.002");
  // The index record being changed, counted from 1: the queued message was added second.
  EXPECT_EQ(editor.EditingRecord, 2);
  ASSERT_EQ(editor.EditAttachments->count(), 1);
  EXPECT_TRUE(editor.EditAttachments->item(0)->text().contains("ROADGAME.VLD"));
  EXPECT_EQ(plat::currentDir(), box());

  // New: an empty message addressed to "?".
  viewer().NewButton->click();
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(editor.EditRecipient->text(), "?");
  EXPECT_TRUE(editor.EditSubject->text().isEmpty());
  EXPECT_TRUE(editor.EditingFile.empty());
  // The attachment of the message changed just before must be gone from the editor.
  EXPECT_EQ(editor.EditAttachments->count(), 0);
}

}  // namespace

namespace {

TEST_F(ViewerOps, ARebuildThatCannotCatchUpIsReportedOnceInsteadOfRepeated) {
  add("10000001.000", "Ann", "Me", "One");
  writeText(box() / "10000002.000", message("Bob <bob@example.org>", "Me <me@example.org>", "Two", {"x"}));
  // Another message arrives while the rebuild runs, so the counts still differ after it.
  onGauge = [&](int) {
    // The condition makes the first progress step write the file and the later ones do nothing. By
    // then the rebuild has already gathered its two names, so it ends with 2 entries for 3 files.
    if (!fs::exists(box() / "10000003.000"))
      writeText(box() / "10000003.000", message("Cy <cy@example.org>", "Me <me@example.org>", "Three", {"y"}));
  };
  viewer().FormActivate();
  onGauge = nullptr;
  const std::vector<std::string> boxes = dialogs->messages();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Database Index Error. The index will be rebuilt");
  // The second mismatch is reported in place of another rebuild. Starting over each time could go
  // on without end while messages keep arriving.
  EXPECT_EQ(boxes[1], "Database Index Error. The index still holds 2 entries for 3 message files");
  expectUsable();
  // The next operation rebuilds again, and then the index is whole.
  dialogs->shown.clear();
  viewer().RebuildListButton->click();
  EXPECT_TRUE(dialogs->messages().empty());
  EXPECT_EQ(indexedNames(), filesOnDisk());
}

// A message box that closes gives the focus back to the viewer and so activates it again. While
// controls are disabled the activation must not touch the index, or a rebuild would start inside
// the running operation.
TEST_F(ViewerOps, AnActivationDuringAnOperationDoesNothing) {
  add("10000001.000", "Ann", "Me", "One");
  open(FolderNew);
  // One entry against two files, so the activation would have something to rebuild if it were let
  // through.
  writeText(box() / "10000002.000", message("Bob <bob@example.org>", "Me <me@example.org>", "Two", {"x"}));
  viewer().DisableControls();
  viewer().FormActivate();  // as when a box closed inside an operation activates the window
  EXPECT_TRUE(dialogs->messages().empty());
  EXPECT_EQ(MailIndex.Count(), 1);
  viewer().EnableControls();
  // Each DisableControls needs its EnableControls. The same activation then finds the mismatch and
  // rebuilds, with one box.
  ASSERT_FALSE(viewer().Busy());
  viewer().FormActivate();
  EXPECT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(MailIndex.Count(), 2);
}

}  // namespace

namespace {

// The folder tree worked by the keyboard and the mouse, on the window as shown.
class ViewerTree : public ViewerOps {
 protected:
  // Puts one message into each folder, so each list has exactly one known row and a list from the
  // wrong folder is seen at once. The literal is split behind \xDF because the following e would
  // be read as a hex digit.
  void SetUp() override {
    ViewerOps::SetUp();
    game::settings().UserFullName = "Me";
    game::settings().EmailAddress = "me@example.org";
    add("10000001.000", "Ann Lee", "Me", "Gr\xFC\xDF" "e aus K\xF6ln", {"Dear player,", "my move is 12...a5"});
    add("10000002.001", "Bob", "Me", "Read one");
    add("10000003.002", "Me", "Cy", "Queued one");
    add("10000004.003", "Me", "Dee", "Sent one");
    viewer().show();
    // Mouse events are sent to the native window, which can take them once it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer()));
    viewer().SelectFolder(FolderNew);
    viewer().Outline->setFocus();
  }
  void TearDown() override {
    viewer().hide();
    ViewerOps::TearDown();
  }
  static std::vector<std::string> listOf(int folder) {
    switch (folder) {
      case FolderNew: return {"Ann Lee|Gr\xFC\xDF" "e aus K\xF6ln [97.01.05]"};
      case FolderRead: return {"Bob|Read one [97.01.05]"};
      case FolderQueued: return {"Cy|Queued one [97.01.05]"};
      default: return {"Dee|Sent one [97.01.05]"};
    }
  }
  // The centre of a folder's node in the window, where the desktop's mouse events arrive.
  QPoint node(int folder) {
    const QPoint p = viewer().Outline->visualItemRect(viewer().Outline->topLevelItem(folder - 1)).center();
    return viewer().Outline->viewport()->mapTo(&viewer(), p);
  }
  // The native window exists once the viewer has been shown, which SetUp has done.
  QWindow* window() { return viewer().windowHandle(); }
  void key(Qt::Key k) { QTest::keyClick(viewer().Outline, k); }
  // The tree's node changed while its list could not follow (as when that refresh failed).
  void moveTreeOnly(int folder) {
    // Blocks the tree's signals until the function returns, so the viewer hears nothing of the new
    // node. Tree and list then stand for two different folders.
    QSignalBlocker quiet(viewer().Outline);
    viewer().Outline->setCurrentItem(viewer().Outline->topLevelItem(folder - 1));
  }
  // Checks three things that must change together: the selected folder, the rows, and the button,
  // which reads "Reply" for New and Read and "Change" for Queued and Sent.
  void expectListOf(int folder, const std::string& how) {
    EXPECT_EQ(viewer().SelectedFolder(), folder) << how;
    EXPECT_EQ(items(), listOf(folder)) << how;
    EXPECT_EQ(viewer().OpenButton->text().toStdString(), folder <= FolderRead ? "Reply" : "Change") << how;
  }
  std::string annBytes() { return readText(box() / "10000001.000"); }
};

TEST_F(ViewerTree, TheListFollowsTheNodeChosenByKeysAndByAPressReleasedOnAnother) {
  expectListOf(FolderNew, "at the start");
  struct Step { Qt::Key key; int folder; const char* how; };
  const Step steps[] = {{Qt::Key_Down, FolderRead, "Down"}, {Qt::Key_Down, FolderQueued, "Down again"},
                        {Qt::Key_End, FolderSent, "End"},   {Qt::Key_Up, FolderQueued, "Up"},
                        {Qt::Key_Home, FolderNew, "Home"}};
  for (const Step& s : steps) {
    key(s.key);
    expectListOf(s.folder, s.how);
  }
  // Pressed on one node, moved and released on another: no click, the node changed all the same.
  QTest::mousePress(window(), Qt::LeftButton, {}, node(FolderQueued));
  // The node becomes current at the press, and moving with the button held takes it further. No
  // click arises, so a list refreshed by clicks alone would stay behind the tree.
  QTest::mouseMove(window(), node(FolderRead));
  QTest::mouseRelease(window(), Qt::LeftButton, {}, node(FolderRead));
  expectListOf(FolderRead, "press on Queued, release on Read");
  QTest::mousePress(window(), Qt::LeftButton, {}, node(FolderSent));
  QTest::mouseMove(window(), node(FolderQueued));
  QTest::mouseMove(window(), node(FolderNew));
  QTest::mouseRelease(window(), Qt::LeftButton, {}, node(FolderNew));
  expectListOf(FolderNew, "press on Sent, over Queued, release on New");
  QTest::mouseClick(window(), Qt::LeftButton, {}, node(FolderSent));
  expectListOf(FolderSent, "click on Sent");
  // A click on the node already chosen lists its folder afresh.
  viewer().SelectFolder(FolderNew);
  // File and entry are added together, so no rebuild is due. The node does not change either, so
  // the click itself has to refill the list to show the second row.
  add("10000005.000", "Cy", "Me", "Second new");
  const long before = MailIndex.Count();
  QTest::mouseClick(window(), Qt::LeftButton, {}, node(FolderNew));
  EXPECT_EQ(items(), (std::vector<std::string>{"Ann Lee|Gr\xFC\xDF" "e aus K\xF6ln [97.01.05]", "Cy|Second new [97.01.05]"}));
  EXPECT_EQ(MailIndex.Count(), before);
  EXPECT_TRUE(dialogs->messages().empty());
  expectUsable();
}

TEST_F(ViewerTree, AReceivedMessageIsNeverChangedAsAQueuedOne) {
  const std::string ann = annBytes();
  TEditorDialog& editor = *game::windows().EditorDialog;
  // "?" is no file name, so it tells a handler that did not run apart from a reply, whose
  // EditingFile is empty.
  std::string editing = "?";
  dialogs->modalHandlers["maildesk::TEditorDialog"] = [&](QDialog&) {
    editing = editor.EditingFile;
    editor.SetBodyLines({"My own message"});
    // Really queues the message, so if the wrong file were taken for editing, Ann's message would
    // be overwritten and the comparison of its bytes would fail.
    editor.QueueButton->click();
    return plat::mrOk;
  };
  // Two Down keys: Queued Mail is listed, and Open changes the queued message shown.
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  viewer().OpenButton->click();
  EXPECT_EQ(editing, "10000003.002");
  EXPECT_EQ(annBytes(), ann);
  // Back on New mail by the keys: Open answers Ann with a new queued message.
  key(Qt::Key_Up);
  key(Qt::Key_Up);
  editing = "?";
  viewer().OpenButton->click();
  EXPECT_EQ(editing, "");
  EXPECT_EQ(editor.EditRecipient->text().toStdString(), "Ann Lee");
  EXPECT_EQ(annBytes(), ann);
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{});
  EXPECT_EQ(indexedNames(), filesOnDisk());
  std::set<std::string> queued;
  for (const std::string& f : filesOnDisk())
    if (f.ends_with(".002")) queued.insert(f);
  // The changed message still counts as one queued file, and the reply to Ann adds the second.
  EXPECT_EQ(queued.size(), 2u);
  expectUsable();
}

// Whenever tree and list disagree, the rows in view decide what a command works on. Going by the
// tree would treat Ann's received message as a queued one, or move a sent message into Read Mail.
TEST_F(ViewerTree, CommandsWorkOnTheFolderTheListWasFilledFrom) {
  const std::string ann = annBytes();
  // Open: the list shows New mail, the tree Queued Mail: a reply, not a change of Ann's file.
  moveTreeOnly(FolderQueued);
  TEditorDialog& editor = *game::windows().EditorDialog;
  std::string editing = "?";
  dialogs->modalHandlers["maildesk::TEditorDialog"] = [&](QDialog&) {
    editing = editor.EditingFile;
    return plat::mrCancel;
  };
  viewer().OpenButton->click();
  EXPECT_EQ(editing, "");
  EXPECT_EQ(editor.EditRecipient->text().toStdString(), "Ann Lee");

  // Move to Read folder and the drag onto Read Mail: the list shows Sent Mail, the tree New
  // mail. The sent message stays where it is.
  viewer().SelectFolder(FolderSent);
  moveTreeOnly(FolderNew);
  ASSERT_EQ(items(), listOf(FolderSent));
  select({0});
  viewer().MovetoReadFolderMenuClick();
  // The test made while dragging and the drop itself are both checked, since each has to refuse
  // without help from the other.
  EXPECT_FALSE(viewer().OutlineDragOver(viewer().ListBox, FolderRead));
  viewer().OutlineDragDrop(viewer().ListBox, FolderRead);
  EXPECT_TRUE(fs::exists(box() / "10000004.003"));
  EXPECT_EQ(filesOnDisk().size(), 4u);
  // The list shows New mail, the tree Sent Mail: the drag onto Read Mail moves Ann's message.
  viewer().SelectFolder(FolderNew);
  moveTreeOnly(FolderSent);
  // New onto Read is allowed and New onto Queued is not. By the tree's node, Sent Mail, the
  // answers would be the other way round.
  EXPECT_TRUE(viewer().OutlineDragOver(viewer().ListBox, FolderRead));
  EXPECT_FALSE(viewer().OutlineDragOver(viewer().ListBox, FolderQueued));
  ASSERT_EQ(items(), listOf(FolderNew));
  select({0});
  viewer().OutlineDragDrop(viewer().ListBox, FolderRead);
  EXPECT_FALSE(fs::exists(box() / "10000001.000"));
  std::set<std::string> read;
  for (const std::string& f : filesOnDisk())
    if (f.ends_with(".001")) read.insert(f);
  ASSERT_EQ(read.size(), 2u);
  // The moved file may get a new number, so it is found by taking away the message that was in
  // Read Mail before. What is left must have the same bytes as Ann's original.
  read.erase("10000002.001");
  EXPECT_EQ(readText(box() / *read.begin()), ann);
  EXPECT_EQ(indexedNames(), filesOnDisk());

  // Sort by the list's first column: the list shows Queued Mail (recipients), the tree New mail.
  viewer().SelectFolder(FolderQueued);
  moveTreeOnly(FolderNew);
  viewer().LabelSender->click();
  std::vector<std::string> to;
  for (const Entry& e : entries()) to.push_back(e.To);
  // Sorted by recipient over all folders. Sorting by sender, as New mail would ask, puts Ann Lee
  // and Bob first and would give Me, Me, Cy, Dee.
  EXPECT_EQ(to, (std::vector<std::string>{"Cy", "Dee", "Me", "Me"}));
  EXPECT_TRUE(dialogs->messages().empty());
  expectUsable();
}

}  // namespace
