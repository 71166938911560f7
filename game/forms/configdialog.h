// The settings dialog: the player's name and address, the mail servers and account, the
// signature file, the member key, the square colours and two display options.
#pragma once

#include <cstdint>

#include "form.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace game {

class TConfigDialog : public plat::Form {
  Q_OBJECT

 public:
  explicit TConfigDialog(QWidget* parent = nullptr);

  // Fills the controls from the settings file and the password file, each time it is shown.
  void FormShow() override { FormActivate(); }
  void FormActivate();
  void OKBtnClick();
  void BrowseSignatureButtonClick();
  void Button3Click();  // dark squares
  void Button4Click();  // light squares
  void Button5Click();  // help

  std::uint32_t darkColor() const { return dark_; }
  std::uint32_t lightColor() const { return light_; }

  QLineEdit* EditUserName = nullptr;
  QLineEdit* EditSignatureFile = nullptr;
  QPushButton* BrowseSignatureButton = nullptr;
  QLineEdit* EditOQMAKey = nullptr;
  QLineEdit* EditEmailAddress = nullptr;
  QLineEdit* EditSMTPServer = nullptr;
  QLineEdit* EditPOP3server = nullptr;
  QLineEdit* EditPOP3User = nullptr;
  QLineEdit* EditPassword = nullptr;
  QCheckBox* EditSendDomainName = nullptr;
  QCheckBox* EditCoordenates = nullptr;
  QLineEdit* EditLightColor = nullptr;  // colour swatches: disabled edits without a border
  QPushButton* Button4 = nullptr;
  QLineEdit* EditDarkColor = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button2 = nullptr;  // OK
  QPushButton* Button1 = nullptr;  // Cancel
  QPushButton* Button5 = nullptr;  // Help

 protected:
  void keyPressEvent(QKeyEvent* e) override;  // F1: the dialog's help

 private:
  void setSwatch(QLineEdit* swatch, std::uint32_t& slot, std::uint32_t colour);
  bool pickColour(QLineEdit* swatch, std::uint32_t& slot);

  std::uint32_t dark_ = 0, light_ = 0;
  std::uint32_t colourDialogLast_ = 0;  // the one colour dialog starts where it ended last
};

}  // namespace game
