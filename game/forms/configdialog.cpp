/*
 * Lets the player edit the mail account, the signature file, the member key and the board options,
 * and saves them to the settings file and a separate password file. The constructor builds the
 * widgets and wires the buttons, and FormActivate fills them from the two files. Until Ok is
 * pressed, edits live in the widgets and picked colours in dark_ and light_, so Cancel has nothing
 * to undo. OKBtnClick checks the password, writes both files, then updates the settings in memory
 * and repaints the board, in that order.
 */
#include "configdialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>

#include "application.h"
#include "dialogs.h"
#include "errors.h"
#include "files.h"
#include "form2.h"
#include "profile.h"
#include "qtext.h"
#include "settings.h"
#include "windows.h"

namespace game {

using plat::named;

using plat::fromQt;
using plat::toQt;

namespace {

// Worked out at each call from the current ProgramDir. Reading and saving both go through here, so
// they cannot drift apart to different files.
std::filesystem::path passwordFile() { return dirs().ProgramDir / "veldan.pwd"; }

// The style of the password edit: the desktop's, with "*" as the mask character.
class PasswordStarStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // The hint's value is a character code. Every other hint falls through to the proxied style,
    // so the edit otherwise looks like the rest of the desktop.
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};
}  // namespace

// Sets up layout and connections but loads no values; the fields stay empty until FormActivate
// runs.
TConfigDialog::TConfigDialog(QWidget* parent) : plat::Form(parent) {
  setWindowTitle("VELDAN settings");
  setFixedSize(520, 330);
  int y = 10;
  // Adds one labelled row and moves y, captured by reference, down 28 pixels for the next. The
  // rows therefore appear in call order: the first at 10, the second at 38, the seventh at 178.
  // Inserting a call shifts every row below it.
  auto edit = [&](const char* name, const char* caption, const char* hint, int x = 10) {
    auto* l = new QLabel(caption, this);
    l->setGeometry(x, y, 120, 20);
    auto* e = named(new QLineEdit(this), name, hint);
    e->setGeometry(x + 120, y, 200, 22);
    y += 28;
    return e;
  };
  EditUserName = edit("EditUserName", "User Name", "Your First Name Last Name (no commas)");
  EditEmailAddress = edit("EditEmailAddress", "Email address", "Your email address");
  EditSMTPServer = edit("EditSMTPServer", "SMTP server", "The name of your mail server (to SEND mail)");
  EditPOP3server = edit("EditPOP3server", "POP3 server", "The name of your mail server to RETRIEVE mail");
  EditPOP3User = edit("EditPOP3User", "POP3 User Name",
                      "Your account on the POP3 server, usually the part of your address before the @");
  EditPassword = edit("EditPassword", "POP3 Password", "Your password to access the POP3 server");
  EditPassword->setEchoMode(QLineEdit::Password);
  // One "*" for every character, whatever the style's own mask character.
  auto* stars = new PasswordStarStyle;
  // QWidget::setStyle does not take ownership of the style, so the edit is made its parent and
  // deletes it.
  stars->setParent(EditPassword);
  EditPassword->setStyle(stars);
  EditSignatureFile = edit("EditSignatureFile", "Signature File", "The file text containing your default signature");
  BrowseSignatureButton = named(new QPushButton("?", this), "BrowseSignatureButton");
  // y already points at the next row here, so y - 28 goes back to the signature row (206 - 28 =
  // 178). The edit ends at 330, which leaves a gap of 4 pixels. This must stay directly after the
  // call that adds the signature row.
  BrowseSignatureButton->setGeometry(334, y - 28, 26, 22);
  EditOQMAKey = edit("EditOQMAKey", "OQMA Key", "The OQMA member key");

  EditSendDomainName = named(new QCheckBox("Send Domain Name", this), "EditSendDomainName",
                             "Disable if you are having trouble sending mail");
  EditSendDomainName->setGeometry(370, 10, 150, 22);
  EditCoordenates = named(new QCheckBox("Display coordinates", this), "EditCoordenates",
                          "Show the coordenates of the chess board");
  EditCoordenates->setGeometry(370, 38, 150, 22);
  // Builds a caption, a colour field and its "?" button. The two pointers are taken by reference
  // because the lambda assigns the members themselves. The field is a line edit that takes no
  // input: it is read-only and disabled and serves to show a colour.
  auto swatch = [&](QLineEdit*& frame, const char* name, const char* caption, const char* hint, QPushButton*& button,
                    const char* buttonName, int yy) {
    auto* l = new QLabel(caption, this);
    l->setGeometry(370, yy, 100, 20);
    frame = named(new QLineEdit(this), name, hint);
    frame->setGeometry(370, yy + 22, 60, 22);
    frame->setFrame(false);
    frame->setReadOnly(true);
    frame->setEnabled(false);
    button = named(new QPushButton("?", this), buttonName);
    button->setGeometry(436, yy + 22, 26, 22);
  };
  // The button numbers run against the order on screen: Button4 belongs to the light squares and
  // Button3 to the dark ones, and their click handlers follow the same pairing.
  swatch(EditLightColor, "EditLightColor", "Light Squares", "Select the color of the chess board's light squares",
         Button4, "Button4", 80);
  swatch(EditDarkColor, "EditDarkColor", "Dark Squares", "Select the color of the chess board's dark squares",
         Button3, "Button3", 130);

  Button2 = named(new QPushButton("&Ok", this), "Button2", "Save data and close dialog");
  Button2->setDefault(true);
  Button2->setGeometry(130, 290, 80, 28);
  Button1 = named(new QPushButton("&Cancel", this), "Button1", "Exit whitout saving");
  Button1->setGeometry(220, 290, 80, 28);
  Button5 = named(new QPushButton("&Help", this), "Button5");
  Button5->setGeometry(310, 290, 80, 28);

  // Handlers that touch files, dialogs or help run inside guarded, so that an exception does not
  // travel into Qt's event loop.
  connect(Button2, &QPushButton::clicked, this, [this] { plat::guarded([this] { OKBtnClick(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
  connect(Button5, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button5Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button3Click(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button4Click(); }); });
  connect(BrowseSignatureButton, &QPushButton::clicked, this,
          [this] { plat::guarded([this] { BrowseSignatureButtonClick(); }); });
}

// Keeps the colour value and its display together: slot is dark_ or light_, the value that Ok
// saves, so a colour should be changed through here and not by setting the palette alone.
void TConfigDialog::setSwatch(QLineEdit* swatch, std::uint32_t& slot, std::uint32_t colour) {
  slot = colour;
  QPalette p = swatch->palette();
  // The swatches are disabled, so they are drawn from the Disabled group; setting just the active
  // colours would leave them in the desktop's grey.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Base, plat::toQColor(colour));
    p.setColor(group, QPalette::Window, plat::toQColor(colour));
  }
  swatch->setPalette(p);
  swatch->setAutoFillBackground(true);
}

// Reloads every field from disk and so overwrites whatever was typed before. A missing text entry
// gives an empty field and a missing check box entry gives unchecked, while a missing colour falls
// back to the one in the settings in memory.
void TConfigDialog::FormActivate() {
  const plat::ProfileFile ini(windows().Form2 ? windows().Form2->IniFileName : std::filesystem::path());
  auto str = [&](const char* key) { return toQt(ini.readString(ini::Section, key, "")); };
  EditSMTPServer->setText(str(ini::SMTPServer));
  EditPOP3server->setText(str(ini::POP3Server));
  EditPOP3User->setText(str(ini::POP3User));
  std::string key = settings().PasswordKey;
  EditPassword->setText(toQt(readPasswordFile(passwordFile(), key)));
  EditEmailAddress->setText(str(ini::EmailAddress));
  EditUserName->setText(str(ini::UserName));
  // A path goes in through setPathText and comes out through pathOf in OKBtnClick, not through
  // toQt and fromQt as the other texts do. Change the two together.
  plat::setPathText(*EditSignatureFile, ini.readString(ini::Section, ini::SignatureFile, ""));
  EditSendDomainName->setChecked(ini.readYesNo(ini::Section, ini::SendDomainName, false));
  EditCoordenates->setChecked(ini.readYesNo(ini::Section, ini::DisplayCoordinates, false));
  EditOQMAKey->setText(str(ini::MemberKey));
  setSwatch(EditDarkColor, dark_, readColor(ini, ini::DarkSquaresColor, settings().DarkSquaresColor));
  setSwatch(EditLightColor, light_, readColor(ini, ini::LightSquaresColor, settings().LightSquaresColor));
}

// Gathers all values before touching a file, and leaves early with the dialog still open if the
// password cannot be stored or a write fails. Colours are unsigned here but signed in the file:
// 0xFF00000F is written as -16777201.
void TConfigDialog::OKBtnClick() {
  TForm2* main = windows().Form2;
  const plat::ProfileFile ini(main ? main->IniFileName : std::filesystem::path());
  Settings& s = settings();
  const std::string password = fromQt(EditPassword->text());
  // The password file holds Windows-1252 bytes: a character outside it would be stored as "?"
  // and the server would refuse the password.
  if (toQt(password) != EditPassword->text()) {
    plat::dialogs().messageDlg("The password holds characters that cannot be stored.", plat::MsgType::Error,
                               plat::mbOK);
    return;
  }
  // Each text as the settings file reads it back, so that the settings in memory are the ones
  // of the next start and a pasted line break cannot start a line of its own in the file.
  auto text = [](const QLineEdit* e) { return plat::ProfileFile::storedValue(fromQt(e->text())); };
  const std::string smtpServer = text(EditSMTPServer), pop3Server = text(EditPOP3server),
                    pop3User = text(EditPOP3User), emailAddress = text(EditEmailAddress),
                    userName = text(EditUserName),
                    signatureFile = plat::ProfileFile::storedValue(plat::pathOf(*EditSignatureFile)),
                    memberKey = text(EditOQMAKey);
  // Written as the signed whole number the settings file holds (system colours are negative).
  const plat::ProfileFile::Values values = {
      {ini::SMTPServer, smtpServer},
      {ini::POP3Server, pop3Server},
      {ini::POP3User, pop3User},
      {ini::EmailAddress, emailAddress},
      {ini::UserName, userName},
      {ini::SignatureFile, signatureFile},
      {ini::MemberKey, memberKey},
      {ini::SendDomainName, plat::ProfileFile::yesNo(EditSendDomainName->isChecked())},
      {ini::DisplayCoordinates, plat::ProfileFile::yesNo(EditCoordenates->isChecked())},
      {ini::DarkSquaresColor, std::to_string(static_cast<std::int32_t>(dark_))},
      {ini::LightSquaresColor, std::to_string(static_cast<std::int32_t>(light_))},
  };
  try {
    // Both files are written whole beside the old ones before either takes its place: the
    // settings file in one replacement, then the password file. A write that fails leaves both
    // old files, and the settings in memory stay the ones on disk.
    plat::FileReplacement settingsFile(ini.path());
    settingsFile.write(ini.textWith(ini::Section, values));
    plat::FileReplacement passwords(passwordFile(), PasswordFileMode);
    passwords.write(PasswordRecord(password, s.PasswordKey));
    settingsFile.commit();
    passwords.commit();
  } catch (const plat::FileError& e) {
    plat::dialogs().messageDlg(std::string("The settings could not be saved: ") + e.what(), plat::MsgType::Error,
                               plat::mbOK);
    return;  // the dialog stays open, so the player can try again or cancel
  }
  // Reached after both commits, so a failed save never changes the running program. The password
  // is kept as typed, without storedValue, because it does not go into the settings file.
  s.UserFullName = userName;
  s.SMTPServer = smtpServer;
  s.POP3Server = pop3Server;
  s.POP3User = pop3User;
  s.POP3Password = password;
  s.EmailAddress = emailAddress;
  s.SignatureFile = signatureFile;
  s.SendDomainName = EditSendDomainName->isChecked();
  s.DisplayCoordinates = EditCoordenates->isChecked();
  s.MemberKey = memberKey;
  s.DarkSquaresColor = dark_;
  s.LightSquaresColor = light_;
  // The repaint has to follow the assignments above, since the new colours and the coordinates
  // option are in the settings from that point on.
  if (main) {
    main->SetCoordenates();
    main->RepaintBoard();
  }
  closeWith(plat::mrOk);
}

void TConfigDialog::BrowseSignatureButtonClick() {
  plat::FileDialogRequest req;
  req.filter = "Text files|*.txt";
  std::string chosen;
  // Cancelling the file dialog leaves the field alone. The name is made absolute so that it does
  // not depend on the working directory of a later start.
  if (plat::dialogs().openFile(req, chosen))
    plat::setPathText(*EditSignatureFile, std::filesystem::absolute(chosen).string());
}

// Both buttons share colourDialogLast_, so the dialog is given the colour last picked with either
// of them, not the one the swatch shows. On cancel it returns false, with swatch, slot and last
// colour unchanged.
bool TConfigDialog::pickColour(QLineEdit* swatch, std::uint32_t& slot) {
  std::uint32_t c = colourDialogLast_;
  if (!plat::dialogs().chooseColor(c)) return false;
  colourDialogLast_ = c;
  setSwatch(swatch, slot, c);
  return true;
}

void TConfigDialog::Button3Click() { pickColour(EditDarkColor, dark_); }
void TConfigDialog::Button4Click() { pickColour(EditLightColor, light_); }
void TConfigDialog::Button5Click() { plat::app().HelpContext(1); }

// F1 opens the same help page as the Help button and is consumed here; every other key goes on to
// the base form.
void TConfigDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1) {
    plat::guarded([] { plat::app().HelpContext(1); });
    return;
  }
  plat::Form::keyPressEvent(e);
}

}  // namespace game
