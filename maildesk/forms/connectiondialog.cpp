#include "connectiondialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "application.h"
#include "copyfile.h"
#include "cp1252.h"
#include "errors.h"
#include "files.h"
#include "mstext.h"
#include "qtext.h"
#include "mailstore.h"
#include "settings.h"
#include "utilities.h"
#include "windows.h"
#include "dialogs.h"

namespace maildesk {

namespace incoming {

namespace {

// The name split before its last point; a name that starts with its only point has no extension.
void split(const std::string& leaf, std::string& stem, std::string& ext) {
  // The extension keeps its point, so stem + ext always gives the leaf back: "report.tar.gz"
  // becomes "report.tar" and ".gz", while ".profile" stays whole as the stem.
  const auto dot = leaf.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    stem = leaf;
    ext.clear();
  } else {
    stem = leaf.substr(0, dot);
    ext = leaf.substr(dot);
  }
}

// An empty string is refused, so a bare "att." does not pass as a made-up name.
bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Bounds the search for a free name. When it runs out, the callers throw EEXIST instead of looping
// on or overwriting a file.
constexpr int MaxTries = 100000;

}  // namespace

std::string IncomingLeafName(const std::string& name, int index) {
  std::string leaf = mail::LeafName(name);
  if (mail::IsUnusableFileName(leaf)) return "att." + std::to_string(index);
  // A name of the pattern of the program's own temporary files would be removed at the next
  // start as one left over.
  if (plat::isReplacementTempName(leaf)) leaf.insert(0, "_");
  if (leaf.size() > MaxLeafLength) {
    std::string stem, ext;
    split(leaf, stem, ext);
    if (ext.size() > 16) ext.clear();
    std::size_t keep = MaxLeafLength - ext.size();
    // A name in UTF-8 (the file system's encoding of names) loses whole letters, never a part
    // of one.
    if (plat::isUtf8(leaf))
      while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
    leaf = leaf.substr(0, keep) + ext;
  }
  return leaf;
}

// The last extension alone decides: "a.vld" is a match, "a.vld.txt" is not, and neither is ".vld",
// which split takes as a stem.
bool IsGameFileName(const std::string& leaf) {
  std::string stem, ext;
  split(leaf, stem, ext);
  return plat::sameText(ext, ".VLD");
}

// The digits must fill the rest of the name: "att.12" matches, "att.txt" does not. The comparison
// respects letter case, unlike the one for game files.
bool IsMadeUpName(const std::string& leaf) {
  const std::string_view l = leaf;
  if (l.starts_with("att.")) return allDigits(l.substr(4));
  if (l.starts_with("_alt.")) return allDigits(l.substr(5));
  return l == "original.eml";
}

// symlink_status looks at the link itself, not at its target. The error_code form does not throw
// for a failed look-up, which answers false.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

namespace {

// The names taken in a folder, for the choice of a free one among STEM-1EXT, STEM-2EXT, ...:
// one listing of the folder, letter case ignored, so that a name taken under another spelling
// is never given out again. A folder that cannot be listed gives nothing; every name chosen is
// still checked on its own.
class TakenNames {
 public:
  TakenNames(const fs::path& folder, std::string stem, std::string ext)
      : folder_(folder), stem_(std::move(stem)), ext_(std::move(ext)) {
    // The names as the system gives them, without a path made of each: a folder of backups
    // may hold thousands.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string plain = stem_ + ext_;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (plat::sameText(name, plain)) plain_ = true;
      if (const int k = numberOf(name); k > 0) {
        if (static_cast<std::size_t>(k) >= numbered_.size()) numbered_.resize(static_cast<std::size_t>(k) + 1, false);
        numbered_[static_cast<std::size_t>(k)] = true;
      }
    }
    ::closedir(dir);
  }

  // STEM + EXT is taken.
  bool plainTaken() const { return plain_ || Exists(folder_ / (stem_ + ext_)); }
  // STEM-kEXT for the lowest k from 1 for which that name is free.
  std::string firstFree() const {
    for (int k = 1; k < MaxTries; ++k) {
      if (static_cast<std::size_t>(k) < numbered_.size() && numbered_[static_cast<std::size_t>(k)]) continue;
      std::string candidate = numbered(k);
      if (!Exists(folder_ / candidate)) return candidate;
    }
    throw plat::FileError::fromErrno(EEXIST, (folder_ / (stem_ + ext_)).string());
  }

 private:
  std::string numbered(int k) const { return stem_ + "-" + std::to_string(k) + ext_; }

