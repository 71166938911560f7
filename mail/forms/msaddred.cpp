/*
 * Builds the address dialog and connects it to the mail code. EditMailAddress works on a copy: it
 * loads the address into WorkAddress and the two edit fields, shows the dialog modally, and copies
 * WorkAddress back only on OK. installMailDialogs registers this function and a warning box as the
 * handlers for the mail code.
 */
#include "msaddred.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs.h"
#include "qtext.h"

namespace mail {

using plat::named;

TMailAddressDlg::TMailAddressDlg(QWidget* parent) : plat::Form(parent) {
  setObjectName("MailAddressDlg");
  setWindowTitle("Address");
  QFont f("MS Sans Serif");
  f.setPixelSize(11);
  setFont(f);
  setFixedSize(240, 124);

  Bevel1 = named(new QFrame(this), "Bevel1");
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 225, 73);
  Label2 = named(new QLabel("Name", this), "Label2");
  Label2->move(24, 24);
  NameEdit = named(new QLineEdit(this), "NameEdit");
  NameEdit->setGeometry(64, 16, 161, 21);
  Label1 = named(new QLabel("Address", this), "Label1");
  Label1->move(16, 56);
  AddressEdit = named(new QLineEdit(this), "AddressEdit");
  AddressEdit->setGeometry(64, 48, 161, 21);
  OKButton = named(new QPushButton("OK", this), "OKButton");
  OKButton->setGeometry(64, 88, 75, 25);
  OKButton->setDefault(true);
  OKButton->setAutoDefault(true);
  CancelButton = named(new QPushButton("Cancel", this), "CancelButton");
  CancelButton->setGeometry(152, 88, 75, 25);
  // Keeps Cancel from taking over the default role from OK when it receives the focus.
  CancelButton->setAutoDefault(false);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
  // Creates WorkAddress, which EditMailAddress uses directly after construction.
  FormCreate();
}

TMailAddressDlg::~TMailAddressDlg() { FormDestroy(); }

void TMailAddressDlg::FormCreate() { WorkAddress = std::make_unique<TmsMailAddress>(); }

void TMailAddressDlg::FormDestroy() { WorkAddress.reset(); }

void TMailAddressDlg::OKButtonClick() {
  // The text is converted to bytes before the cut, so the limit counts bytes, not characters.
  WorkAddress->Name = Cut255(plat::fromQt(NameEdit->text()));
  WorkAddress->Address = Cut255(plat::fromQt(AddressEdit->text()));
  closeWith(plat::mrOk);
}

bool EditMailAddress(TmsMailAddress& address) {
  TMailAddressDlg dlg;
  dlg.WorkAddress->Assign(address);
  dlg.NameEdit->setText(plat::toQt(address.Name));
  dlg.AddressEdit->setText(plat::toQt(address.Address));
  // Every result other than OK leaves here, before the caller's address has been touched.
  if (plat::dialogs().showModal(dlg) != plat::mrOk) return false;
  address.Assign(*dlg.WorkAddress);
  return true;
}

void installMailDialogs() {
  setAddressEditor([](TmsMailAddress& a) { return EditMailAddress(a); });
  setMailWarning([](const std::string& text) { plat::dialogs().messageDlg(text, plat::MsgType::Warning, plat::mbOK); });
}

}  // namespace mail
