#include "reviewmaildialog.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "application.h"
#include "dialogs.h"
#include "files.h"
#include "qtext.h"
#include "settings.h"
#include "utilities.h"

namespace maildesk {

using plat::named;
using plat::toQt;

std::string FolderExtension(int folder) {
  switch (folder) {
    case FolderNew: return "000";
    case FolderRead: return "001";
    case FolderQueued: return "002";
    case FolderSent: return "003";
    default: return "";
  }
}

std::string FolderCaption(int folder, int count) {
  static const char* const names[] = {"New", "Read", "Queued", "Sent"};
  if (folder < FolderNew || folder > FolderSent) return "";
  return std::string(names[folder - 1]) + "  [" + std::to_string(count) + "]";
}

std::string ShortDate(double date) {
  using namespace std::chrono;
  // Day 1 is 1 January of the year 1; 1 January 1970 is day 719163.
  const long long day = static_cast<long long>(std::floor(date)) - 719163;
  const year_month_day ymd{sys_days{days{day}}};
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02u.%02u", static_cast<int>(ymd.year()) % 100,
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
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

int BatchGauge(int selected, int done) {
  if (done <= 0) return -1;
  const int v = 100 - selected / done;
  return v < 0 ? -1 : v;
}

std::vector<std::string> QuotedLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& l : lines) out.push_back(">" + l);
  return out;
}

// The folder tree.

int TMailOutline::nodeAt(const QPoint& pos) const {
  QTreeWidgetItem* item = itemAt(pos);
  return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TMailOutline::dragEnterEvent(QDragEnterEvent* e) {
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
  buildControls();
  FormCreate();
}

TReviewMailDialog::~TReviewMailDialog() = default;

void TReviewMailDialog::buildControls() {
  setFixedSize(640, 400);
  auto button = [this](QPushButton*& b, const char* name, const char* caption, const char* hint, int x, int y, int w,
                       void (TReviewMailDialog::*handler)()) {
    b = named(new QPushButton(QString::fromUtf8(caption), this), name, hint);
    b->setGeometry(x, y, w, 26);
    b->setAutoDefault(false);
    if (handler) connect(b, &QPushButton::clicked, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  };

  button(Button2, "Button2", "Mail Folders", nullptr, 6, 6, 134, nullptr);
  Outline = named(new TMailOutline(this), "Outline", "Mail folders");
  Outline->setGeometry(6, 34, 134, 168);
  Outline->setHeaderHidden(true);
  Outline->setRootIsDecorated(false);
  Outline->setAcceptDrops(true);
  Outline->viewport()->setAcceptDrops(true);
  Outline->setDropIndicatorShown(false);
  static const char* const nodes[] = {"New mail", "Read Mail", "Queued Mail", "Sent Mail"};
  for (int i = 0; i < 4; ++i) {
    auto* node = new QTreeWidgetItem(Outline, QStringList(QString::fromUtf8(nodes[i])));
    node->setData(0, Qt::UserRole, i + 1);
  }
  Outline->setCurrentItem(Outline->topLevelItem(0));
  Outline->onDragOver = [this](QObject* source, int node) { return OutlineDragOver(source, node); };
  connect(Outline, &QTreeWidget::itemClicked, this, [this] { plat::guarded([this] { OutlineClick(); }); });

  button(LabelSender, "LabelSender", "Sender", "Sort the messages by sender/recipient", 146, 6, 165,
         nullptr);
  button(LabelSubject, "LabelSubject", "Subject [date]", "Sort the messages by subject", 311, 6, 323,
         nullptr);

  ListBox = named(new QListWidget(this), "ListBox", "Message list, click to read");
  ListBox->setGeometry(146, 34, 488, 168);
  ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox->setDragEnabled(true);
  ListBox->setDragDropMode(QAbstractItemView::DragOnly);
  ListBox->setDefaultDropAction(Qt::CopyAction);
  ListBox->setFrameShape(QFrame::NoFrame);
  ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
  ListBox->installEventFilter(this);
  connect(ListBox, &QListWidget::itemClicked, this, [this] { plat::guarded([this] { ListBoxClick(); }); });

  Memo = named(new QPlainTextEdit(this), "Memo");
  Memo->setGeometry(146, 208, 488, 186);
  QFont courier("Courier New");
  courier.setStyleHint(QFont::Monospace);
  courier.setPointSize(9);
  Memo->setFont(courier);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);

  const int bw = 66, x1 = 6, x2 = 74;
  button(OpenButton, "OpenButton", "&Open", "Open the message editor", x1, 208, bw, nullptr);
  OpenButton->setDefault(true);
  button(NewButton, "NewButton", "&New", "Open de Editor Dialog with a blank message", x2, 208, bw,
         nullptr);
  button(DeleteButton, "DeleteButton", "&Delete", "Delete marked messages", x1, 238, bw,
         nullptr);
  button(MarkAllButton, "MarkAllButton", "&Mark all", "Mark all messages on folder", x2, 238, bw,
         &TReviewMailDialog::MarkAllButtonClick);
  button(ViewHeadersButton, "ViewHeadersButton", "&Headers", "View the message headers", x1, 268, bw,
         nullptr);
  button(PrintButton, "PrintButton", "&Print", "Print the current message", x2, 268, bw,
         nullptr);
  button(SaveTextFileButton, "SaveTextFileButton", "&Save to file", "Save the message to a text file", x1, 298, bw,
         nullptr);
  button(ExctractButton, "ExctractButton", "&Extract", "Extract games from the current message", x2, 298, bw,
         nullptr);
  button(RebuildListButton, "RebuildListButton", "&Reindex", "Click if the database doesn't run well", x1, 328, bw,
         nullptr);
  button(ExitButton, "ExitButton", "&Close", "Close the review mail dialog", x2, 328, bw,
         &TReviewMailDialog::ExitButtonClick);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  auto item = [this](QAction*& a, const char* name, const char* caption, void (TReviewMailDialog::*handler)()) {
    a = PopupMenu1->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  };
  item(MenuDelete, "MenuDelete", "Delete", nullptr);
  item(MenuViewHeaders, "MenuViewHeaders", "View Headers", nullptr);
  item(Print1, "Print1", "Print", nullptr);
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
      plat::guarded([this] { FormKeyDown(46); });
      return true;
    }
  }
  return plat::Form::eventFilter(watched, event);
}

