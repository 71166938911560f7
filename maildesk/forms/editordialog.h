// The message editor: every outgoing message is written here and put into the Queued Mail
// folder. Callers fill its fields and show it modally; Queue writes the message file and its
// index entry.
#pragma once

#include <string>
#include <vector>

#include "form.h"
#include "movemessage.h"
#include "msmsg.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace maildesk {

class TEditorDialog : public plat::Form {
  Q_OBJECT

 public:
  static constexpr const char* MailerVersion = "v2.50 16 bits build 04.17";

  explicit TEditorDialog(QWidget* parent = nullptr);
  ~TEditorDialog() override;

  void FormShow() override { FormActivate(); }

  void FormCreate();
  void FormActivate();
  void DisplayHint();
  void QueueButtonClick();
  void MergeButtonClick();
  void PrintButtonClick();
  void SaveToDiskButtonClick();
  void addressbuttonClick();
  void FindCarbonCopyButtonClick();
  void ClearCarbonCopyButtonClick();
  void FindAttachmentsbuttonClick();
  void ClearAttachmentsButtonClick();
  void AttachGameButtonClick();
  void ExitButtonClick();
  void DisableControls();
  void EnableControls();

  // Fills recipient, address, subject, body and copies from msMessage.
  void SetData();
  // For a change of a queued message: its attachments as loaded, listed by name and written
  // from memory by Queue (the files they came from need not exist any more).
  void KeepAttachments(const mail::TmsAttList& attachments);

  // Empties the body, the copies, the attachments (listed and kept) and the file being changed.
  void ClearFields();

  // The body as lines (Windows-1252), one per line of the memo; an empty memo has none.
  game::TextLines BodyLines() const;
  void SetBodyLines(const game::TextLines& lines);
  void AppendBodyLines(const game::TextLines& lines);
  // The lines of the copies and attachment lists.
  std::vector<std::string> CarbonCopies() const;
  std::vector<std::string> AttachmentLines() const;
  void AddCarbonCopy(const std::string& address);
  void AddAttachment(const std::string& path);

  // The message file being changed: empty for a new message, else its bare name in MailboxDir.
  std::string EditingFile;
  // For a change: the record number (from 1) of that file's entry in the mail index; 0 unknown.
  long EditingRecord = 0;

  // The message being queued; the mail viewer fills it before SetData.
  mail::TmsMessage msMessage;

  QLineEdit* EditRecipient = nullptr;
  QPushButton* addressbutton = nullptr;
  QLineEdit* EditAddress = nullptr;
  QLineEdit* EditSubject = nullptr;
  QCheckBox* EditSignature = nullptr;
  QCheckBox* EditSaveCopy = nullptr;
  QListWidget* EditCarbonCopy = nullptr;
  QPushButton* FindCarbonCopyButton = nullptr;
  QPushButton* ClearCarbonCopyButton = nullptr;
  QListWidget* EditAttachments = nullptr;
  QPushButton* FindAttachmentsbutton = nullptr;
  QPushButton* ClearAttachmentsButton = nullptr;
  QPushButton* AttachGameButton = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* MergeButton = nullptr;
  QPushButton* PrintButton = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* QueueButton = nullptr;
  QPushButton* ExitButton = nullptr;
  QLabel* HintPanel = nullptr;

 protected:
  // Escape asks as Close does: it never throws the message away unasked.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void buildControls();
  void queueMessage(const std::string& address, const std::string& recipient, const std::vector<std::string>& copies);
  void writeIndexEntry(const std::string& fileName);
  std::vector<mail::TmsAttItem> kept_;  // attachments held in memory, by their row's index
};

}  // namespace maildesk
