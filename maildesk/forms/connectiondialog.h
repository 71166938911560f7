// The connection window: the one place where mail moves between the mail store and the
// servers. It sends the queue over one SMTP connection, lists the messages waiting on the POP3
// server, retrieves and deletes the chosen ones, and stores each retrieved message at once in
// New mail with its attachments saved as files. Every step goes to the log line by line; no
// connection failure opens a box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "form.h"
#include "led.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QFrame;

namespace maildesk {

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
  QListWidget* Listbox = nullptr;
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

 private:
  std::uint16_t SentCount = 0;
  std::uint16_t QueueCount = 0;
  std::vector<std::string> logLines_;  // the log's lines as bytes, as written
};

}  // namespace maildesk
