// The dialog in which one mail address, a name and an address text, is edited: shown by
// TmsMailAddress::Edit. OK takes the two texts as typed (cut to 255 bytes), Cancel, Escape and
// the close box leave the address as it was.
#pragma once

#include <memory>

#include "form.h"
#include "msdef.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mail {

class TMailAddressDlg : public plat::Form {
  Q_OBJECT

 public:
  explicit TMailAddressDlg(QWidget* parent = nullptr);
  ~TMailAddressDlg() override;

  QFrame* Bevel1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* NameEdit = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* AddressEdit = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // The address being edited.
  std::unique_ptr<TmsMailAddress> WorkAddress;

  void FormCreate();
  void FormDestroy();
  void OKButtonClick();
};

// Shows the dialog for `address`; on OK the address takes the edited texts. Answers true on OK.
bool EditMailAddress(TmsMailAddress& address);

// Routes the mail code's dialogs to the windows: TmsMailAddress::Edit to TMailAddressDlg and the
// mail code's warnings to a warning box of the dialog service. Called once at start-up.
void installMailDialogs();

}  // namespace mail
