/*
 * Shows the stored messages by folder and runs the commands on them, keeping the message files in
 * MailboxDir in step with the index records that describe them. RefreshList fills the list from
 * the index and puts a record number in each row; GetFileName turns a row back into a file name
 * and leaves its number in currentRecord_; RefreshMemo loads that file into msMessage, which
 * headers, printing and saving then use. Packing, sorting or rebuilding can renumber the records,
 * so the list must be filled again before its rows are used. Commands that change the index run
 * inside an Operation, and BusyScope disables the window while they work.
 */
#include "reviewmaildialog.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>
#include <cstdio>

#include <QClipboard>
#include <QGuiApplication>
#include <sys/stat.h>
#include <algorithm>
#include <set>
#include <ctime>
#include <filesystem>

#include "application.h"
#include "copyfile.h"
#include "mailstore.h"
#include "editordialog.h"
#include "form2.h"
#include "headersdialog.h"
#include "overwriteappend.h"
#include "printer.h"
#include "selectextractoption.h"
#include "selectpgn.h"
#include "smalldialogs.h"
#include "windows.h"
#include "dialogs.h"
#include "files.h"
#include "qtext.h"
#include "settings.h"
#include "utilities.h"

namespace maildesk {

namespace fs = std::filesystem;

// The mail index as the viewer uses it: records numbered from 1, read and written whole through
// the shared buffer, each call positioning the index itself.
namespace {

// A record copied out of the shared buffer into strings of its own, so that it stays valid when
// another record is read.
struct IndexEntry {
  std::string From, To, Subject, FileName;
  int HasAttachments = 0;
  double Date = 0;
  int SaveCopy = 0;
};

enum class SortField { Subject, From, To };

// An index that could not be opened counts as empty, so the loops over records simply do nothing.
long indexCount() { return MailIndex.Opened ? MailIndex.Count() : 0; }

// GoTo brings the record into MailIndexBuffer, which the next GoTo overwrites; hence the copy. The
// record also stays the current one afterwards, and RefreshList relies on that when it asks
// IsDeleted right after this call.
IndexEntry indexRead(long record) {
  MailIndex.GoTo(record);
  const MailIndexEntry& b = MailIndexBuffer;
  return {b.From.str(), b.To.str(), b.Subject.str(), b.FileName.str(), b.HasAttachments, b.Date, b.SaveCopy};
}

// Sets the shared buffer only; nothing reaches the index until Write or Append follows.
void fill(const IndexEntry& e) {
  MailIndexEntry& b = MailIndexBuffer;
  b.From = e.From;
  b.To = e.To;
  b.Subject = e.Subject;
  b.FileName = e.FileName;
  b.HasAttachments = static_cast<std::uint8_t>(e.HasAttachments);
  b.Date = e.Date;
  b.SaveCopy = static_cast<std::uint8_t>(e.SaveCopy);
}

void indexWrite(long record, const IndexEntry& e) {
  // GoTo has to come before fill: it loads the stored record into the same buffer and would wipe
  // out the new values.
  MailIndex.GoTo(record);
  fill(e);
  if (!MailIndex.Write()) throw plat::FileError("Cannot write the mail index " + MailIndex.FileName);
}

void indexAppend(const IndexEntry& e) {
  // The buffer still holds the record used last, so it is cleared before the new values go in.
  MailIndex.ClearBuffer();
  fill(e);
  MailIndex.Append();
}

void indexMarkDeleted(long record) {
  MailIndex.GoTo(record);
  // The only call for marking is a toggle, so a record already marked must be left alone: a second
  // toggle would bring it back.
  if (!MailIndex.IsDeleted()) MailIndex.ToggleDeleted();
}

// Drops the marked entries, after which later records move to lower numbers. Loops that use record
// numbers therefore mark first and pack once at the end.
void indexPack() {
  if (MailIndex.Opened) MailIndex.Pack();
}

// The sort works on the index itself, not on the list. RefreshList goes through the records by
// number, so the new order shows only after a refresh.
void indexSortBy(SortField field) {
  switch (field) {
    case SortField::Subject: MailIndex.SortBy(MailIndexBuffer.Subject); break;
    case SortField::From: MailIndex.SortBy(MailIndexBuffer.From); break;
    case SortField::To: MailIndex.SortBy(MailIndexBuffer.To); break;
  }
}

int copyFileChecked(const fs::path& from, const fs::path& to) { return CopyFileChecked(from.string(), to.string()); }

}  // namespace

using plat::named;
using plat::toQt;

// Folder numbers start at 1 and the names at 0: folder 2 with 5 messages gives "Read  [5]". A
// number outside the four folders gives an empty caption.
std::string FolderCaption(int folder, int count) {
  static const char* const names[] = {"New", "Read", "Queued", "Sent"};
  if (folder < FolderNew || folder > FolderSent) return "";
  return std::string(names[folder - 1]) + "  [" + std::to_string(count) + "]";
}

std::string ShortDate(double date) {
  // A damaged date (not a number, out of the calendar's range) shows as the first day.
  const CivilDate c = CivilFromIndexDate(date);
  char text[16];
  // Year, month and day with two digits each: 9 March 2004 becomes "04.03.09".
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", c.year % 100, c.month, c.day);
  return text;
}

std::string MessageItemText(std::string_view name, bool hasAttachments, std::string_view subject, double date) {
  std::string t = name.empty() ? std::string("??") : std::string(name);
  if (hasAttachments) t += " [attch]";
  t += "|";
  t += subject;
  t += " [" + ShortDate(date) + "]";
  return t;
}

// The division is in whole numbers: with 10 selected the gauge shows 90 after the first message,
// 95 after the second and 99 after the tenth. With 200 selected the first value would be -100 and
// is returned as -1, which Progress::gauge ignores, so the bar stays where it was.
int BatchGauge(int selected, int done) {
  if (done <= 0) return -1;
  const int v = 100 - selected / done;
  return v < 0 ? -1 : v;
}

// An empty line becomes ">" alone, and a line quoted before gets one more mark, so ">yes" becomes
// ">>yes".
std::vector<std::string> QuotedLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& l : lines) out.push_back(">" + l);
  return out;
}

