// The connection window: the one place where mail moves between the mail store and the
// servers. It sends the queue over one SMTP connection, lists the messages waiting on the POP3
// server, retrieves and deletes the chosen ones, and stores each retrieved message at once in
// New mail with its attachments saved as files. Every step goes to the log line by line; no
// connection failure opens a box.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "form.h"
#include "ilb.h"
#include "led.h"
#include "mailstore.h"
#include "msmsg.h"
#include "mspop3.h"
#include "mssmtp.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QFrame;

namespace maildesk {

// Files received with the mail. An attachment's name comes from outside: it is reduced to one
// leaf name (IncomingLeafName) and that name alone is used for every step, so nothing is ever
// written outside the folder meant for it, and nothing that was there is lost.
namespace incoming {

namespace fs = std::filesystem;

// The leaf of a received attachment's name: no folder part, no control characters, at most
// MaxLeafLength bytes (the extension kept). A name that gives nothing usable ("", ".", "..",
// blanks only) becomes "att." + index, as for an unnamed part.
inline constexpr std::size_t MaxLeafLength = 200;
std::string IncomingLeafName(const std::string& name, int index);

// A game file: the extension ".VLD" in any letter case.
bool IsGameFileName(const std::string& leaf);
// The names that the reader makes up for parts without one ("att.n", "_alt.n") and for an
// unreadable message ("original.eml"): these never replace a file, they get a free name.
bool IsMadeUpName(const std::string& leaf);

// Whether anything stands under the name (also a dangling link).
bool Exists(const fs::path& p);
// A name is taken when anything stands under it in the folder, in any letter case; the free
// names are found from one listing of the folder.
// The leaf itself when it is free, else the first free of NAME-1.EXT, NAME-2.EXT, ...
std::string FreeName(const fs::path& folder, const std::string& leaf);
// The backup name of a file: NAME.BAK, and when that is taken (or is the file itself, letter
// case aside) the first free of NAME-1.BAK, NAME-2.BAK, ...
std::string FreeBackupName(const fs::path& folder, const std::string& leaf);
// Keeps what stands under folder/leaf as a backup beside it (a copy written whole, or a planted
// link moved aside without being followed) and answers the backup's path; empty when nothing
// stood there.
fs::path KeepBackup(const fs::path& folder, const std::string& leaf);
// Writes the data as folder/leaf through a temporary file and a rename: an old file under the
// name is replaced whole (never emptied first), a link under the name is replaced, not followed.
void WriteWhole(const fs::path& folder, const std::string& leaf, const std::string& data);

// What storing one received message has written, so that a message that cannot be stored whole
// leaves nothing behind: each file it created is removed, and each file it replaced is put back
// from the backup made of it (the backup goes with that), the last step first.
class StoreJournal {
 public:
  // `file` did not exist before.
  void Created(const fs::path& file);
  // What stood under `file` is kept under `backup`.
  void Replaced(const fs::path& file, const fs::path& backup);
  // Undoes the steps noted; a step that cannot be undone is left as it is.
  void TakeBack() noexcept;

 private:
  struct Step {
    fs::path file, backup;  // no backup: a file created
  };
  std::vector<Step> steps_;
};

}  // namespace incoming

class TConnectionDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TConnectionDialog(QWidget* parent = nullptr);
  ~TConnectionDialog() override;

  // Set by the main window before it shows the window: on activation the queue is sent and
  // the server listed.
  bool AutoRun = false;

  void FormCreate();
  // Runs on activation: the automatic run when AutoRun is set.
  void FormActivate();
  void FormShow() override;

  // Button handlers.
  void SendButtonClick();
  void RetrievebuttonClick();
  void RetrieveAllButtonClick();
  void DeleteButtonClick();
  void DeleteAllButtonClick();
  void MarkAllButtonClick() { MArkALl(); }
  void UpdateButtonClick();
  void CloseButtonClick();

  // Operations.
  void UpdateServerName();
  void EnableControls();
  void DisableControls();
  void MArkALl();
  void SendMail();
  void RefreshList();
  void UpdateRemoteInfo();
  void Retrieve();
  void Delete();

  // Stores one retrieved message (the raw text as the server sent it) as New mail, its
  // attachments saved apart. A message that cannot be stored stays on the server.
  void RemotePOPUserMessageSave(int num, std::string& contents);
  // The same for a message already read.
  void StoreRetrieved(mail::TmsMessage& message);

  // The log.
  void Log(const std::string& line);
  void ClearLog();
  const std::vector<std::string>& LogLines() const { return logLines_; }

  // Whether the delete box is ticked now; the main window stores it at shut-down.
  bool DeleteAfterRetrieving() const;

  // The text of a server list item from the message's header lines and size:
  // From + "|  Subject: " + Subject + "\  Size: " + size + " bytes".
  static std::string ServerItemText(const std::vector<std::string>& headers, std::int32_t size);

  // Controls.
  QLabel* Label2 = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QLabel* Label1 = nullptr;
  controls::TILB* Listbox = nullptr;
  QFrame* Panel1 = nullptr;
  QProgressBar* Gauge = nullptr;
  controls::TLED* led = nullptr;
  QCheckBox* EditDelete = nullptr;
  QPushButton* SendButton = nullptr;
  QPushButton* Retrievebutton = nullptr;
  QPushButton* RetrieveAllButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* DeleteAllButton = nullptr;
  QPushButton* MarkAllButton = nullptr;
  QPushButton* UpdateButton = nullptr;
  QPushButton* CloseButton = nullptr;

  // Components.
  mail::TmsRemotePOP RemotePOP;
  mail::TmsSMTP msSMTP;
  mail::TmsMessage msMessage;

  // A transfer or a listing is running (the seven buttons are disabled meanwhile).
  bool Busy() const { return busy_ > 0; }

  void reject() override;

 private:
  std::uint16_t SentCount = 0;
  std::uint16_t QueueCount = 0;
  std::vector<std::string> logLines_;  // the log's lines as bytes, as written
  int busy_ = 0;
  mail::TagSocket* active_ = nullptr;  // the component of the operation running
  bool closeRequested_ = false;  // Close came while no connection was open yet (a host look-up)
  std::string lastError_;        // the text the last error event logged

  void bindEvents();
  // Runs a transfer of the selected server messages, then lists the server again.
  void transferThenList(void (TConnectionDialog::*transfer)(), const char* nothingSelected);
  // Retrieves and deletes what the marks say; on a failure the failure line + the server.
  void transferMarked(const std::string& failure);
  void logError(const std::string& text);
  // Closes what a failure left open; its own errors are not logged again.
  void quietDisconnect(mail::TmsMailBase& component);
  bool quiet_ = false;
  // Logs a failure that arrived as an exception, unless its error event logged it already.
  void logException(const std::exception& e);
  void endOfOperation();
  // StoreRetrieved's steps, each noted in the journal.
  void storeRetrieved(mail::TmsMessage& message, incoming::StoreJournal& journal);
  // Files the message just sent (msMessage, queued as `queued` with the entry `queuedEntry` at
  // record `rec`) in Sent Mail; false when its copy could not be stored and the queued file was
  // made the copy instead (the failure logged).
  bool fileSentCopy(int rec, const MailIndexEntry& queuedEntry, const fs::path& queued);
  bool sendFailed_ = false;  // an error was logged since the sending began
  // Marks the window busy for the length of an operation.
  struct BusyScope;
};

}  // namespace maildesk
