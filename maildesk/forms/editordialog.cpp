#include "editordialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include "addressbook.h"
#include "addressdialog.h"
#include "application.h"
#include "dialogs.h"
#include "errors.h"
#include "files.h"
#include "form2.h"
#include "gamefile.h"
#include "utilities.h"
#include "mailstore.h"
#include "mssmtp.h"
#include "printer.h"
#include "reviewmaildialog.h"
#include "qtext.h"
#include "settings.h"
#include "windows.h"

namespace maildesk {

namespace fs = std::filesystem;
using plat::fromQt;
using plat::named;
using plat::toQt;

namespace {

QLabel* label(QWidget* parent, const char* text, int x, int y, int w = 80) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setGeometry(x, y, w, 20);
  return l;
}

// Returns the rows from top to bottom as they are shown, with their text converted by fromQt.
std::vector<std::string> listLines(const QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(fromQt(list->item(i)->text()));
  return out;
}

}  // namespace

// The controls must exist before anything else runs, since the other methods use the widget
// pointers without testing them.
TEditorDialog::TEditorDialog(QWidget* parent) : plat::Form(parent) {
  setObjectName("EditorDialog");
  setWindowTitle("Message Editor");
  buildControls();
  FormCreate();
}

TEditorDialog::~TEditorDialog() = default;