  // k when `name` is STEM-kEXT (k written without leading zeros, letter case ignored), else 0.
  int numberOf(std::string_view name) const {
    const std::size_t fixed = stem_.size() + 1 + ext_.size();
    if (name.size() <= fixed || name.size() > fixed + 6 || name[stem_.size()] != '-') return 0;
    if (!plat::sameText(name.substr(0, stem_.size()), stem_) ||
        !plat::sameText(name.substr(name.size() - ext_.size()), ext_))
      return 0;
    const std::string_view digits = name.substr(stem_.size() + 1, name.size() - fixed);
    if (!allDigits(digits) || digits[0] == '0') return 0;
    const int k = std::stoi(std::string(digits));
    return k < MaxTries ? k : 0;
  }

  fs::path folder_;
  std::string stem_, ext_;
  bool plain_ = false;
  std::vector<bool> numbered_;
};

}  // namespace

std::string FreeName(const fs::path& folder, const std::string& leaf) {
  std::string stem, ext;
  split(leaf, stem, ext);
  const TakenNames taken(folder, stem, ext);
  if (!taken.plainTaken()) return leaf;
  return taken.firstFree();
}

std::string FreeBackupName(const fs::path& folder, const std::string& leaf) {
  std::string stem, ext;
  split(leaf, stem, ext);
  const TakenNames taken(folder, stem, ".BAK");
  // The backup never goes onto the file itself, whatever its letter case.
  if (!plat::sameText(stem + ".BAK", leaf) && !taken.plainTaken()) return stem + ".BAK";
  return taken.firstFree();
}

// After a copy the original still stands under its name until WriteWhole replaces it; after a move
// the name is vacant. The caller can write to folder/leaf in both cases.
fs::path KeepBackup(const fs::path& folder, const std::string& leaf) {
  const fs::path original = folder / leaf;
  if (!Exists(original)) return {};
  const fs::path backup = folder / FreeBackupName(folder, leaf);
  // A regular file is copied whole; whatever else stands there (a link, a folder, a pipe) is
  // moved aside as it is, so that nothing outside the folder is read or written.
  const int fd = ::open(original.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // O_NOFOLLOW makes the open fail on a link and O_NONBLOCK keeps it from waiting on a pipe. The
  // type is then asked of the open descriptor, so the file checked is the file read.
  struct stat st {};
  // A regular file that cannot be opened for reading also takes this branch: it is moved aside,
  // since a rename does not need its contents.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (::rename(original.c_str(), backup.c_str()) != 0) throw plat::FileError::fromErrno(errno, original.string());
    return backup;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the read's own error is saved before it.
      const int err = errno;
      ::close(fd);
      throw plat::FileError::fromErrno(err, original.string());
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The mask strips the file type and leaves the permission bits, so a mode of 0100644 is passed
  // on as 0644.
  plat::replaceFile(backup, data, st.st_mode & 07777);
  return backup;
}

void WriteWhole(const fs::path& folder, const std::string& leaf, const std::string& data) {
  const fs::path target = folder / leaf;
  plat::replaceFile(target, data, 0644);
}

void StoreJournal::Created(const fs::path& file) { steps_.push_back({file, {}}); }

void StoreJournal::Replaced(const fs::path& file, const fs::path& backup) { steps_.push_back({file, backup}); }

void StoreJournal::TakeBack() noexcept {
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    std::error_code ec;
    if (step->backup.empty()) {
      fs::remove(step->file, ec);
      continue;
    }
    // The backup goes back under its name by a rename, which needs no room on the disk; a
    // folder moved aside first needs its place cleared of the file written there.
    if (::rename(step->backup.c_str(), step->file.c_str()) != 0 && fs::is_directory(fs::symlink_status(step->backup, ec))) {
      fs::remove(step->file, ec);
      ::rename(step->backup.c_str(), step->file.c_str());
    }
  }
  steps_.clear();
}

}  // namespace incoming

using plat::named;