namespace {
void errorBox(const std::string& text) { plat::dialogs().messageDlg(text, plat::MsgType::Error, plat::mbOK); }
}  // namespace

// An operation started by the player or by another window: the index is rebuilt at most once
// inside it.
class Operation {
 public:
  explicit Operation(TReviewMailDialog& v) : v_(v) {
    // Only the outermost operation resets the flags. A nested one, such as RefreshList called from
    // a delete, must see that a rebuild has already been done, or CheckIntegrity could rebuild
    // again and again.
    if (v_.operationDepth_++ == 0) {
      v_.rebuiltInOperation_ = false;
      v_.mismatchReported_ = false;
    }
  }
  ~Operation() { --v_.operationDepth_; }

 private:
  TReviewMailDialog& v_;
};

// The window disabled while a part of an operation runs, and enabled again on every way out.
class BusyScope {
 public:
  explicit BusyScope(TReviewMailDialog& v) : v_(v) { v_.DisableControls(); }
  ~BusyScope() { v_.EnableControls(); }

 private:
  TReviewMailDialog& v_;
};

// The folder tree.

int TMailOutline::nodeAt(const QPoint& pos) const {
  QTreeWidgetItem* item = itemAt(pos);
  return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TMailOutline::mousePressEvent(QMouseEvent* e) {
  // The base class moves the current item during the press, so the old one is noted first. The
  // click signal comes later, on release, and reads the flag then.
  QTreeWidgetItem* before = currentItem();
  QTreeWidget::mousePressEvent(e);
  pressChangedNode_ = currentItem() != before;
}

void TMailOutline::dragEnterEvent(QDragEnterEvent* e) {
  // Drags from inside the program have a source object, those from other programs have none and
  // are refused. Which node is under the pointer is tested only in dragMoveEvent, and Qt sends
  // those move events only if the enter was accepted.
  if (onDragOver && e->source()) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void TMailOutline::dragMoveEvent(QDragMoveEvent* e) {
  const bool accepted = onDragOver && onDragOver(e->source(), nodeAt(e->position().toPoint()));
  if (accepted) {
    // The list keeps its items: the viewer does the move or copy and fills the list again.
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void TMailOutline::dropEvent(QDropEvent* e) {
  const int node = nodeAt(e->position().toPoint());
  // The node is tested again, since the drop must be judged by the place where the button was
  // released.
  if (!(onDragOver && onDragOver(e->source(), node))) {
    e->ignore();
    return;
  }
  e->setDropAction(Qt::CopyAction);
  e->accept();
  QObject* source = e->source();
  if (onDragDrop) onDragDrop(source, node);
}

// The viewer.

TReviewMailDialog::TReviewMailDialog(QWidget* parent) : plat::Form(parent) {
  setObjectName("ReviewMailDialog");
  setWindowTitle("Mail Viewer");
  setToolTip("Message Viewer Dialog");
  // The controls must exist before FormCreate runs, because it sets the focus to ListBox.
  buildControls();
  FormCreate();
}

// The index was opened in FormCreate and is closed with this window, so the window has to outlive
// its other users.
TReviewMailDialog::~TReviewMailDialog() { MailIndex.Done(); }

void TReviewMailDialog::buildControls() {
  setFixedSize(660, 400);
  auto button = [this](QPushButton*& b, const char* name, const char* caption, const char* hint, int x, int y, int w,
                       void (TReviewMailDialog::*handler)()) {
    b = named(new QPushButton(QString::fromUtf8(caption), this), name, hint);
    b->setGeometry(x, y, w, 26);
    // Without this Qt would make the focused button the one that Enter presses; here that stays
    // with the button marked as default, OpenButton.
    b->setAutoDefault(false);
    // Handlers can throw, and an exception must not leave a Qt slot, so the call goes through
    // plat::guarded. A null handler, as for Button2, leaves the button without any action.
    if (handler) connect(b, &QPushButton::clicked, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  };

  button(Button2, "Button2", "Mail Folders", nullptr, 6, 6, 150, nullptr);
  Outline = named(new TMailOutline(this), "Outline", "Mail folders");
  Outline->setGeometry(6, 34, 150, 168);
  Outline->setHeaderHidden(true);
  Outline->setRootIsDecorated(false);
  Outline->setAcceptDrops(true);
  Outline->viewport()->setAcceptDrops(true);
  Outline->setDropIndicatorShown(false);
  static const char* const nodes[] = {"New mail", "Read Mail", "Queued Mail", "Sent Mail"};
  for (int i = 0; i < 4; ++i) {
    auto* node = new QTreeWidgetItem(Outline, QStringList(QString::fromUtf8(nodes[i])));
    // The stored number is the folder number used all through the viewer; SelectFolder and
    // RefreshCounter rely on node i holding folder i + 1.
    node->setData(0, Qt::UserRole, i + 1);
  }
  // Done before the signals are connected: listing a folder now would use ListBox, which is not
  // created yet, and an index that is not open yet.
  Outline->setCurrentItem(Outline->topLevelItem(0));
  Outline->onDragOver = [this](QObject* source, int node) { return OutlineDragOver(source, node); };
  Outline->onDragDrop = [this](QObject* source, int node) { plat::guarded([&] { OutlineDragDrop(source, node); }); };
  // Every change of the current node (a click, the arrow keys, a press released on another
  // node) lists that folder, so that the list and the commands always agree on one folder. A
  // click on the node that is already current lists it afresh; a click that changed the node
  // has listed it already.
  connect(Outline, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    if (current) plat::guarded([this] { OutlineClick(); });
  });
  connect(Outline, &QTreeWidget::itemClicked, this, [this] {
    if (!Outline->PressChangedNode()) plat::guarded([this] { OutlineClick(); });
  });

  button(LabelSender, "LabelSender", "Sender", "Sort the messages by sender/recipient", 162, 6, 165,
         &TReviewMailDialog::LabelSenderClick);
  button(LabelSubject, "LabelSubject", "Subject [date]", "Sort the messages by subject", 327, 6, 327,
         &TReviewMailDialog::LabelSubjectClick);

  ListBox = named(new controls::TILB(this), "ListBox", "Message list, click to read");
  ListBox->setGeometry(162, 34, 492, 168);
  ListBox->SetIndent(controls::TEnumType::itab);
  // The same 165 as the width of LabelSender, so that the subjects begin under LabelSubject, at
  // 162 + 165 = 327.
  ListBox->SetPosIndent(165);
  ListBox->DrawLines = false;
  QFont listFont("MS Sans Serif");
  listFont.setPixelSize(11);
  ListBox->setFont(listFont);
  QFont headerFont = listFont;
  headerFont.setBold(true);
  ListBox->SetFontHeader(headerFont, QColor(0, 0, 255));
  ListBox->SetItemHeight(16);
  ListBox->setStyleSheet("QListWidget { background: palette(button); }");
  ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox->setDragEnabled(true);
  // The list only gives messages away; the folder tree is the one place that takes them.
  ListBox->setDragDropMode(QAbstractItemView::DragOnly);
  ListBox->setDefaultDropAction(Qt::CopyAction);
  ListBox->setFrameShape(QFrame::NoFrame);
  ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
  ListBox->installEventFilter(this);
  // A click, and a move of the current item by the keyboard, show that message.
  connect(ListBox, &QListWidget::currentRowChanged, this, [this](int row) {
    // Clearing the list reports row -1, which stands for no message and must not load one.
    if (row >= 0) plat::guarded([this] { ListBoxClick(); });
  });

  Memo = named(new QPlainTextEdit(this), "Memo");
  Memo->setGeometry(162, 208, 492, 186);
  QFont courier("Courier New");
  courier.setStyleHint(QFont::Monospace);
  courier.setPointSize(9);
  Memo->setFont(courier);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);

  const int bw = 74, x1 = 6, x2 = 82;
  button(OpenButton, "OpenButton", "&Open", "Open the message editor", x1, 208, bw, &TReviewMailDialog::OpenButtonClick);
  OpenButton->setDefault(true);
  button(NewButton, "NewButton", "&New", "Open de Editor Dialog with a blank message", x2, 208, bw,
         &TReviewMailDialog::NewButtonClick);
  button(DeleteButton, "DeleteButton", "&Delete", "Delete marked messages", x1, 238, bw,
         &TReviewMailDialog::DeleteButtonClick);
  button(MarkAllButton, "MarkAllButton", "&Mark all", "Mark all messages on folder", x2, 238, bw,
         &TReviewMailDialog::MarkAllButtonClick);
  button(ViewHeadersButton, "ViewHeadersButton", "&Headers", "View the message headers", x1, 268, bw,
         &TReviewMailDialog::ViewHeadersButtonClick);
  button(PrintButton, "PrintButton", "&Print", "Print the current message", x2, 268, bw,
         &TReviewMailDialog::PrintButtonClick);
  button(SaveTextFileButton, "SaveTextFileButton", "&Save to file", "Save the message to a text file", x1, 298, bw,
         &TReviewMailDialog::SaveTextFileButtonClick);
  button(ExctractButton, "ExctractButton", "&Extract", "Extract games from the current message", x2, 298, bw,
         &TReviewMailDialog::ExctractButtonClick);
  button(RebuildListButton, "RebuildListButton", "&Reindex", "Click if the database doesn't run well", x1, 328, bw,
         &TReviewMailDialog::RebuildIndex);
  button(ExitButton, "ExitButton", "&Close", "Close the review mail dialog", x2, 328, bw,
         &TReviewMailDialog::ExitButtonClick);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  auto item = [this](QAction*& a, const char* name, const char* caption, void (TReviewMailDialog::*handler)()) {
    a = PopupMenu1->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  };
  item(MenuDelete, "MenuDelete", "Delete", &TReviewMailDialog::DeleteButtonClick);
  item(MenuViewHeaders, "MenuViewHeaders", "View Headers", &TReviewMailDialog::ViewHeadersButtonClick);
  item(Print1, "Print1", "Print", &TReviewMailDialog::PrintButtonClick);
  connect(ListBox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(ListBox->viewport()->mapToGlobal(p)); });
}

QList<QPushButton*> TReviewMailDialog::operationButtons() const {
  return {RebuildListButton, ViewHeadersButton, PrintButton, MarkAllButton, DeleteButton,
          OpenButton, ExitButton, NewButton, SaveTextFileButton};
}

bool TReviewMailDialog::eventFilter(QObject* watched, QEvent* event) {
  // The window sees the Delete key before the list does.
  if (watched == ListBox && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Delete) {
      // 46 is the value by which FormKeyDown knows the Delete key. Returning true afterwards keeps
      // the key from reaching the list as well.
      plat::guarded([this] { FormKeyDown(46); });
      return true;
    }
  }
  return plat::Form::eventFilter(watched, event);
}

void TReviewMailDialog::FormCreate() {
  // The index stays open for the whole run; the editor and the connection window write it too.
  try {
    OpenMailIndex(game::dirs().MailboxDir);
  } catch (const std::exception& e) {
    // The window is still built when the index cannot be opened; indexCount then gives 0 and the
    // list stays empty.
    errorBox(e.what());
  }
  firstActivation_ = true;
  ListBox->setFocus();
}

void TReviewMailDialog::FormActivate() {
  // An activation that arrives while an operation runs (a box closed inside it) does nothing.
  if (Busy()) return;
  const auto& mailbox = game::dirs().MailboxDir;
  if (!plat::setCurrentDir(mailbox)) {
    plat::dialogs().messageDlg("Error changing directory " + mailbox.string(), plat::MsgType::Error, plat::mbOK);
    return;
  }
  Operation op(*this);
  CheckIntegrity();
  // Later activations only check the index, so the user keeps the selected row and the shown text.
  // The flag is cleared after the first listing, so an activation that failed to enter the folder
  // leaves the listing to the next one.
  if (firstActivation_) {
    RefreshList();
    RefreshMemo();
    firstActivation_ = false;
  }
}

void TReviewMailDialog::FormKeyDown(int key) {
  // Delete works on messages only while the message list has the focus; in the memo it is the
  // memo's own key.
  if (key == 46 && focusWidget() == ListBox) DeleteButtonClick();
}

void TReviewMailDialog::DisableControls() {
  // Calls nest, and only the outermost one acts. Qt keeps override cursors on a stack, so setting
  // one more than is restored would leave the wait cursor on.
  if (busyDepth_++ > 0) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (QPushButton* b : operationButtons()) b->setEnabled(false);
  setEnabled(false);
}

void TReviewMailDialog::EnableControls() {
  // A call without a matching DisableControls is ignored, which keeps the depth from going below
  // zero.
  if (busyDepth_ == 0) return;
  if (--busyDepth_ > 0) return;
  setEnabled(true);
  for (QPushButton* b : operationButtons()) b->setEnabled(true);
  QApplication::restoreOverrideCursor();
}

// The folder chosen in the tree. Commands on the listed messages use listedFolder_ instead, the
// folder from which the rows really came.
int TReviewMailDialog::SelectedFolder() const {
  QTreeWidgetItem* node = Outline->currentItem();
  return node ? node->data(0, Qt::UserRole).toInt() : FolderNew;
}

void TReviewMailDialog::SelectFolder(int folder) {
  if (folder < FolderNew || folder > FolderSent) return;
  QTreeWidgetItem* node = Outline->topLevelItem(folder - 1);
  // Setting the node that is already current sends no change signal, so that folder has to be
  // listed by a direct call.
  if (Outline->currentItem() == node)
    OutlineClick();
  else
    Outline->setCurrentItem(node);  // the change of node lists the folder
}

std::string TReviewMailDialog::OutlineExtension() const { return MailFolderExtension(SelectedFolder()); }

void TReviewMailDialog::OutlineClick() {
  RefreshList();
  RefreshMemo();
}

// Two drags are allowed: New to Read, which moves the messages, and Sent to Queued, which copies
// them so that they are sent once more. The source folder is the listed one, as the dragged rows
// belong to it.
bool TReviewMailDialog::OutlineDragOver(QObject* source, int node) const {
  if (source != ListBox) return false;
  const int from = listedFolder_;
  return (from == FolderNew && node == FolderRead) || (from == FolderSent && node == FolderQueued);
}

void TReviewMailDialog::ListBoxClick() {
  // Filling the list also changes the current row; while the viewer is busy such a change must not
  // start loading a message.
  if (!Busy()) RefreshMemo();
}

void TReviewMailDialog::MarkAllButtonClick() { ListBox->selectAll(); }

namespace {

const fs::path& mailbox() { return game::dirs().MailboxDir; }

// Makes the mail folder the working directory and reports a failure itself, so callers just return
// on false.
bool enterMailbox() {
  if (plat::setCurrentDir(mailbox())) return true;
  plat::dialogs().messageDlg("Error changing directory " + mailbox().string(), plat::MsgType::Error, plat::mbOK);
  return false;
}

// The progress window for the length of an operation; hidden on every way out.
class Progress {
 public:
  Progress() : g_(game::windows().GAugeDialog) {}
  ~Progress() {
    // Hides the window only if this object showed it, so a Progress that never got to show leaves
    // the window alone.
    if (g_ && shown_) g_->hide();
  }
  void caption(const std::string& text) {
    if (g_) g_->setWindowTitle(plat::toQt(text));
  }
  void show() {
    if (g_ && !shown_) {
      shown_ = true;
      g_->showProgress();
    }
  }
  void gauge(int percent) {
    // Negative values mean that there is nothing to show, as BatchGauge returns them.
    if (g_ && percent >= 0) g_->setProgress(percent);
  }

 private:
  game::TGAugeDialog* g_;
  bool shown_ = false;
};

// A name for a message that cannot be read: its extension replaced by one that is not counted
// as a message ("err", then "er1" to "er9"); empty when all are taken.
std::string setAsideName(const std::string& name) {
  const std::string stem = fs::path(name).stem().string();
  for (int i = 0; i < 10; ++i) {
    const std::string candidate = stem + (i == 0 ? std::string(".err") : ".er" + std::to_string(i));
    std::error_code ec;
    // For "17.001" this tries "17.err", then "17.er1" and so on to "17.er9"; a name in use is
    // passed over so that an older file set aside is not overwritten.
    if (!fs::exists(mailbox() / candidate, ec)) return candidate;
  }
  return "";
}

std::vector<std::string> memoLines(const QPlainTextEdit* memo) {
  std::vector<std::string> lines;
  const QString text = plat::plainText(*memo->document());
  const QStringList list = text.split('\n');
  for (const QString& l : list) lines.push_back(plat::fromQt(l));
  // A closing line break ends the last line and does not begin another: "a\nb\n" gives two lines.
  // An empty memo still gives one empty line.
  if (!lines.empty() && lines.back().empty() && text.endsWith('\n')) lines.pop_back();
  return lines;
}

}  // namespace

// Rows come in list order, from top to bottom, whatever the order in which they were selected.
std::vector<int> TReviewMailDialog::selectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < ListBox->count(); ++i)
    if (ListBox->item(i)->isSelected()) rows.push_back(i);
  return rows;
}

