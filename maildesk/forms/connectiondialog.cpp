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

#include "application.h"
#include "qtext.h"
#include "settings.h"

namespace maildesk {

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