TConnectionDialog::TConnectionDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("Sending and retrieving mail");
  setFixedSize(640, 470);

  Label2 = named(new QLabel("Session Info", this), "Label2");
  Label2->setGeometry(8, 6, 200, 16);
  Memo = named(new QPlainTextEdit(this), "Memo");
  Memo->setGeometry(8, 24, 440, 172);
  Memo->setReadOnly(true);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);

  Panel1 = named(new QFrame(this), "Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setGeometry(8, 202, 412, 20);
  Gauge = named(new QProgressBar(Panel1), "Gauge");
  Gauge->setGeometry(2, 2, 408, 16);
  Gauge->setRange(0, 100);
  Gauge->setValue(0);
  Gauge->setTextVisible(false);
  led = named(new controls::TLED(this), "led");
  led->move(428, 203);
  led->SetColor(controls::TLEDColorType::Green);
  led->SetState(controls::TLEDState::LEDOn);
  led->SetBlinking(false);
  led->SetBlinkInterval(250);

  EditDelete = named(new QCheckBox("Delete messages on server after retrieving", this), "EditDelete");
  EditDelete->setGeometry(8, 228, 440, 20);

  Label1 = named(new QLabel("Messages on server", this), "Label1");
  Label1->setGeometry(8, 254, 200, 16);
  // One item per server message: the sender on a line of its own, the subject and the size below.
  Listbox = named(new controls::TILB(this), "Listbox");
  Listbox->setGeometry(8, 272, 624, 190);
  Listbox->SetIndent(controls::TEnumType::iline);
  Listbox->SetPosIndent(168);
  Listbox->DrawLines = true;
  Listbox->DrawLineColor = QColor(192, 192, 192);
  QFont bodyFont("MS Sans Serif");
  bodyFont.setPixelSize(11);
  Listbox->setFont(bodyFont);
  QFont headerFont = bodyFont;
  headerFont.setBold(true);
  headerFont.setItalic(true);
  Listbox->SetFontHeader(headerFont, QColor(0, 0, 128));
  Listbox->SetItemHeight(16);
  Listbox->setSelectionMode(QAbstractItemView::MultiSelection);

  auto button = [this](QPushButton*& b, const char* name, const char* caption, const char* hint, int row,
                       void (TConnectionDialog::*handler)()) {
    b = named(new QPushButton(QString::fromUtf8(caption), this), name, hint);
    b->setGeometry(460, 24 + 30 * row, 172, 26);
    connect(b, &QPushButton::clicked, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  };
  button(SendButton, "SendButton", "&Send", nullptr, 0, &TConnectionDialog::SendButtonClick);
  button(Retrievebutton, "Retrievebutton", "&Retrieve", "Retrieve marked messages", 1,
         &TConnectionDialog::RetrievebuttonClick);
  button(RetrieveAllButton, "RetrieveAllButton", "Retrieve &All", nullptr, 2, &TConnectionDialog::RetrieveAllButtonClick);
  button(DeleteButton, "DeleteButton", "&Delete", "Delete marked messages without retrieving", 3,
         &TConnectionDialog::DeleteButtonClick);
  button(DeleteAllButton, "DeleteAllButton", "Delete All", "Delete marked messages without retrieving", 4,
         &TConnectionDialog::DeleteAllButtonClick);
  button(MarkAllButton, "MarkAllButton", "&Mark All", "Mark all of messages", 5, &TConnectionDialog::MarkAllButtonClick);
  button(UpdateButton, "UpdateButton", "&Update info", "Update the mail list, retrieving information in server", 6,
         &TConnectionDialog::UpdateButtonClick);
  button(CloseButton, "CloseButton", "&Close", nullptr, 7, &TConnectionDialog::CloseButtonClick);
  CloseButton->setDefault(true);

  bindEvents();
  FormCreate();
}

TConnectionDialog::~TConnectionDialog() = default;

// The setting gives the box its first state; afterwards Retrieve goes by the box itself.
void TConnectionDialog::FormCreate() {
  UpdateServerName();
  ClearLog();
  EditDelete->setChecked(game::settings().DeleteAfterRetrieving);
}

void TConnectionDialog::FormShow() {
  // Shown for real, the window first appears and runs its loop; activation follows from there.
  if (isVisible())
    QTimer::singleShot(0, this, [this] { plat::guarded([this] { FormActivate(); }); });
  else
    FormActivate();
}

// AutoRun is cleared before the work starts, so another activation, even one during the run, does
// not send and list again.
void TConnectionDialog::FormActivate() {
  if (!AutoRun) return;
  AutoRun = false;
  Listbox->clear();
  ClearLog();
  closeRequested_ = false;
  // Each step runs even when the one before failed or was cancelled; only Close during a
  // look-up ends the run.
  SendMail();
  // UpdateRemoteInfo must come before RefreshList, which contacts no server and shows what
  // RemoteInfo holds at that moment.
  if (!closeRequested_) UpdateRemoteInfo();
  if (!closeRequested_) RefreshList();
  endOfOperation();
}

// The components keep these values until the next call. FormCreate, SendMail and Retrieve call it,
// so changed settings reach the components at those points.
void TConnectionDialog::UpdateServerName() {
  const game::Settings& s = game::settings();
  RemotePOP.Server = s.POP3Server;
  RemotePOP.UserName = s.POP3User;
  RemotePOP.Password = s.POP3Password;
  RemotePOP.SetMessageDirectory(game::dirs().MailboxDir.string());
  msSMTP.Server = s.SMTPServer;
}

// Works on the same seven buttons as DisableControls. CloseButton is in neither list, because it
// has to stay usable to cancel a running operation.
void TConnectionDialog::EnableControls() {
  for (QPushButton* b : {UpdateButton, DeleteButton, MarkAllButton, Retrievebutton, RetrieveAllButton, DeleteAllButton,
                         SendButton})
    b->setEnabled(true);
  unsetCursor();
  led->SetColor(controls::TLEDColorType::Green);
  led->SetBlinking(false);
}

// An operation calls this itself and the open event calls it again. It sets states and counts
// nothing, so a single EnableControls undoes both calls.
void TConnectionDialog::DisableControls() {
  for (QPushButton* b : {UpdateButton, DeleteButton, MarkAllButton, Retrievebutton, RetrieveAllButton, DeleteAllButton,
                         SendButton})
    b->setEnabled(false);
  setCursor(Qt::WaitCursor);
  led->SetColor(controls::TLEDColorType::Red);
  led->SetBlinking(true);
}

void TConnectionDialog::MArkALl() {
  for (int i = 0; i < Listbox->count(); ++i) Listbox->item(i)->setSelected(true);
}

namespace {
// Answers rows in ascending order. They serve as indexes into RemoteInfo too, because RefreshList
// adds one item per entry in the same order.
std::vector<int> selectedItems(const QListWidget* list) {
  std::vector<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) rows.push_back(i);
  return rows;
}
}  // namespace