// Gives 0 for a row that does not exist, as records are numbered from 1. The number is the one
// valid when RefreshList filled the row.
long TReviewMailDialog::recordOf(int row) const {
  QListWidgetItem* item = ListBox->item(row);
  return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

void TReviewMailDialog::CheckIntegrity() {
  if (MailIndexConsistent(MailIndex, mailbox())) return;
  // Both counts are taken before any rebuild, so the second message reports the state that was
  // found to disagree.
  const long entries = indexCount();
  const int files = CountMessageFiles(mailbox());
  if (!rebuiltInOperation_) {
    errorBox("Database Index Error. The index will be rebuilt");
    RebuildIndex();
  } else if (!mismatchReported_) {
    // The rebuild did not make the counts agree (the folder changed meanwhile, or an entry could
    // not be written): say so once instead of rebuilding again and again.
    mismatchReported_ = true;
    errorBox("Database Index Error. The index still holds " + std::to_string(entries) + " entries for " +
             std::to_string(files) + " message files");
  }
}

void TReviewMailDialog::RefreshList() {
  Operation op(*this);
  if (!enterMailbox()) return;
  CheckIntegrity();
  BusyScope busy(*this);
  // Without this the header, print and save commands would go on using a message of the folder
  // listed before.
  msMessage.Clear();
  ListBox->clear();
  currentRecord_ = 0;
  const int folder = SelectedFolder();
  // Noted here and not read from the tree later, so that the commands judge the rows by the folder
  // they were taken from.
  listedFolder_ = folder;
  const bool incoming = folder <= FolderRead;
  LabelSender->setText(incoming ? "Sender" : "Recipient");
  OpenButton->setText(incoming ? "Reply" : "Change");
  const std::string ext = MailFolderExtension(folder);
  const long count = indexCount();
  for (long rec = 1; rec <= count; ++rec) {
    const IndexEntry e = indexRead(rec);
    // A marked entry (a send cut off before its pack) stands for no message.
    if (MailIndex.IsDeleted() || !InMailFolder(e.FileName, ext)) continue;
    auto* item = new QListWidgetItem(
        toQt(MessageItemText(incoming ? e.From : e.To, e.HasAttachments != 0, e.Subject, e.Date)), ListBox);
    // This number is the only link from a row to its index entry; recordOf reads it back.
    item->setData(Qt::UserRole, static_cast<qlonglong>(rec));
  }
  // Selecting the first row does not show its text, as the window is busy here; RefreshMemo does
  // that when the caller runs it afterwards.
  if (ListBox->count() > 0) ListBox->setCurrentRow(0);
  RefreshCounter();
}

// Besides returning the name it sets currentRecord_, so callers read that field right after the
// call, before another row is asked for. A row out of range gives an empty name and leaves the
// field as it was.
std::string TReviewMailDialog::GetFileName(int item) {
  if (ListBox->count() == 0 || item < 0 || item >= ListBox->count()) return "";
  currentRecord_ = recordOf(item);
  return indexRead(currentRecord_).FileName;
}

// Takes an unreadable message out of the way. True means that it is no longer in the folder under
// that name and the list can be filled again; false means that the file stayed where it was, and a
// retry would only meet it again.
bool TReviewMailDialog::setAside(const std::string& name, long record) {
  std::error_code ec;
  // The link itself is examined, not its target, so a link that points nowhere still counts as a
  // file and is renamed below.
  if (record > 0 && !fs::exists(fs::symlink_status(MessageFilePath(mailbox(), name), ec))) {
    // The file went behind the program's back (renamed into another folder by hand, or
    // removed): its entry goes, and the integrity check of the refresh that follows rebuilds
    // the index from the files.
    indexMarkDeleted(record);
    indexPack();
    return true;
  }
  const std::string newName = setAsideName(name);
  if (!newName.empty()) fs::rename(MessageFilePath(mailbox(), name), mailbox() / newName, ec);
  if (newName.empty() || ec) {
    errorBox("Error loading message " + name);
    return false;
  }
  // RebuildIndex passes record 0, having only a file name; there is then no entry to remove.
  if (record > 0) {
    indexMarkDeleted(record);
    indexPack();
  }
  errorBox("Error loading message " + name + ". The file has been renamed to " + newName);
  return true;
}

// For other windows that have changed the mail; it does nothing when no viewer exists.
void RefreshViewerAfterChange() {
  if (TReviewMailDialog* viewer = game::windows().ReviewMailDialog)
    plat::guarded([viewer] {
      viewer->RefreshList();
      viewer->RefreshMemo();
    });
}

void TReviewMailDialog::RefreshMemo() {
  Operation op(*this);
  if (ListBox->count() == 0) Memo->clear();
  const int row = ListBox->currentRow();
  if (ListBox->count() == 0 || row < 0) return;
  bool unreadable = false;
  std::string name;
  {
    BusyScope busy(*this);
    name = GetFileName(row);
    try {
      mail::LoadMessageFromFile(MessageFilePath(mailbox(), name).string(), msMessage);
    } catch (const std::exception&) {
      // A failed load may have filled part of the message, so it is emptied before headers,
      // printing or saving can use it.
      msMessage.Clear();
      msMessage.Body.clear();
      unreadable = true;
    }
    QStringList lines;
    for (const std::string& l : msMessage.Body) lines << toQt(l);
    Memo->setPlainText(lines.join('\n'));
  }
  // Handled after the block above, so that the window is enabled again before a box appears.
  if (unreadable) {
    // Set aside once, so that the next click does not meet it again.
    if (setAside(name, currentRecord_)) {
      RefreshList();
      // Shows the next message, and repeats if that one cannot be read either. It comes to an end
      // because each round takes one message out of the folder.
      if (ListBox->count() > 0) RefreshMemo();
    }
    return;
  }
  // Disabling the window took the focus from the list. It is given back so that the arrow keys and
  // Delete work on the messages.
  ListBox->setFocus();
}

void TReviewMailDialog::RebuildIndex() {
  Operation op(*this);
  // Set before any work: RefreshList below checks the index again and would otherwise start
  // another rebuild from inside this one.
  rebuiltInOperation_ = true;
  if (!enterMailbox()) return;
  {
    BusyScope busy(*this);
    Progress progress;
    progress.show();
    const RebuildResult result =
        RebuildMailIndex(MailIndex, MailIndexBuffer, mailbox(), [&](int done, int total, const std::string& name) {
          progress.caption("Indexing, message " + std::to_string(done) + " of " + std::to_string(total) + " (" +
                           name + ")");
          // 3 of 8 messages is 37.5 and shows as 38. With no messages the gauge goes straight to
          // 100, which avoids a division by zero.
          progress.gauge(total > 0 ? static_cast<int>(std::lround(done * 100.0 / total)) : 100);
        });
    msMessage.Clear();
    for (const std::string& name : result.unreadable) setAside(name, 0);
    RefreshList();
    RefreshCounter();
  }
}

void TReviewMailDialog::DeleteButtonClick() {
  Operation op(*this);
  if (selectedRows().empty()) return;
  // The row at the top of the visible part is remembered, so that the list can be shown at about
  // the same place after the delete.
  const QModelIndex topIndex = ListBox->indexAt(QPoint(1, 1));
  const int top = topIndex.isValid() ? topIndex.row() : 0;
  // File names are kept, not rows or record numbers, because a rebuild in CheckIntegrity may
  // change both.
  std::set<std::string> chosen;
  for (int row : selectedRows()) chosen.insert(indexRead(recordOf(row)).FileName);
  CheckIntegrity();
  if (rebuiltInOperation_) {
    // The rebuild filled the list again and selected its first line: the messages chosen are
    // selected again by their files, and only those of them still listed are deleted.
    ListBox->clearSelection();
    for (int i = 0; i < ListBox->count(); ++i)
      if (chosen.count(indexRead(recordOf(i)).FileName)) ListBox->item(i)->setSelected(true);
  }
  const std::vector<int> rows = selectedRows();
  if (rows.empty()) return;
  {
    BusyScope busy(*this);
    Progress progress;
    const int n = static_cast<int>(rows.size());
    progress.caption("Deleting " + std::to_string(n) + " messages");
    progress.gauge(0);
    progress.show();
    std::string failed;
    int done = 0;
    try {
      for (int row : rows) {
        ++done;
        progress.gauge(BatchGauge(n, done));
        const std::string name = GetFileName(row);
        std::error_code ec;
        const bool removed = fs::remove(MessageFilePath(mailbox(), name), ec);
        // Only the first failure is kept for the message at the end; the other messages are still
        // deleted. A file that could not be removed keeps its entry and stays in the list.
        if (ec && failed.empty()) failed = name;
        // A file already gone loses its entry as well.
        if (removed || !ec) indexMarkDeleted(currentRecord_);
      }
    } catch (...) {
      // The files removed so far are gone for good, so their marked entries are packed away before
      // the error goes on to the caller.
      progress.caption("Packing file...");
      indexPack();
      RefreshList();
      throw;
    }
    progress.caption("Packing file...");
    indexPack();
    progress.caption("Refreshing list...");
    RefreshList();
    if (!failed.empty()) errorBox("Cannot delete " + (mailbox() / failed).string());
  }
  if (ListBox->count() > 0) {
    // If the list became shorter the last row is taken: with row 7 at the top before and 5
    // messages left, this gives row 4.
    const int row = std::min(top, ListBox->count() - 1);
    ListBox->scrollToItem(ListBox->item(row), QAbstractItemView::PositionAtTop);
    ListBox->setCurrentRow(row);
  }
  RefreshMemo();
}

void TReviewMailDialog::OutlineDragDrop(QObject* source, int node) {
  Operation op(*this);
  if (!OutlineDragOver(source, node)) return;
  const std::vector<int> rows = selectedRows();
  if (rows.empty()) return;
  // OutlineDragOver has let through only Read and Queued, so the other branch is the copy to
  // Queued.
  if (node == FolderRead)
    moveToRead(rows);
  else
    copyToQueued(rows);
}

void TReviewMailDialog::moveToRead(const std::vector<int>& rows) {
  {
    BusyScope busy(*this);
    Progress progress;
    const int n = static_cast<int>(rows.size());
    progress.caption("Moving " + std::to_string(n) + " messages");
    progress.show();
    int done = 0;
    for (int row : rows) {
      ++done;
      progress.gauge(BatchGauge(n, done));
      const std::string name = GetFileName(row);
      const long rec = currentRecord_;
      const fs::path target = game::MakeUniqueFileName(mailbox(), "001");
      // A move is a rename: the message is in one folder or the other, never lost between.
      std::error_code ec;
      fs::rename(MessageFilePath(mailbox(), name), target, ec);
      // A message that cannot be renamed keeps its file and its entry and stays in New; the others
      // go on.
      if (ec) continue;
      IndexEntry e = indexRead(rec);
      // The entry is changed in place, so the record numbers held by the remaining rows stay right
      // during the loop.
      e.FileName = target.filename().string();
      try {
        indexWrite(rec, e);
      } catch (...) {
        // If the entry cannot be written, the file gets its old name back, so that file and entry
        // agree again before the error is passed on.
        fs::rename(target, MessageFilePath(mailbox(), name), ec);
        throw;
      }
    }
    RefreshList();
  }
  RefreshMemo();
}

void TReviewMailDialog::copyToQueued(const std::vector<int>& rows) {
  {
    BusyScope busy(*this);
    Progress progress;
    const int n = static_cast<int>(rows.size());
    progress.caption("Moving " + std::to_string(n) + " messages");
    progress.show();
    progress.caption("Copying " + std::to_string(n) + " messages");
    int done = 0;
    for (int row : rows) {
      ++done;
      progress.gauge(BatchGauge(n, done));
      const std::string name = GetFileName(row);
      const long rec = currentRecord_;
      const fs::path target = game::MakeUniqueFileName(mailbox(), "002");
      // Zero means that the copy succeeded. After a failure no entry is added, as it would point
      // to a file that is not there.
      if (copyFileChecked(MessageFilePath(mailbox(), name), target) != 0) continue;
      IndexEntry e = indexRead(rec);
      e.FileName = target.filename().string();
      // The queued copy takes over the other fields of the sent entry but gets the present time;
      // the sent message and its entry stay unchanged.
      e.Date = IndexDateNow();
      indexAppend(e);
    }
    RefreshList();
  }
  RefreshMemo();
}

void TReviewMailDialog::MovetoReadFolderMenuClick() {
  Operation op(*this);
  // The same move as the drag from New to Read, and refused for any other listed folder.
  if (listedFolder_ != FolderNew) return;
  const std::vector<int> rows = selectedRows();
  if (!rows.empty()) moveToRead(rows);
}

void TReviewMailDialog::LabelSubjectClick() {
  Operation op(*this);
  if (ListBox->count() == 0) return;
  indexSortBy(SortField::Subject);
  RefreshList();
  RefreshMemo();
}

void TReviewMailDialog::LabelSenderClick() {
  Operation op(*this);
  if (ListBox->count() == 0) return;
  // Sorts by the name that the list shows: the sender in New and Read, the recipient in Queued and
  // Sent.
  indexSortBy(listedFolder_ <= FolderRead ? SortField::From : SortField::To);
  RefreshList();
  RefreshMemo();
}

namespace {

// The editor filled for a reply (the sender answered, the body quoted) or for a change of a
// queued or sent message (its attachments and its index entry kept).
void fillEditor(TEditorDialog& editor, const mail::TmsMessage& message, bool reply, const std::string& name, long record) {
  editor.msMessage = message;
  if (reply) editor.msMessage.Body = QuotedLines(message.Body);
  // SetData fills the fields from msMessage, so it has to run before the lines below, which
  // replace some of them.
  editor.SetData();
  if (reply) {
    editor.EditingFile.clear();
    editor.EditingRecord = 0;
    // A reply starts without attachments and copies; both the kept attachments and the listed
    // names are emptied, so that none of the original goes out with the answer.
    editor.KeepAttachments(mail::TmsAttList{});
    editor.EditAttachments->clear();
    editor.EditCarbonCopy->clear();
    editor.EditRecipient->setText(toQt(message.Sender.Name));
    editor.EditAddress->setText(toQt(message.Sender.Address));
  } else {
    editor.EditingFile = name;
    editor.EditingRecord = record;
    editor.KeepAttachments(message.Attachments);
    // A message without recipients leaves the two fields as SetData filled them.
    if (message.Recipients.Count() > 0) {
      editor.EditRecipient->setText(toQt(message.Recipients.GetItem(0).Name));
      editor.EditAddress->setText(toQt(message.Recipients.GetItem(0).Address));
    }
  }
  editor.EditSubject->setText(toQt(message.Subject));
}

}  // namespace

void TReviewMailDialog::OpenButtonClick() {
  Operation op(*this);
  const int row = ListBox->currentRow();
  if (ListBox->count() == 0 || row < 0) return;
  TEditorDialog* editor = game::windows().EditorDialog;
  if (!editor) return;
  const bool reply = listedFolder_ <= FolderRead;
  // The name and the record number are passed on together, so that the editor can find both the
  // file and its index entry when a change is queued.
  const std::string name = GetFileName(row);
  const long rec = currentRecord_;
  // A message that cannot be read stops here with the error box; the editor is not shown.
  mail::LoadMessageFromFile(MessageFilePath(mailbox(), name).string(), msMessage);
  fillEditor(*editor, msMessage, reply, name, rec);
  editor->Memo1->setFocus();
  plat::dialogs().showModal(*editor);
  // The working directory may have changed while the editor was open, for instance through a file
  // dialog.
  plat::setCurrentDir(mailbox());
}

void TReviewMailDialog::NewButtonClick() {
  TEditorDialog* editor = game::windows().EditorDialog;
  if (!editor) return;
  // The one editor window is used again and again, so what the last message left in it must go
  // first.
  editor->ClearFields();
  editor->EditRecipient->setText("?");
  editor->EditAddress->clear();
  editor->EditSubject->clear();
  editor->EditingFile.clear();
  editor->EditingRecord = 0;
  plat::dialogs().showModal(*editor);
  plat::setCurrentDir(mailbox());
}

void TReviewMailDialog::ViewHeadersButtonClick() {
  THeadersDialog* headers = game::windows().HeadersDialog;
  if (!headers) return;
  QStringList lines;
  // These are the headers of the message that RefreshMemo loaded last; the file is not read again.
  for (const std::string& l : msMessage.Headers) lines << toQt(l);
  headers->Memo1->setPlainText(lines.join('\n'));
  plat::dialogs().showModal(*headers);
}

void TReviewMailDialog::PrintButtonClick() {
  plat::TPrinterText prn;
  prn.Rewrite();
  QFont font = Memo->font();
  font.setPointSize(9);
  prn.SetFont(font);
  prn.Writeln("From    : " + msMessage.Sender.Name + " <" + msMessage.Sender.Address + ">");
  prn.Writeln("Subject : " + msMessage.Subject);
  prn.Writeln("---");
  prn.Writeln("");
  // The text comes from the memo as it stands on the screen, while the lines above it come from
  // msMessage.
  for (const std::string& l : memoLines(Memo)) prn.Writeln(l);
  prn.CloseFile();
}

void TReviewMailDialog::SaveTextFileButtonClick() {
  if (ListBox->count() == 0 || ListBox->currentRow() < 0) return;
  plat::FileDialogRequest req;
  req.fileName = "*.txt";
  req.defaultExt = "txt";
  req.filter = "Text Files|*.txt";
  std::string chosen;
  if (!plat::dialogs().saveFile(req, chosen)) return;
  fs::path file(chosen);
  // A name typed without an extension gets one, so "game" becomes "game.txt". This is done before
  // the test for an existing file, so that the test looks at the name really written.
  if (file.extension().empty()) file += ".txt";
  std::string text;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    game::TOverwriteAppendDialog* ask = game::windows().OverwriteAppendDialog;
    const bool overwrite = ask && plat::dialogs().showModal(*ask) == plat::mrOk;
    // When the file is not to be overwritten its old content is read into text first, and the
    // message is added behind it. If it cannot be read the save stops here, since going on would
    // lose that content.
    if (!overwrite && !plat::readFile(file, text))
      throw plat::FileError("Cannot read " + plat::pathText(file.string()));
  }
  for (const std::string& l : msMessage.Headers) text += l + "\r\n";
  for (const std::string& l : memoLines(Memo)) text += l + "\r\n";
  text += "\r\n";
  // The file is replaced whole: a failed write leaves the old one as it was, and is reported.
  plat::replaceFile(file, text);
  plat::setCurrentDir(mailbox());
}

