#include "addressdialog.h"

#include <QFont>
#include <QStandardItemModel>

#include "addressbook.h"
#include "application.h"
#include "dialogs.h"
#include "editaddressdialog.h"
#include "errors.h"
#include "files.h"
#include "form2.h"
#include "qtext.h"
#include "settings.h"
#include "windows.h"

namespace maildesk {

using plat::named;
using plat::toQt;

namespace {

const std::filesystem::path& programDir() { return game::dirs().ProgramDir; }

// The size is in pixels, not points, to go with the row height and geometry, which are fixed in
// pixels too.
QFont sansSerif13(bool header) {
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(13);
  if (header) {
    f.setBold(true);
    f.setItalic(true);
    f.setFixedPitch(true);
  }
  return f;
}

}  // namespace

TAddressDialog::TAddressDialog(QWidget* parent) : plat::Form(parent) {
  setObjectName("AddressDialog");
  setWindowTitle("Address book");
  setFixedSize(372, 300);

  Header1 = named(new QHeaderView(Qt::Horizontal, this), "Header1");
  auto* sections = new QStandardItemModel(0, 2, Header1);
  sections->setHorizontalHeaderLabels({"Name", "Notes"});
  Header1->setModel(sections);
  Header1->setSectionResizeMode(QHeaderView::Fixed);
  Header1->setSectionsClickable(false);
  Header1->resizeSection(0, 196);
  Header1->resizeSection(1, 42);
  Header1->setStretchLastSection(false);
  Header1->setGeometry(8, 8, 356, 20);

  ListBox = named(new controls::TILB(this), "ListBox");
  ListBox->setFont(sansSerif13(false));
  ListBox->SetItemHeight(16);
  ListBox->SetIndent(controls::TEnumType::itab);
  ListBox->SetPosIndent(200);
  ListBox->DrawLines = true;
  ListBox->DrawLineColor = QColor(192, 192, 192);
  ListBox->SetFontHeader(sansSerif13(true), QColor(0, 0, 128));
  ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox->setGeometry(8, 28, 356, 222);

  auto button = [this](QPushButton*& b, const char* name, const char* caption, const char* hint, int x) {
    b = named(new QPushButton(caption, this), name, hint);
    b->setGeometry(x, 262, 56, 26);
  };
  button(DeleteButton, "DeleteButton", "&Delete", "Delete marked item", 8);
  button(EditButton, "EditButton", "&Edit", "Edit selected item", 68);
  button(AddButton, "AddButton", "&Add", "Add a new address", 128);
  button(Button1, "Button1", "&Sort", nullptr, 188);
  button(CancelButton, "CancelButton", "&Cancel", "Exit without effects", 248);
  button(OkButton, "OkButton", "&Ok", "Close the dialog, selecting the marked item", 308);
  OkButton->setDefault(true);

  auto on = [this](QPushButton* b, void (TAddressDialog::*handler)()) {
    connect(b, &QPushButton::clicked, this, [this, handler] { plat::guarded([this, handler] { (this->*handler)(); }); });
  };
  on(DeleteButton, &TAddressDialog::DeleteButtonClick);
  on(EditButton, &TAddressDialog::EditButtonClick);
  on(AddButton, &TAddressDialog::AddButtonClick);
  on(OkButton, &TAddressDialog::OkButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
  connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { plat::guarded([this] { ListBoxDblClick(); }); });

  FormCreate();
}

TAddressDialog::~TAddressDialog() { FormDestroy(); }

void TAddressDialog::FormCreate() {
  plat::guarded([] {
    DefaultContact contact;
    // Without Form2 there is no settings file to read, and the book is opened with an empty
    // contact.
    if (game::windows().Form2) contact = ReadDefaultContact(game::windows().Form2->IniFileName);
    const AddressBookOpening opened = OpenAddressBook(programDir(), contact);
    if (opened.imported)
      plat::dialogs().messageDlg("Your old address file have been imported", plat::MsgType::Information, plat::mbOK);
  });
  // Has to follow the opening, since it reads the records of the book.
  Refreshlist();
}

void TAddressDialog::FormDestroy() { AddressBook.Done(); }

void TAddressDialog::FormActivate() { plat::setCurrentDir(programDir()); }

// The current row of a QListWidget can remain current after it is deselected, so being current is
// not enough. An empty list has the current row -1.
int TAddressDialog::selectedRow() const {
  const int row = ListBox->currentRow();
  return row >= 0 && ListBox->item(row)->isSelected() ? row : -1;
}

bool TAddressDialog::GetNameAddress() {
  const int row = selectedRow();
  if (row < 0 || !AddressBook.Opened) return false;
  // Rows count from 0 and records from 1.
  AddressBook.GoTo(row + 1);
  return true;
}

void TAddressDialog::done(int result) {
  // Starts as false, so a read that did not complete counts as no choice.
  bool chosen = false;
  plat::guarded([&] { chosen = GetNameAddress(); });
  // Callers take OK as a chosen entry: without one the window answers as Cancel does.
  if (result == plat::mrOk && !chosen) result = plat::mrCancel;
  plat::Form::done(result);
}

// GoTo loads each record in turn, so this overwrites AddressBuffer and leaves the last record in
// it. Values not yet stored must not be waiting there. Clearing the list also drops the selection.
void TAddressDialog::Refreshlist() {
  ListBox->clear();
  const long count = AddressBook.Count();
  for (long i = 1; i <= count; ++i) {
    AddressBook.GoTo(i);
    ListBox->addItem(toQt(AddressItemText(AddressBuffer)));
  }
}

void TAddressDialog::OkButtonClick() { closeWith(plat::mrOk); }

void TAddressDialog::ListBoxDblClick() { closeWith(plat::mrOk); }

void TAddressDialog::takeFields() {
  TEditAddressDialog& ed = *game::windows().EditAddressDialog;
  std::string photo;
  PhotoNameToStore(programDir(), plat::pathOf(*ed.EditImageName), photo);
  AddressBuffer.Name = plat::fromQt(ed.EditName->text());
  AddressBuffer.Address = plat::fromQt(ed.EditAddress->text());
  AddressBuffer.Notes = ed.NotesText();
  AddressBuffer.Photo = photo;
  AddressBuffer.Deleted = 0;  // an entry written back is a live one
}

void TAddressDialog::AddButtonClick() {
  TEditAddressDialog* ed = game::windows().EditAddressDialog;
  if (!ed) return;
  ed->EditName->clear();
  ed->EditAddress->clear();
  ed->SetNotesText("");
  plat::setPathText(*ed->EditImageName, (programDir() / DefaultPhotoName).string());
  plat::setCurrentDir(programDir());
  const int result = plat::dialogs().showModal(*ed);
  plat::setCurrentDir(programDir());
  if (result != plat::mrOk) return;
  takeFields();
  storeSorted(0);
}

void TAddressDialog::EditButtonClick() {
  TEditAddressDialog* ed = game::windows().EditAddressDialog;
  if (!ed || !GetNameAddress()) return;
  const long record = AddressBook.RecNo();
  ed->EditName->setText(toQt(AddressBuffer.Name.view()));
  ed->EditAddress->setText(toQt(AddressBuffer.Address.view()));
  ed->SetNotesText(AddressBuffer.Notes.str());
  plat::setPathText(*ed->EditImageName, AddressBuffer.Photo.empty()
                                            ? std::string()
                                            : PhotoFile(programDir(), AddressBuffer.Photo.view()).string());
  plat::setCurrentDir(programDir());
  const int result = plat::dialogs().showModal(*ed);
  plat::setCurrentDir(programDir());
  if (result != plat::mrOk) return;
  // The entry window read nothing from the book; the record is still the one being edited.
  AddressBook.GoTo(record);
  takeFields();
  storeSorted(record);
}

// Records are numbered from 1, so 0 is free to mean a new entry.
void TAddressDialog::storeSorted(long over) {
  // The new book is made whole and then put in place: a failure leaves the file as it was. The
  // list shows what the file holds either way.
  try {
    AddressBook.StoreSorted(AddressBuffer.Name, over);
  } catch (...) {
    Refreshlist();
    throw;
  }
  Refreshlist();
}

void TAddressDialog::DeleteButtonClick() {
  const int row = selectedRow();
  if (row < 0) return;
  if (plat::dialogs().messageDlg("Do you want to delete this item?", plat::MsgType::Warning, plat::mbOKCancel) !=
      plat::mrOk)
    return;
  AddressBook.GoTo(row + 1);
  // Only marks the entry; Pack is what removes it from the book.
  AddressBook.ToggleDeleted();
  try {
    AddressBook.Pack();
  } catch (...) {
    // The book is whole without the entry removed: its mark goes too, or a later delete would
    // take it with another entry and a second try would only clear the mark.
    AddressBook.GoTo(row + 1);
    // The mark is tested first because toggling an entry without one would set it.
    if (AddressBook.IsDeleted()) AddressBook.ToggleDeleted();
    throw;
  }
  // Entries after the removed one move up, record 4 becoming record 3, so the rows must be filled
  // again to match.
  Refreshlist();
}

}  // namespace maildesk