void TConnectionDialog::SendButtonClick() {
  if (Busy()) return;  // one operation at a time
  closeRequested_ = false;
  SendMail();
  endOfOperation();
}

void TConnectionDialog::RetrievebuttonClick() {
  transferThenList(&TConnectionDialog::Retrieve, "You must select messages to retrieve");
}

void TConnectionDialog::RetrieveAllButtonClick() {
  // Checked here as well as in transferThenList, so that a call during an operation does not
  // change the marks.
  if (Busy()) return;
  MArkALl();
  // After marking everything, an empty selection can only mean an empty list, hence a different
  // text from the one for marked messages.
  transferThenList(&TConnectionDialog::Retrieve, "Message list is empty, try update it");
}

void TConnectionDialog::DeleteButtonClick() {
  transferThenList(&TConnectionDialog::Delete, "You must select messages to delete");
}

void TConnectionDialog::DeleteAllButtonClick() {
  if (Busy()) return;
  MArkALl();
  transferThenList(&TConnectionDialog::Delete, "Message list is empty, try update it");
}

// Shared by the four retrieve and delete buttons. With nothing selected it logs the given text and
// leaves the server alone. The listing follows a failed transfer too, unless Close was asked for
// meanwhile.
void TConnectionDialog::transferThenList(void (TConnectionDialog::*transfer)(), const char* nothingSelected) {
  if (Busy()) return;
  closeRequested_ = false;
  if (selectedItems(Listbox).empty()) {
    Log(nothingSelected);
    return;
  }
  (this->*transfer)();
  // The marks are not cleared: listing again rebuilds the server list without them.
  if (!closeRequested_) UpdateRemoteInfo();
  if (!closeRequested_) RefreshList();
  // By now the scopes opened inside the steps have ended, so Busy() is false again and a requested
  // close can take effect.
  endOfOperation();
}

void TConnectionDialog::UpdateButtonClick() {
  if (Busy()) return;
  closeRequested_ = false;
  UpdateRemoteInfo();
  if (!closeRequested_) RefreshList();
  endOfOperation();
}

// Three cases, in this order: an open connection is cancelled and the window stays; an operation
// without one is cancelled and the window closes later; an idle window closes at once.
void TConnectionDialog::CloseButtonClick() {
  bool cancelled = false;
  if (msSMTP.Connected()) {
    msSMTP.Cancel();
    cancelled = true;
  }
  if (RemotePOP.Connected()) {
    RemotePOP.Cancel();
    cancelled = true;
  }
  if (cancelled) return;
  if (Busy()) {
    // No connection is open yet (the server's name is being looked up): the wait is ended, and
    // the window closes once the operation has wound down, not from inside the wait.
    closeRequested_ = true;
    // active_ is the component that the innermost BusyScope registered, so the cancel reaches the
    // one now waiting.
    if (active_) active_->Cancel();
    return;
  }
  closeWith(plat::mrOk);
}

// An idle window ends with mrCancel here, whereas the Close button ends it with mrOk.
void TConnectionDialog::reject() {
  // Escape and the frame's close box act as Close: while a transfer runs they only cancel.
  if (Busy() || msSMTP.Connected() || RemotePOP.Connected())
    CloseButtonClick();
  else
    closeWith(plat::mrCancel);
}

// Has an effect only after the operation's BusyScope is gone. The request is cleared before
// closing, so it does not carry over to the next showing.
void TConnectionDialog::endOfOperation() {
  if (closeRequested_ && !Busy()) {
    closeRequested_ = false;
    closeWith(plat::mrOk);
  }
}

