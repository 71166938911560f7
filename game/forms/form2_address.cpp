// The main window's commands that take players from the address book.
#include "addressbook.h"
#include "addressdialog.h"
#include "dialogs.h"
#include "form2.h"
#include "qtext.h"
#include "windows.h"

namespace game {

using plat::toQt;

namespace {

// Shows the address book modally; true when it closed with a chosen entry in AddressBuffer.
bool pickCorrespondent() {
  maildesk::TAddressDialog* book = windows().AddressDialog;
  return book && plat::dialogs().showModal(*book) == plat::mrOk;
}

}  // namespace

void TForm2::Button2Click() {
  if (!pickCorrespondent()) return;
  EditWhite->setText(toQt(maildesk::AddressBuffer.Name.view()));
  EditWhiteAddress->setText(toQt(maildesk::AddressBuffer.Address.view()));
}

void TForm2::Button1Click() {
  if (!pickCorrespondent()) return;
  EditBlack->setText(toQt(maildesk::AddressBuffer.Name.view()));
  EditBlackAddress->setText(toQt(maildesk::AddressBuffer.Address.view()));
}

void TForm2::AddressBook1Click() { pickCorrespondent(); }

void TForm2::SelectOpponentButtonClick() {
  if (!pickCorrespondent()) return;
  EditWhiteAddress->setText(toQt(maildesk::AddressBuffer.Address.view()));
}

}  // namespace game
