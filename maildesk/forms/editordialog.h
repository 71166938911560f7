// The message editor: every outgoing message is written here and put into the Queued Mail
// folder. Callers fill its fields and show it modally; Queue writes the message file and its
// index entry.
#pragma once

#include <string>
#include <vector>

#include "form.h"
#include "movemessage.h"

class QCheckBox;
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

 private:
  void buildControls();
};

}  // namespace maildesk