void TReviewMailDialog::ExctractButtonClick() {
  game::TForm2* main = game::windows().Form2;
  game::TSelectPGN* picker = game::windows().SelectPGN;
  TSelectExtractOption* option = game::windows().SelectExtractOption;
  if (!main || !picker || !option) return;
  Memo->selectAll();
  // The memo's own characters: its plain text would give a no-break space as a blank.
  const QString text = plat::plainText(*Memo->document());
  QGuiApplication::clipboard()->setText(text);
  picker->ClearButtonClick();
  // mrCancel does not stop the import here: it chooses moves only, after FindGame1Click in the
  // main window. Any other answer imports the text as a new game.
  if (plat::dialogs().showModal(*option) == plat::mrCancel) {
    main->FindGame1Click();
    picker->SetOptionsItemIndex(game::TSelectPGN::ImportMovesOnly);
  } else {
    picker->SetOptionsItemIndex(game::TSelectPGN::ImportAsNewGame);
  }
  // The picker gets the text itself, not what the clipboard may hold by then.
  main->ImportTextThroughPicker(plat::fromQt(text));
  // The viewer closes once the text has been handed over.
  closeWith(plat::mrOk);
}

void TReviewMailDialog::RefreshCounter() {
  const auto& mailbox = game::dirs().MailboxDir;
  // The numbers come from the files on disk, not from the index. Changing a caption does not
  // change the current node, so no folder is listed again.
  for (int folder = FolderNew; folder <= FolderSent; ++folder)
    Outline->topLevelItem(folder - 1)->setText(
        0, toQt(FolderCaption(folder, game::CountMailFiles(mailbox, MailFolderExtension(folder)))));
}

}  // namespace maildesk