void TEditorDialog::buildControls() {
  setFixedSize(620, 540);
  // Creates one button, stores it in the member passed by reference and connects it to a member
  // function. The handler runs inside plat::guarded, so an exception thrown by a button's work
  // does not escape into Qt's event loop.
  auto button = [this](QPushButton*& b, const char* name, const char* caption, const char* hint, int x, int y, int w,
                       void (TEditorDialog::*handler)()) {
    b = named(new QPushButton(QString::fromUtf8(caption), this), name, hint);
    b->setGeometry(x, y, w, 24);
    // With autoDefault off, giving one of these buttons the focus does not make it the button that
    // Enter presses; that stays with QueueButton, the default set below.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  };

  label(this, "mail to:", 8, 10);
  EditRecipient = named(new QLineEdit(this), "EditRecipient", "The recipient email address");
  EditRecipient->setGeometry(90, 8, 250, 22);
  button(addressbutton, "addressbutton", "?", "Open the address book", 344, 7, 26, &TEditorDialog::addressbuttonClick);
  QLabel* addressLabel = label(this, "&Address", 8, 38);
  EditAddress = named(new QLineEdit(this), "EditAddress", "The recipient email address");
  EditAddress->setGeometry(90, 36, 280, 22);
  // A label with an accelerator leads to its edit (and shows the letter underlined, not "&").
  addressLabel->setBuddy(EditAddress);
  QLabel* subjectLabel = label(this, "S&ubject", 8, 66);
  EditSubject = named(new QLineEdit(this), "EditSubject", "The subject of the message");
  EditSubject->setGeometry(90, 64, 520, 22);
  subjectLabel->setBuddy(EditSubject);
  EditSignature = named(new QCheckBox("Add Si&gnature", this), "EditSignature", "If check, the program add your signature");
  EditSignature->setGeometry(390, 8, 220, 22);
  EditSaveCopy = named(new QCheckBox("&Save a copy", this), "EditSaveCopy", "If checked a copy will be saved after sending");
  EditSaveCopy->setGeometry(390, 36, 220, 22);
  // On from the start. ClearFields does not touch this box or EditSignature, so the player's last
  // choice carries over to the next message.
  EditSaveCopy->setChecked(true);

  label(this, "Carbon Copy :", 8, 94, 120);
  EditCarbonCopy = named(new QListWidget(this), "EditCarbonCopy", "List of additional recipients");
  EditCarbonCopy->setGeometry(8, 114, 250, 70);
  button(FindCarbonCopyButton, "FindCarbonCopyButton", "?", "Open the address book", 262, 114, 40,
         &TEditorDialog::FindCarbonCopyButtonClick);
  button(ClearCarbonCopyButton, "ClearCarbonCopyButton", "Clear", "Clear the carbon copy list", 262, 142, 40,
         &TEditorDialog::ClearCarbonCopyButtonClick);
  label(this, "Attachments", 312, 94, 120);
  EditAttachments = named(new QListWidget(this), "EditAttachments", "List of files attached to the message");
  EditAttachments->setGeometry(312, 114, 246, 70);
  button(FindAttachmentsbutton, "FindAttachmentsbutton", "?", "Open a file select dialog", 562, 114, 50,
         &TEditorDialog::FindAttachmentsbuttonClick);
  button(ClearAttachmentsButton, "ClearAttachmentsButton", "Clear", "Clear the attachments list", 562, 138, 50,
         &TEditorDialog::ClearAttachmentsButtonClick);
  button(AttachGameButton, "AttachGameButton", "Game >", "Attach the current VLD file (game) to the message", 562, 162,
         50, &TEditorDialog::AttachGameButtonClick);

  Memo1 = named(new QPlainTextEdit(this), "Memo1", "The message body");
  Memo1->setGeometry(8, 192, 604, 276);
  QFont courier("Courier New");
  courier.setStyleHint(QFont::Monospace);
  courier.setFixedPitch(true);
  Memo1->setFont(courier);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // a long line wraps on screen and stays one line
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  button(MergeButton, "MergeButton", "&Merge", "Add another game to this message", 8, 476, 90, &TEditorDialog::MergeButtonClick);
  button(PrintButton, "PrintButton", "&Print", "Print the message", 104, 476, 90, &TEditorDialog::PrintButtonClick);
  button(SaveButton, "SaveButton", "&Save as text file", "Save to text file", 200, 476, 130,
         &TEditorDialog::SaveToDiskButtonClick);
  button(QueueButton, "QueueButton", "&Queue", "Put this message in the queue", 424, 476, 90, &TEditorDialog::QueueButtonClick);
  QueueButton->setDefault(true);
  button(ExitButton, "ExitButton", "&Close", "Close the editor", 520, 476, 90, &TEditorDialog::ExitButtonClick);

  HintPanel = named(new QLabel(this), "HintPanel");
  HintPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  HintPanel->setGeometry(8, 508, 604, 24);
}

void TEditorDialog::FormCreate() { EditingFile.clear(); }

// Runs at each showing through FormShow. The hint callback belongs to the whole application, so it
// is taken over here again; another window may have set its own meanwhile.
void TEditorDialog::FormActivate() {
  plat::setCurrentDir(game::dirs().MailboxDir);
  plat::app().OnHint = [this] { DisplayHint(); };
  Memo1->setFocus();
}

void TEditorDialog::DisplayHint() { HintPanel->setText(toQt(plat::app().Hint())); }

// Leaves the recipient, address and subject alone: the viewer's New button sets those three itself
// after this call.
void TEditorDialog::ClearFields() {
  Memo1->clear();
  EditCarbonCopy->clear();
  // Goes through the button's handler because the kept attachments must go together with the rows
  // that point at them.
  ClearAttachmentsButtonClick();
  EditingFile.clear();
  EditingRecord = 0;
}

game::TextLines TEditorDialog::BodyLines() const {
  game::TextLines out;
  // An empty document still has one text block. Without this test an empty memo would give one
  // blank line instead of no lines.
  if (Memo1->document()->isEmpty()) return out;
  for (QTextBlock b = Memo1->document()->begin(); b.isValid(); b = b.next()) out.push_back(fromQt(b.text()));
  return out;
}

// The reverse of BodyLines: joining with a line feed makes one block per line, so three lines in
// give three lines back. An empty list empties the memo.
void TEditorDialog::SetBodyLines(const game::TextLines& lines) {
  QStringList parts;
  for (const std::string& l : lines) parts << toQt(l);
  Memo1->setPlainText(parts.join('\n'));
}

// Rebuilds the whole memo text rather than inserting at the cursor, so new lines land at the end
// wherever the cursor stands.
void TEditorDialog::AppendBodyLines(const game::TextLines& lines) {
  game::TextLines all = BodyLines();
  all.insert(all.end(), lines.begin(), lines.end());
  SetBodyLines(all);
}

std::vector<std::string> TEditorDialog::CarbonCopies() const { return listLines(EditCarbonCopy); }
std::vector<std::string> TEditorDialog::AttachmentLines() const { return listLines(EditAttachments); }

void TEditorDialog::AddCarbonCopy(const std::string& address) { EditCarbonCopy->addItem(toQt(address)); }

namespace {
// The path of an attached file, as the file system spells it; the row shows its characters.
constexpr int kAttachmentPath = Qt::UserRole + 1;

// The attachment read from the file at `path`, named in the message by the characters the
// player sees (the message's text is Windows-1252).
std::unique_ptr<mail::TmsAttItem> attachmentFromFile(const std::string& path) {
  auto item = std::make_unique<mail::TmsAttItem>();
  const std::string name = plat::pathText(path);
  if (!plat::readFile(path, item->Data)) throw plat::FileError("Cannot open file " + name);
  item->SetFileName(name);
  return item;
}
}  // namespace

void TEditorDialog::AddAttachment(const std::string& path) {
  auto* row = new QListWidgetItem(plat::pathToQt(path), EditAttachments);
  row->setData(kAttachmentPath, QByteArray::fromStdString(path));
}

void TEditorDialog::ClearCarbonCopyButtonClick() { EditCarbonCopy->clear(); }

// The rows and kept_ must be emptied together. A row's Qt::UserRole is an index into kept_, and a
// row left over would later pick the wrong attachment or none.
void TEditorDialog::ClearAttachmentsButtonClick() {
  EditAttachments->clear();
  kept_.clear();
}

void TEditorDialog::KeepAttachments(const mail::TmsAttList& attachments) {
  ClearAttachmentsButtonClick();
  for (int i = 0; i < attachments.Count(); ++i) {
    const mail::TmsAttItem& item = attachments.GetItem(i);
    auto* row = new QListWidgetItem(toQt(mail::ShortFileName(item.FileName)), EditAttachments);
    // The index is taken before the push_back, so the first row gets 0 and the second 1, matching
    // their places in kept_. Rows added by AddAttachment carry no such value, which is how
    // queueMessage tells a file on disk from an attachment in memory.
    row->setData(Qt::UserRole, static_cast<int>(kept_.size()));
    kept_.push_back(item);
  }
}

// Does not touch the attachments, EditingFile or EditingRecord; the viewer's fillEditor sets those
// after calling this.
void TEditorDialog::SetData() {
  mail::TmsMailAddress& first = msMessage.Recipients.GetItem(0);
  EditRecipient->setText(toQt(first.Name));
  EditAddress->setText(toQt(first.Address));
  EditSubject->setText(toQt(msMessage.Subject));
  SetBodyLines(msMessage.Body);
  EditCarbonCopy->clear();
  // Copies are listed by address alone, since queueMessage reads each row back as an address. Any
  // display names they had are not kept.
  for (int i = 0; i < msMessage.CC.Count(); ++i) AddCarbonCopy(msMessage.CC.GetItem(i).Address);
}

void TEditorDialog::FindAttachmentsbuttonClick() {
  plat::FileDialogRequest req;
  req.filter = "All Files|*.*";
  std::string chosen;
  if (!plat::dialogs().openFile(req, chosen) || chosen.empty()) return;
  // The full path as it is spelt: names on this system tell letter case apart.
  std::error_code ec;
  fs::path full = fs::absolute(fs::path(chosen), ec);
  // If the absolute path cannot be worked out, the name is used as the dialog gave it.
  if (ec) full = chosen;
  AddAttachment(full.lexically_normal().string());
}

void TEditorDialog::AttachGameButtonClick() {
  const game::TForm2* form = game::windows().Form2;
  if (!form) return;
  // The file name part of the open game is put under GamesDir, whatever folder CurrentGameName
  // itself mentions. The row holds a path, so the file is read when the message is queued and not
  // now.
  AddAttachment((game::dirs().GamesDir / game::fileNamePart(form->CurrentGameName)).string());
}

// Closes with mrOk, the same result as a successful Queue, so a caller cannot tell from the result
// whether a message was queued. Any answer but Yes keeps the editor open.
void TEditorDialog::ExitButtonClick() {
  if (plat::dialogs().messageDlg("Discard this message?", plat::MsgType::Confirmation, plat::mbYes | plat::mbNo) ==
      plat::mrYes)
    closeWith(plat::mrOk);
}

void TEditorDialog::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Cancel)) {
    // While Queue runs, Close is off and so is Escape.
    e->accept();
    if (ExitButton->isEnabled()) plat::guarded([this] { ExitButtonClick(); });
    return;
  }
  plat::Form::keyPressEvent(e);
}