void TReviewMailDialog::FormCreate() {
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

  if (firstActivation_) {
    RefreshList();
    RefreshMemo();
    firstActivation_ = false;
  }
}

void TReviewMailDialog::FormKeyDown(int key) {
  // Delete works on messages only while the message list has the focus; in the memo it is the
  // memo's own key.
  if (key == 46 && focusWidget() == ListBox) return;
}

void TReviewMailDialog::DisableControls() {
  if (busyDepth_++ > 0) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (QPushButton* b : operationButtons()) b->setEnabled(false);
  setEnabled(false);
}

void TReviewMailDialog::EnableControls() {
  if (busyDepth_ == 0) return;
  if (--busyDepth_ > 0) return;
  setEnabled(true);
  for (QPushButton* b : operationButtons()) b->setEnabled(true);
  QApplication::restoreOverrideCursor();
}

int TReviewMailDialog::SelectedFolder() const {
  QTreeWidgetItem* node = Outline->currentItem();
  return node ? node->data(0, Qt::UserRole).toInt() : FolderNew;
}

void TReviewMailDialog::SelectFolder(int folder) {
  if (folder < FolderNew || folder > FolderSent) return;
  Outline->setCurrentItem(Outline->topLevelItem(folder - 1));
  OutlineClick();
}

std::string TReviewMailDialog::OutlineExtension() const { return FolderExtension(SelectedFolder()); }

void TReviewMailDialog::OutlineClick() {
  RefreshList();
  RefreshMemo();
}

bool TReviewMailDialog::OutlineDragOver(QObject* source, int node) const {
  if (source != ListBox) return false;
  const int from = SelectedFolder();
  return (from == FolderNew && node == FolderRead) || (from == FolderSent && node == FolderQueued);
}

void TReviewMailDialog::ListBoxClick() {
  if (!Busy()) RefreshMemo();
}

void TReviewMailDialog::MarkAllButtonClick() { ListBox->selectAll(); }

void TReviewMailDialog::RefreshList() {
  const auto& mailbox = game::dirs().MailboxDir;
  if (!plat::setCurrentDir(mailbox)) {
    plat::dialogs().messageDlg("Error changing directory " + mailbox.string(), plat::MsgType::Error, plat::mbOK);
    return;
  }
  DisableControls();
  ListBox->clear();
  const bool incoming = SelectedFolder() <= FolderRead;
  LabelSender->setText(incoming ? "Sender" : "Recipient");
  OpenButton->setText(incoming ? "Reply" : "Change");
  if (ListBox->count() > 0) ListBox->setCurrentRow(0);
  RefreshCounter();
  EnableControls();
}

void TReviewMailDialog::RefreshMemo() {
  if (ListBox->count() == 0) Memo->clear();
}

void TReviewMailDialog::RefreshCounter() {
  const auto& mailbox = game::dirs().MailboxDir;
  for (int folder = FolderNew; folder <= FolderSent; ++folder)
    Outline->topLevelItem(folder - 1)->setText(
        0, toQt(FolderCaption(folder, game::CountMailFiles(mailbox, FolderExtension(folder)))));
}

}  // namespace maildesk
