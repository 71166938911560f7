// The address book window: the correspondents of "address.lst", sorted by name, with their
// notes; add, edit and delete entries. Other windows use it as a picker: shown modally, it
// answers OK only with a chosen entry, which then stands in AddressBuffer.
#pragma once

#include <QHeaderView>
#include <QPushButton>

#include "form.h"
#include "ilb.h"

namespace maildesk {

class TAddressDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TAddressDialog(QWidget* parent = nullptr);
  ~TAddressDialog() override;

  void FormShow() override { FormActivate(); }

  // Opens (or, when it does not exist, creates and fills) the address book and lists it.
  void FormCreate();
  void FormDestroy();
  // The working directory becomes ProgramDir.
  void FormActivate();
  // Reads the selected entry into AddressBuffer; false when nothing is selected.
  bool GetNameAddress();
  void Refreshlist();
  void OkButtonClick();
  void ListBoxDblClick();
  void AddButtonClick();
  void EditButtonClick();
  void DeleteButtonClick();

  // Every way of closing reads the selected entry; OK without one answers Cancel.
  void done(int result) override;

  QHeaderView* Header1 = nullptr;
  controls::TILB* ListBox = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* EditButton = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* Button1 = nullptr;  // "&Sort": the book is always sorted by name

 private:
  int selectedRow() const;
  // Takes the entry window's fields into AddressBuffer.
  void takeFields();
  // Stores AddressBuffer as a new entry (0) or over entry `over`, the book sorted by name.
  void storeSorted(long over);
};

}  // namespace maildesk