void TEditorDialog::DisableControls() {
  for (QPushButton* b : {MergeButton, PrintButton, SaveButton, QueueButton, ExitButton}) b->setEnabled(false);
}

// Also unwinds every override cursor on the application's stack, including those set elsewhere. It
// must not be called inside a scope that still expects its own wait cursor.
void TEditorDialog::EnableControls() {
  for (QPushButton* b : {MergeButton, PrintButton, SaveButton, QueueButton, ExitButton}) b->setEnabled(true);
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

// Borrows the main window to load another game, turns that game into text lines and appends them
// to the body, then puts the main window back. The game open before stays the open one, unsaved
// edits included.
void TEditorDialog::MergeButtonClick() {
  game::TForm2* form = game::windows().Form2;
  game::TSelectDialog* list = game::windows().SelectDialog;
  if (!form || !list) return;
  // Everything the merge replaces, put back at the end: the record, its name, its changed
  // mark and what the main window shows (which may hold edits not yet in the record).
  const std::string openName = form->CurrentGameName;
  const bool openModified = form->Modified;
  const game::TGameRecord openRecord = game::CurrentGame();
  // GetData moves what the window shows into CurrentGame(). That state is copied to shown and the
  // untouched record is put back at once, so the two versions are held apart: openRecord for the
  // data, shown for the display.
  form->GetData();
  const game::TGameRecord shown = game::CurrentGame();
  game::CurrentGame() = openRecord;
  // The order matters: Setdata displays whatever CurrentGame() holds, so the shown version goes in
  // first and the real record replaces it afterwards. The changed mark comes after Setdata, so
  // nothing done to it while the window is refilled survives.
  auto restore = [&] {
    form->CurrentGameName = openName;
    game::CurrentGame() = shown;
    form->Setdata();
    game::CurrentGame() = openRecord;
    form->Modified = openModified;
    plat::setCurrentDir(game::dirs().MailboxDir);
  };
  try {
    if (plat::dialogs().showModal(*list) == plat::mrOk && list->FilesFound > 0) {
      const std::string name = list->selectedFileName();
      // The chosen name is loaded with GamesDir as the current directory; restore() goes back to
      // MailboxDir on either way out.
      plat::setCurrentDir(game::dirs().GamesDir);
      if (!name.empty() && form->LoadFromFile(name, game::CurrentGame())) {
        form->Setdata();
        // Must happen before restore(), while CurrentGame() still holds the game just loaded.
        AppendBodyLines(game::MergedGameLines(game::CurrentGame()));
      }
    }
  } catch (...) {
    // A failure in the list or while loading must not leave the other game in the main window, so
    // the state is put back before the error travels on to plat::guarded.
    restore();
    throw;
  }
  restore();
}

void TEditorDialog::PrintButtonClick() {
  plat::TPrinterText prn;
  prn.Rewrite();
  QFont font = Memo1->font();
  // Works on a copy of the memo's font, so the size on screen does not change.
  font.setPointSize(12);
  prn.SetFont(font);
  for (const std::string& line : BodyLines()) prn.Writeln(line);
  prn.CloseFile();
}

void TEditorDialog::SaveToDiskButtonClick() {
  const game::TForm2* form = game::windows().Form2;
  plat::FileDialogRequest req;
  req.fileName = game::changeFileExt(form ? game::fileNamePart(form->CurrentGameName) : std::string("default.vld"), ".txt");
  req.defaultExt = "txt";
  req.filter = "Text Files|*.txt";
  std::string chosen;
  if (!plat::dialogs().saveFile(req, chosen) || chosen.empty()) return;
  const bool toLine = plat::dialogs().messageDlg("Include \"To :\" line in message header?", plat::MsgType::Confirmation,
                                                 plat::mbYes | plat::mbNo) == plat::mrYes;
  const fs::path file(chosen);
  std::string text;
  if (fs::exists(file)) {
    game::TOverwriteAppendDialog* choice = game::windows().OverwriteAppendDialog;
    const bool overwrite = choice && plat::dialogs().showModal(*choice) == plat::mrOk;
    if (!overwrite && !plat::readFile(file, text))
      throw plat::FileError("Cannot read " + plat::pathText(file.string()));
  }
  game::TextLines lines;
  if (toLine) {
    lines.push_back("To: " + fromQt(EditAddress->text()));
    lines.push_back("");
  }
  const game::TextLines body = BodyLines();
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("");
  text += game::JoinLines(lines);
  // Appending too rewrites the whole file, so a failed write leaves the old file as it was.
  plat::replaceFile(file, text);
}

namespace {
// Shows the address book; true when the player chose an entry, which AddressBuffer then holds.
bool pickFromAddressBook() {
  TAddressDialog* book = game::windows().AddressDialog;
  return book && plat::dialogs().showModal(*book) == plat::mrOk;
}
}  // namespace

// Takes both parts of the entry, whereas the carbon copy list takes just the address.
// AddressBuffer is shared, so it is read straight after the pick.
void TEditorDialog::addressbuttonClick() {
  if (!pickFromAddressBook()) return;
  EditAddress->setText(toQt(AddressBuffer.Address.view()));
  EditRecipient->setText(toQt(AddressBuffer.Name.view()));
}

void TEditorDialog::FindCarbonCopyButtonClick() {
  if (pickFromAddressBook()) AddCarbonCopy(AddressBuffer.Address.str());
}

// Makes every check before the controls are disabled, so a refused message simply returns to an
// editor that is still usable. After that point both the normal and the failing path must call
// EnableControls.
void TEditorDialog::QueueButtonClick() {
  const game::Directories& d = game::dirs();
  if (!plat::setCurrentDir(d.MailboxDir))
    plat::dialogs().messageDlg("Cannot find " + d.MailboxDir.string(), plat::MsgType::Error, plat::mbOK);
  const std::string address = mail::TrimEnvelopeAddress(fromQt(EditAddress->text()));
  if (address.empty()) {
    plat::dialogs().messageDlg("You must fill the ADDRESS field", plat::MsgType::Error, plat::mbOK);
    return;
  }
  const std::string recipient = fromQt(EditRecipient->text());
  // Here the player just agrees to the change; the commas are replaced by blanks in queueMessage
  // and again for the index entry. The edit itself keeps them.
  if (recipient.find(',') != std::string::npos &&
      plat::dialogs().messageDlg("You may not put \",\" in the \"mail to:\" field. Click \"Ok\" to continue, commas "
                                 "will be removed",
                                 plat::MsgType::Warning, plat::mbOKCancel) != plat::mrOk)
    return;
  // Copies without their surrounding blanks; empty lines are no addresses.
  std::vector<std::string> copies;
  for (const std::string& line : CarbonCopies())
    if (std::string c = mail::TrimEnvelopeAddress(line); !c.empty()) copies.push_back(c);
  // One address the mail server would refuse would hold up every later message in the queue.
  std::vector<std::string> all{address};
  all.insert(all.end(), copies.begin(), copies.end());
  // Stops at the first address with a fault and shows its text; an empty text means the address
  // can be used.
  for (const std::string& a : all)
    if (const std::string fault = mail::EnvelopeAddressFault(a); !fault.empty()) {
      plat::dialogs().messageDlg(fault, plat::MsgType::Error, plat::mbOK);
      return;
    }
  // The player's own address goes into every envelope as the sender.
  if (const std::string fault = mail::EnvelopeAddressFault(game::settings().EmailAddress); !fault.empty()) {
    plat::dialogs().messageDlg("Your own mail address, in the settings, cannot be used. " + fault, plat::MsgType::Error,
                               plat::mbOK);
    return;
  }

  DisableControls();
  HintPanel->setText("Wait, encoding message");
  try {
    queueMessage(address, recipient, copies);
  } catch (...) {
    // The window stays usable after an error: its buttons back, the hint line restored.
    EnableControls();
    DisplayHint();
    throw;
  }
  EnableControls();
  closeWith(plat::mrOk);
}

void TEditorDialog::queueMessage(const std::string& address, const std::string& recipient,
                                 const std::vector<std::string>& copies) {
  const game::Directories& d = game::dirs();
  const game::Settings& s = game::settings();
  const fs::path file =
      EditingFile.empty() ? game::MakeUniqueFileName(d.MailboxDir, "002") : d.MailboxDir / mail::ShortFileName(EditingFile);

  msMessage.Clear();
  // The clear keeps the transfer form, the priority and the receipt of the message the editor
  // was filled from last (a reply to a uuencoded or urgent message): every message is written
  // as MIME, of normal priority, without a receipt.
  msMessage.Encoding = mail::meMIME;
  msMessage.Priority = mail::ptNormal;
  msMessage.ReturnReceipt = false;
  msMessage.CharSet = mail::csUSASCII;
  msMessage.Sender.Name = s.UserFullName;
  msMessage.Sender.Address = s.EmailAddress;
  msMessage.Recipients.AddAddress(address, game::CommasToBlanks(recipient));
  msMessage.Subject = mail::Cut255(fromQt(EditSubject->text()));
  for (const std::string& c : copies) msMessage.CC.AddAddress(c, " ");
  for (int i = 0; i < EditAttachments->count(); ++i) {
    const QListWidgetItem* row = EditAttachments->item(i);
    const QVariant kept = row->data(Qt::UserRole);
    if (kept.isValid() && kept.toInt() >= 0 && kept.toInt() < static_cast<int>(kept_.size()))
      msMessage.Attachments.Add(std::make_unique<mail::TmsAttItem>(kept_[static_cast<std::size_t>(kept.toInt())]));
    else
      msMessage.Attachments.Add(attachmentFromFile(row->data(kAttachmentPath).toByteArray().toStdString()));
  }
  msMessage.Body = BodyLines();
  if (!s.SignatureFile.empty() && EditSignature->isChecked()) {
    std::string text;
    if (plat::readFile(s.SignatureFile, text))
      for (const std::string& line : plat::splitLines(text)) msMessage.Body.push_back(mail::Cut255(line));
  }
  msMessage.Headers.push_back(std::string("X-Mailer: ") + MailerVersion);
  // Written through a temporary file and a rename: a failure leaves no partial message to send
  // and, for a change, the old message whole.
  mail::SaveMessageToFile(file.string(), msMessage);
  try {
    writeIndexEntry(file.filename().string());
  } catch (...) {
    // A new message without its entry would be found by the next rebuild and sent besides the
    // one the player queues again: it goes. A change keeps its file, which its entry names.
    if (EditingFile.empty()) {
      std::error_code ec;
      fs::remove(file, ec);
    }
    throw;
  }

  // The message is queued now: a viewer that fails to show it says so, and the editor still
  // closes, so that a second Queue does not put the same message in the queue twice.
  RefreshViewerAfterChange();
}

// Relies on queueMessage having filled msMessage, whose subject and attachment count are copied
// into the entry.
void TEditorDialog::writeIndexEntry(const std::string& fileName) {
  // A change writes over its own entry: the record the viewer handed over when it names this
  // file, else the entry that names it; a message without an entry gets a new one.
  long target = 0;
  if (!EditingFile.empty()) {
    if (EditingRecord >= 1 && EditingRecord <= MailIndex.Count()) {
      MailIndex.GoTo(EditingRecord);
      // The remembered number may be out of date, since sorting or packing the index can renumber
      // records. It counts only if the record there still names this file; otherwise the entry is
      // searched for by name.
      if (MailIndexBuffer.FileName == fileName) target = EditingRecord;
    }
    if (target == 0 && MailIndex.Find(fileName, MailIndexBuffer.FileName)) target = MailIndex.RecNo();
  }
  // GoTo loads the record into the shared buffer, so it has to come before ClearBuffer. The other
  // way round, the old values would overwrite the cleared buffer.
  if (target != 0) MailIndex.GoTo(target);
  MailIndex.ClearBuffer();
  MailIndexBuffer.From = game::settings().UserFullName;
  MailIndexBuffer.To = game::CommasToBlanks(fromQt(EditRecipient->text()));
  MailIndexBuffer.Subject = msMessage.Subject;
  MailIndexBuffer.FileName = fileName;
  MailIndexBuffer.HasAttachments = static_cast<std::uint8_t>(msMessage.Attachments.Count() & 0xFF);
  MailIndexBuffer.Date = IndexDateNow();
  MailIndexBuffer.SaveCopy = EditSaveCopy->isChecked() ? 1 : 0;
  // Zero means that no entry was found, since records are numbered from 1. A changed message whose
  // entry has been lost therefore gets a new one here.
  if (target == 0)
    MailIndex.Append();
  else if (!MailIndex.Write())
    throw plat::FileError("Disk write error: " + MailIndex.FileName);
}

}  // namespace maildesk