// A separate cursor adds the text, which leaves the user's own cursor in Memo alone. A block is
// inserted only between lines, so three calls give three blocks and no empty one at the end.
void TConnectionDialog::Log(const std::string& line) {
  QTextCursor c(Memo->document());
  c.movePosition(QTextCursor::End);
  if (!logLines_.empty()) c.insertBlock();
  c.insertText(plat::toQt(line));
  logLines_.push_back(line);
  Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
}

// Both must be emptied together: Log takes an empty logLines_ to mean that Memo has no line yet.
void TConnectionDialog::ClearLog() {
  Memo->clear();
  logLines_.clear();
}

bool TConnectionDialog::DeleteAfterRetrieving() const { return EditDelete->isChecked(); }

std::string TConnectionDialog::ServerItemText(const std::vector<std::string>& headers, std::int32_t size) {
  std::string from, subject;
  for (const std::string& line : headers) {
    const auto colon = line.find(':');
    if (line.find("From:") != std::string::npos) from = line.substr(colon + 1);
    if (line.find("Subject:") != std::string::npos) subject = line.substr(colon + 1);
  }
  return from + "|  Subject: " + subject + "\\  Size: " + std::to_string(size) + " bytes";
}

}  // namespace maildesk

namespace maildesk {

// Being a local object, it ends on early returns and exceptions as well. Scopes may nest: busy_
// counts them, and the buttons wait for the last one to end.
struct TConnectionDialog::BusyScope {
  TConnectionDialog& w;
  // The component active before this scope; putting it back lets Close reach the outer operation
  // again.
  mail::TagSocket* before;
  BusyScope(TConnectionDialog& d, mail::TagSocket& component) : w(d), before(d.active_) {
    ++w.busy_;
    w.active_ = &component;
  }
  ~BusyScope() {
    --w.busy_;
    w.active_ = before;
    // Whatever way the operation ended, the window is idle again once no connection is open
    // (also when nothing was connected, so no closed event came).
    if (w.busy_ == 0 && !w.msSMTP.Connected() && !w.RemotePOP.Connected()) w.EnableControls();
  }
};

void TConnectionDialog::bindEvents() {
  msSMTP.MailMessage = &msMessage;
  msSMTP.DefaultPort = 25;
  RemotePOP.DefaultPort = 110;
  msMessage.SetContentType("text/plain");
  msMessage.ReturnReceipt = false;

  msSMTP.OnOpen = [this](void*) {
    Log("");
    Log("** SENDING");
    Log("");
    Log("Connecting with SMTP server " + msSMTP.Server + "...");
    DisableControls();
  };
  msSMTP.OnPrepare = [this](void*) { Log("Preparing message..."); };
  msSMTP.OnSending = [this](void*) {
    Log("Sending message " + std::to_string(SentCount) + " of " + std::to_string(QueueCount) + "...");
  };
  // Not after an error of this sending, whether the server or the disk failed.
  msSMTP.OnMailSent = [this](void*) {
    if (!sendFailed_) Log("Success");
  };
  msSMTP.OnClosing = [this](void*) { Log("Closing connection..."); };
  msSMTP.OnClosed = [this](void*) {
    Log("Connection closed");
    // Inside an operation its end enables the buttons (BusyScope): a click now would start a
    // second operation inside the first one's wait.
    if (!Busy()) EnableControls();
  };
  msSMTP.OnCancel = [this](void*) { Log("Cancelling connection with " + game::settings().SMTPServer + " ..."); };
  msSMTP.OnError = [this](void*, const std::string& text) { logError(text); };
  msSMTP.OnProgress = [this](void*, int perc) { Gauge->setValue(perc); };

  RemotePOP.OnOpen = [this](void*) {
    Log("");
    Log("** RETRIEVING");
    Log("");
    Log("Opening connection with POP3 server " + game::settings().POP3Server);
    DisableControls();
  };
  RemotePOP.OnUpdatingInfo = [this](void*) { Log("Retrieving information from server " + RemotePOP.Server + "...."); };
  RemotePOP.OnRetrieving = [this](void*, int n) { Log("Retrieving message " + std::to_string(n + 1)); };
  RemotePOP.OnRetrieved = [this](void*, int n) { Log("Retrieved message " + std::to_string(n + 1)); };
  RemotePOP.OnDeleting = [this](void*, int n) { Log("Deleting message " + std::to_string(n + 1)); };
  RemotePOP.OnClosing = [this](void*) { Log("Closing connection with " + game::settings().POP3Server + " ..."); };
  RemotePOP.OnClosed = [this](void*) {
    Log("Connection closed");
    // Inside an operation its end enables the buttons (BusyScope): a click now would start a
    // second operation inside the first one's wait.
    if (!Busy()) EnableControls();
  };
  RemotePOP.OnCancel = [this](void*) { Log("Cancelling connection with " + game::settings().POP3Server + " ..."); };
  RemotePOP.OnError = [this](void*, const std::string& text) { logError(text); };
  RemotePOP.OnProgress = [this](void*, int perc) { Gauge->setValue(perc); };
  RemotePOP.OnUserMessageSave = [this](void*, int num, std::string& contents) { RemotePOPUserMessageSave(num, contents); };
}

void TConnectionDialog::logError(const std::string& text) {
  sendFailed_ = true;
  if (quiet_) return;
  Log("Error : " + text);
  lastError_ = text;
}

// Used after a failure that is already in the log. quiet_ mutes the error events of this
// disconnect, and it is reset whether or not Disconnect throws.
void TConnectionDialog::quietDisconnect(mail::TmsMailBase& component) {
  quiet_ = true;
  try {
    component.Disconnect();
  } catch (const std::exception&) {
  }
  quiet_ = false;
}

void TConnectionDialog::logException(const std::exception& e) {
  sendFailed_ = true;
  const std::string text = e.what();
  if (text != lastError_) Log("Error : " + text);
  lastError_.clear();
}



namespace {

// The kind of failure is told by the start of its text, so rewording that message would stop
// RemotePOPUserMessageSave from ending a retrieval early.
bool isDiskFull(const std::exception& e) { return std::string_view(e.what()).starts_with("Disk full"); }

}  // namespace

void TConnectionDialog::SendMail() {
  BusyScope busy(*this, msSMTP);
  UpdateServerName();
  const fs::path box = game::dirs().MailboxDir;
  plat::setCurrentDir(box);
  TRecordFile& index = MailIndex;
  MailIndexEntry& entry = MailIndexBuffer;
  QueueCount = 0;
  for (int rec = 1; rec <= index.Count(); ++rec) {
    index.GoTo(rec);
    if (!index.IsDeleted() && InMailFolder(entry.FileName.str(), "002")) ++QueueCount;
  }
  if (QueueCount == 0) {
    Log("");
    Log("** SENDING");
    Log("");
    Log("There is no mail in delivery queue");
    return;
  }
  lastError_.clear();
  sendFailed_ = false;
  DisableControls();
  bool marked = false;
  bool failed = false;
  try {
    msSMTP.Connect();
    SentCount = 0;
    const int count = index.Count();
    for (int rec = 1; rec <= count && !closeRequested_; ++rec) {
      index.GoTo(rec);
      // A marked entry is one sent already, whose removal a failed pack left behind.
      if (index.IsDeleted() || !InMailFolder(entry.FileName.str(), "002")) continue;
      ++SentCount;
      const MailIndexEntry queuedEntry = entry;
      const fs::path queued = MessageFilePath(box, queuedEntry.FileName.str());
      try {
        // A queued file that cannot be read (removed, a folder) stays in the queue, and the
        // next one goes.
        mail::LoadMessageFromFile(queued.string(), msMessage);
      } catch (const std::exception& e) {
        logException(e);
        continue;
      }
      try {
        msSMTP.Send();
      } catch (const mail::EMessageError& e) {
        // The message fails its own check: it stays queued and the next one goes.
        logException(e);
        continue;
      }
      if (queuedEntry.SaveCopy != 0) {
        if (!fileSentCopy(rec, queuedEntry, queued)) {
          // The message went, but filing it failed: the rest of the queue waits.
          failed = true;
          break;
        }
      } else {
        fs::remove(queued);
        index.GoTo(rec);
        index.ToggleDeleted();
        marked = true;
      }
    }
  } catch (const std::exception& e) {
    logException(e);
    failed = true;
  }
  if (failed) {
    quietDisconnect(msSMTP);
  } else {
    try {
      msSMTP.Disconnect();
    } catch (const std::exception& e) {
      logException(e);
      failed = true;
    }
  }
  Gauge->setValue(0);
  if (marked) plat::guarded([&] { index.Pack(); });
  RefreshViewerAfterChange();
  unsetCursor();
  if (failed) EnableControls();
}

bool TConnectionDialog::fileSentCopy(int rec, const MailIndexEntry& queuedEntry, const fs::path& queued) {
  TRecordFile& index = MailIndex;
  MailIndexEntry& entry = MailIndexBuffer;
  const fs::path box = queued.parent_path();
  const fs::path sent = box / NewMessageFileName(box, "003");
  bool copyWritten = false;
  bool entryWritten = false;
  std::string failure;
  // The queued message's entry, rewritten in place to name the Sent Mail file.
  auto rewriteEntry = [&] {
    index.GoTo(rec);
    entry = queuedEntry;
    entry.FileName = sent.filename().string();
    return index.Write();
  };
  try {
    // The copy kept in Sent Mail has its attachments replaced by their names; it is written
    // whole under its new name before the queued file goes.
    if (msMessage.Attachments.Count() > 0) {
      msMessage.Body.push_back("");
      msMessage.Body.push_back("--");
      msMessage.Body.push_back("This message had the following attachments:");
      msMessage.Body.push_back("");
      for (int a = 0; a < msMessage.Attachments.Count(); ++a)
        msMessage.Body.push_back("   " + msMessage.Attachments.GetItem(a).FileName);
      msMessage.Attachments.Clear();
    }
    mail::SaveMessageToFile(sent.string(), msMessage);
    copyWritten = true;
    entryWritten = rewriteEntry();
    if (!entryWritten || !index.Sync()) throw plat::FileError("There is a problem in the database index");
    fs::remove(queued);
    return true;
  } catch (const std::exception& e) {
    failure = e.what();
    logException(e);
  }
  // The server has the message: it must never be sent again. The queued file becomes the copy
  // as it is, by a rename (over the copy, when that was written) and a rewrite of its own entry,
  // neither of which needs room on the disk.
  try {
    if (const int err = fileio::renameFile(queued, sent)) {
      std::error_code ec;
      if (copyWritten && !entryWritten) fs::remove(sent, ec);
      throw plat::FileError::fromErrno(err, queued.string());
    }
    if (!rewriteEntry() || !index.Sync()) throw plat::FileError("There is a problem in the database index");
    Log("Its copy for Sent Mail could not be stored: the message sent is kept in Sent Mail as it was queued");
  } catch (const std::exception& e) {
    if (e.what() != failure) logException(e);
  }
  return false;
}

// The list box and RemoteInfo are emptied together before the server is asked, so no row can point
// at an entry of the former listing.
void TConnectionDialog::UpdateRemoteInfo() {
  BusyScope busy(*this, RemotePOP);
  lastError_.clear();
  DisableControls();
  Listbox->clear();
  RemotePOP.RemoteInfo.Clear();
  try {
    RemotePOP.UpdateInfo();
    if (RemotePOP.RemoteInfo.Count() == 0) Log("There is no mail in server");
  } catch (const std::exception& e) {
    logException(e);
    quietDisconnect(RemotePOP);
    Log("Clearing remote information");
    EnableControls();
  }
}

void TConnectionDialog::RefreshList() {
  Listbox->clear();
  const int n = RemotePOP.RemoteInfo.Count();
  for (int i = 0; i < n; ++i) {
    mail::TmsRemoteInfoItem& item = RemotePOP.RemoteInfo.GetItem(i);
    Listbox->addItem(plat::toQt(ServerItemText(item.Headers, item.Size)));
  }
  Log("Listed " + std::to_string(n) + " messages");
}

// Sets marks on the entries and leaves the transfer to transferMarked. The settings are read again
// first.
void TConnectionDialog::Retrieve() {
  UpdateServerName();
  const std::vector<int> rows = selectedItems(Listbox);
  if (rows.empty()) return;
  BusyScope busy(*this, RemotePOP);
  for (int i : rows) {
    // A row without an entry behind it is skipped, so GetItem is not called past the end.
    if (i >= RemotePOP.RemoteInfo.Count()) continue;
    mail::TmsRemoteInfoItem& item = RemotePOP.RemoteInfo.GetItem(i);
    item.SetRetrieve(true);
    // The delete mark is provisional: RemotePOPUserMessageSave takes it back when the message
    // cannot be stored.
    if (EditDelete->isChecked()) item.SetDelete(true);
  }
  transferMarked("Error during transfer, aborting... ");
}

// Sets the delete mark alone and adds no retrieve mark. The tick box plays no part here.
void TConnectionDialog::Delete() {
  const std::vector<int> rows = selectedItems(Listbox);
  if (rows.empty()) return;
  BusyScope busy(*this, RemotePOP);
  for (int i : rows)
    if (i < RemotePOP.RemoteInfo.Count()) RemotePOP.RemoteInfo.GetItem(i).SetDelete(true);
  transferMarked("Cannot connect with POP3 server ");
}

void TConnectionDialog::transferMarked(const std::string& failure) {
  lastError_.clear();
  DisableControls();
  try {
    RemotePOP.TransferData();
  } catch (const std::exception& e) {
    logException(e);
    Log(failure + game::settings().POP3Server);
    Log("Clearing remote information");
    // The marks go with the entries, so those of a failed transfer cannot be carried out by a
    // later one.
    RemotePOP.RemoteInfo.Clear();
    quietDisconnect(RemotePOP);
    EnableControls();
  }
  // Messages stored before a failure stay stored: the viewer shows them either way.
  RefreshViewerAfterChange();
}

// Called by RemotePOP for a message it has fetched; num is that message's index in RemoteInfo,
// counted from 0.
void TConnectionDialog::RemotePOPUserMessageSave(int num, std::string& contents) {
  try {
    // msMessage may still hold the message stored or sent before this one.
    msMessage.Clear();
    mail::DecodeMessage(contents, msMessage);
    StoreRetrieved(msMessage);
  } catch (const std::exception& e) {
    // Not stored: the message stays on the server. A full disk ends the retrieval here: no
    // later message is fetched only to fail the same way.
    if (num >= 0 && num < RemotePOP.RemoteInfo.Count()) RemotePOP.RemoteInfo.GetItem(num).SetDelete(false);
    if (isDiskFull(e)) {
      // With 5 messages and a full disk at num = 1, entries 2, 3 and 4 lose both marks. Entry 1
      // has lost its delete mark above.
      for (int i = num + 1; i < RemotePOP.RemoteInfo.Count(); ++i) {
        RemotePOP.RemoteInfo.GetItem(i).SetRetrieve(false);
        RemotePOP.RemoteInfo.GetItem(i).SetDelete(false);
      }
    }
    // Passed on so that RemotePOP learns that the message was not stored.
    throw;
  }
}

void TConnectionDialog::StoreRetrieved(mail::TmsMessage& message) {
  // A message is stored whole or not at all: it stays on the server until its entry is on the
  // disk, so whatever was written for it when a later step fails is taken back. Left behind, its
  // file would be indexed by the next check and the message stored a second time.
  incoming::StoreJournal journal;
  try {
    storeRetrieved(message, journal);
  } catch (...) {
    journal.TakeBack();
    throw;
  }
}

void TConnectionDialog::storeRetrieved(mail::TmsMessage& message, incoming::StoreJournal& journal) {
  const game::Directories& d = game::dirs();
  const fs::path file = d.MailboxDir / NewMessageFileName(d.MailboxDir, "000");
  if (message.Attachments.Count() > 0) {
    message.Body.push_back("---");
    message.Body.push_back("This message contained attachments, which have been saved as : ");
    message.Body.push_back("");
    for (int i = 0; i < message.Attachments.Count(); ++i) {
      const mail::TmsAttItem& att = message.Attachments.GetItem(i);
      std::string leaf = incoming::IncomingLeafName(att.FileName, i);
      fs::path folder = d.AttachDir;
      if (incoming::IsGameFileName(leaf)) {
        if (TSaveAttachmentDialog* ask = game::windows().SaveAttachmentDialog) {
          ask->LabelSender->setText(plat::toQt(message.Sender.Name));
          ask->LabelFileName->setText(plat::toQt(plat::pathText(leaf)));
          if (plat::dialogs().showModal(*ask) == 1) folder = d.GamesDir;
        }
      }
      fs::path backup;
      if (incoming::IsMadeUpName(leaf)) {
        leaf = incoming::FreeName(folder, leaf);
      } else {
        backup = incoming::KeepBackup(folder, leaf);
        if (!backup.empty()) {
          journal.Replaced(folder / leaf, backup);
          Log("Creating backup of existing file : " + plat::pathText(backup.string()));
        }
      }
      incoming::WriteWhole(folder, leaf, att.Data);
      if (backup.empty()) journal.Created(folder / leaf);
      const std::string saved = plat::pathText((folder / leaf).string());
      message.Body.push_back("   " + saved);
      if (!backup.empty())
        message.Body.push_back("   (the file that was there is kept as " + plat::pathText(backup.string()) + ")");
      Log("Attachment saved as : " + saved);
    }
    message.Attachments.Clear();
  }
  MailIndexEntry& entry = MailIndexBuffer;
  MailIndex.ClearBuffer();
  mail::SaveMessageToFile(file.string(), message);
  journal.Created(file);
  entry.HasAttachments = 0;
  entry.From = message.Sender.Name;
  entry.To = message.Recipients.Count() > 0 ? message.Recipients.GetItem(0).Name : std::string();
  entry.Subject = message.Subject;
  entry.FileName = file.filename().string();
  entry.Date = IndexDateNow();
  const std::uint16_t before = MailIndex.Count();
  // A failed append leaves the index as it was.
  MailIndex.Append();
  // The message leaves the server only when its entry is on the disk.
  if (!MailIndex.Sync()) {
    MailIndex.CutBack(before);
    throw plat::FileError("There is a problem in the database index");
  }
}

}  // namespace maildesk
