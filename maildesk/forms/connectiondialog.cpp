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
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "application.h"
#include "errors.h"
#include "files.h"
#include "mstext.h"
#include "qtext.h"
#include "settings.h"

namespace maildesk {

namespace incoming {

std::function<void(const fs::path&)> BeforeWrite;

namespace {

bool unusable(const std::string& leaf) {
  return leaf.empty() || leaf == "." || leaf == ".." || leaf.find_first_not_of(' ') == std::string::npos;
}

// The name split before its last point; a name that starts with its only point has no extension.
void split(const std::string& leaf, std::string& stem, std::string& ext) {
  const auto dot = leaf.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    stem = leaf;
    ext.clear();
  } else {
    stem = leaf.substr(0, dot);
    ext = leaf.substr(dot);
  }
}

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

constexpr int MaxTries = 100000;

}  // namespace

std::string IncomingLeafName(const std::string& name, int index) {
  std::string leaf = mail::LeafName(name);
  if (unusable(leaf)) return "att." + std::to_string(index);
  if (leaf.size() > MaxLeafLength) {
    std::string stem, ext;
    split(leaf, stem, ext);
    if (ext.size() > 16) ext.clear();
    leaf = leaf.substr(0, MaxLeafLength - ext.size()) + ext;
  }
  return leaf;
}

bool IsGameFileName(const std::string& leaf) {
  std::string stem, ext;
  split(leaf, stem, ext);
  return plat::sameText(ext, ".VLD");
}

bool IsMadeUpName(const std::string& leaf) {
  const std::string_view l = leaf;
  if (l.starts_with("att.")) return allDigits(l.substr(4));
  if (l.starts_with("_alt.")) return allDigits(l.substr(5));
  return l == "original.eml";
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::string FreeName(const fs::path& folder, const std::string& leaf) {
  if (!Exists(folder / leaf)) return leaf;
  std::string stem, ext;
  split(leaf, stem, ext);
  for (int k = 1; k < MaxTries; ++k) {
    std::string candidate = stem + "-" + std::to_string(k) + ext;
    if (!Exists(folder / candidate)) return candidate;
  }
  throw plat::FileError::fromErrno(EEXIST, (folder / leaf).string());
}

std::string FreeBackupName(const fs::path& folder, const std::string& leaf) {
  std::string stem, ext;
  split(leaf, stem, ext);
  for (int k = 0; k < MaxTries; ++k) {
    std::string candidate = stem + (k ? "-" + std::to_string(k) : std::string()) + ".BAK";
    if (!plat::sameText(candidate, leaf) && !Exists(folder / candidate)) return candidate;
  }
  throw plat::FileError::fromErrno(EEXIST, (folder / leaf).string());
}

fs::path KeepBackup(const fs::path& folder, const std::string& leaf) {
  const fs::path original = folder / leaf;
  if (!Exists(original)) return {};
  const fs::path backup = folder / FreeBackupName(folder, leaf);
  if (BeforeWrite) BeforeWrite(backup);
  // A regular file is copied whole; whatever else stands there (a link, a folder, a pipe) is
  // moved aside as it is, so that nothing outside the folder is read or written.
  const int fd = ::open(original.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (::rename(original.c_str(), backup.c_str()) != 0) throw plat::FileError::fromErrno(errno, original.string());
    return backup;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw plat::FileError::fromErrno(err, original.string());
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  plat::replaceFile(backup, data, st.st_mode & 07777);
  return backup;
}

void WriteWhole(const fs::path& folder, const std::string& leaf, const std::string& data) {
  const fs::path target = folder / leaf;
  if (BeforeWrite) BeforeWrite(target);
  plat::replaceFile(target, data, 0644);
}

void FlushToDisk(const fs::path& file) {
  for (const fs::path& p : {file, file.parent_path().empty() ? fs::path(".") : file.parent_path()}) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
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
  Listbox = named(new QListWidget(this), "Listbox");
  Listbox->setGeometry(8, 272, 624, 190);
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

  FormCreate();
}

TConnectionDialog::~TConnectionDialog() = default;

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

void TConnectionDialog::FormActivate() {
  if (!AutoRun) return;
  AutoRun = false;
  Listbox->clear();
  ClearLog();
}

void TConnectionDialog::UpdateServerName() {}

void TConnectionDialog::EnableControls() {
  for (QPushButton* b : {UpdateButton, DeleteButton, MarkAllButton, Retrievebutton, RetrieveAllButton, DeleteAllButton,
                         SendButton})
    b->setEnabled(true);
  unsetCursor();
  led->SetColor(controls::TLEDColorType::Green);
  led->SetBlinking(false);
}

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

void TConnectionDialog::SendButtonClick() {}
void TConnectionDialog::RetrievebuttonClick() {}
void TConnectionDialog::RetrieveAllButtonClick() {}
void TConnectionDialog::DeleteButtonClick() {}
void TConnectionDialog::DeleteAllButtonClick() {}
void TConnectionDialog::UpdateButtonClick() {}

void TConnectionDialog::CloseButtonClick() { closeWith(plat::mrOk); }

void TConnectionDialog::Log(const std::string& line) {
  QTextCursor c(Memo->document());
  c.movePosition(QTextCursor::End);
  if (!logLines_.empty()) c.insertBlock();
  c.insertText(plat::toQt(line));
  logLines_.push_back(line);
  Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
}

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
