// The mail viewer: the four folders of the mail store, the messages of the chosen folder as the
// mail index lists them, the body of the current message, and the commands on messages (reply,
// change, new, delete, move and copy by dragging onto a folder, sort, headers, print, save as
// text, extract games). It owns the index's check against the message files and its rebuild.
#pragma once

#include <QListWidget>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "form.h"
#include "ilb.h"
#include "msmsg.h"

class QPlainTextEdit;
class QPushButton;
class QMenu;
class QAction;

namespace maildesk {

// Folder numbers of the tree: New mail, Read Mail, Queued Mail, Sent Mail.
enum Folder { FolderNew = 1, FolderRead = 2, FolderQueued = 3, FolderSent = 4 };

// The caption of a folder node after a refresh: "New  [3]" (two blanks before the bracket).
std::string FolderCaption(int folder, int count);

// The date of an index entry as "yy.mm.dd"; the whole part of `date` counts days with
// 1 January of the year 1 as day 1. A damaged date (not a number, before day 1 or after the
// year 9999) shows as "01.01.01".
std::string ShortDate(double date);

// The text of a list item: the name ("??" when empty), " [attch]" when the message had
// attachments, "|", the subject and the date in brackets: 'Ann Lee [attch]|Game 3 [97.01.05]'.
std::string MessageItemText(std::string_view name, bool hasAttachments, std::string_view subject, double date);

// The gauge while `done` of `selected` messages are worked on: 100 - (selected div done), or
// -1 when that falls below 0 (the gauge then stays as it is).
int BatchGauge(int selected, int done);

// A reply's body: every line of the message with ">" in front.
std::vector<std::string> QuotedLines(const std::vector<std::string>& lines);

// The folder tree: drops of the message list go to the viewer's handlers.
class TMailOutline : public QTreeWidget {
  Q_OBJECT
 public:
  using QTreeWidget::QTreeWidget;
  // The folder node (1 to 4) at a point of the viewport, 0 for none.
  int nodeAt(const QPoint& pos) const;
  // True when the last mouse press made another node the current one.
  bool PressChangedNode() const { return pressChangedNode_; }
  std::function<bool(QObject* source, int node)> onDragOver;
  std::function<void(QObject* source, int node)> onDragDrop;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  bool pressChangedNode_ = false;
};

class TReviewMailDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TReviewMailDialog(QWidget* parent = nullptr);
  ~TReviewMailDialog() override;

  // Showing the window runs its activation.
  void FormShow() override { FormActivate(); }

  void FormCreate();
  void FormActivate();
  // Key codes as the desktop numbers them (46 is Delete).
  void FormKeyDown(int key);
  void OutlineClick();
  bool OutlineDragOver(QObject* source, int node) const;
  void OutlineDragDrop(QObject* source, int node);
  void ListBoxClick();
  void OpenButtonClick();
  void NewButtonClick();
  void DeleteButtonClick();
  void MarkAllButtonClick();
  void ViewHeadersButtonClick();
  void PrintButtonClick();
  void SaveTextFileButtonClick();
  void ExctractButtonClick();
  void LabelSubjectClick();
  void LabelSenderClick();
  void ExitButtonClick() { closeWith(plat::mrCancel); }

  void EnableControls();
  void DisableControls();
  // Rebuilds the index when its number of entries differs from the number of message files; at
  // most once per operation, after which a mismatch is only reported.
  void CheckIntegrity();
  // Fills the list with the chosen folder's messages and the folder captions with their counts.
  // The editor and the connection window call it after they wrote the index.
  void RefreshList();
  // Empties the index and makes one entry per message file, with the progress window. The main
  // window's Reindex runs it too.
  void RebuildIndex();
  // Loads the current message and shows its body.
  void RefreshMemo();
  void RefreshCounter();
  // The message file of a list item (bare name), "" for none; the item's index record becomes the
  // current one (CurrentRecord).
  std::string GetFileName(int item);
  long CurrentRecord() const { return currentRecord_; }
  std::string OutlineExtension() const;
  // Moves the selected messages of New mail to Read Mail, as the drag does.
  void MovetoReadFolderMenuClick();

  // The chosen folder (1 to 4) and choosing one as a click on its node does.
  int SelectedFolder() const;
  void SelectFolder(int folder);
  // True while an operation runs.
  bool Busy() const { return busyDepth_ > 0; }

  // Controls, by their names.
  QPushButton* Button2 = nullptr;
  TMailOutline* Outline = nullptr;
  QPushButton* LabelSender = nullptr;
  QPushButton* LabelSubject = nullptr;
  controls::TILB* ListBox = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QPushButton* OpenButton = nullptr;
  QPushButton* NewButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* MarkAllButton = nullptr;
  QPushButton* ViewHeadersButton = nullptr;
  QPushButton* PrintButton = nullptr;
  QPushButton* SaveTextFileButton = nullptr;
  QPushButton* ExctractButton = nullptr;
  QPushButton* RebuildListButton = nullptr;
  QPushButton* ExitButton = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* MenuDelete = nullptr;
  QAction* MenuViewHeaders = nullptr;
  QAction* Print1 = nullptr;
  mail::TmsMessage msMessage;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class Operation;
  friend class BusyScope;
  void buildControls();
  QList<QPushButton*> operationButtons() const;
  std::vector<int> selectedRows() const;
  long recordOf(int row) const;
  void moveToRead(const std::vector<int>& rows);
  void copyToQueued(const std::vector<int>& rows);
  // A message that cannot be read: renamed out of the folders, its entry removed, reported.
  bool setAside(const std::string& name, long record);

  int busyDepth_ = 0;
  int operationDepth_ = 0;
  bool rebuiltInOperation_ = false;
  bool mismatchReported_ = false;
  bool firstActivation_ = true;
  long currentRecord_ = 0;
  // The folder whose messages the list holds (that of its last refresh): the commands on
  // messages work on it, whatever node the tree shows.
  int listedFolder_ = FolderNew;
};

// After the mailbox was changed elsewhere (a message queued, mail sent or retrieved): the
// viewer lists its folder again from the first message, and its memo shows that one. A failure
// is shown, not raised: the change itself is done.
void RefreshViewerAfterChange();

}  // namespace maildesk
