#include "editaddressdialog.h"

#include <QImageReader>
#include <QPixmap>

#include "addressbook.h"
#include "application.h"
#include "dialogs.h"
#include "errors.h"
#include "files.h"
#include "qtext.h"
#include "settings.h"

namespace maildesk {

using plat::named;
using plat::toQt;

namespace {

const std::filesystem::path& programDir() { return game::dirs().ProgramDir; }

QLabel* label(QWidget* parent, const char* text, int x, int y) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setGeometry(x, y, 120, 16);
  return l;
}

}  // namespace

TEditAddressDialog::TEditAddressDialog(QWidget* parent) : plat::Form(parent) {
  setObjectName("EditAddressDialog");
  setWindowTitle("Edit address");
  setFixedSize(388, 262);

  label(this, "Name", 8, 8);
  EditName = named(new QLineEdit(this), "EditName");
  EditName->setGeometry(8, 24, 250, 22);
  label(this, "Email address", 8, 52);
  EditAddress = named(new QLineEdit(this), "EditAddress");
  EditAddress->setGeometry(8, 68, 250, 22);
  label(this, "Notes", 8, 96);
  EditNotes = named(new QPlainTextEdit(this), "EditNotes");
  EditNotes->setGeometry(8, 112, 250, 80);
  label(this, "Photo", 8, 198);
  EditImageName = named(new QLineEdit(this), "EditImageName");
  EditImageName->setGeometry(8, 214, 222, 22);
  Button1 = named(new QPushButton("?", this), "Button1");
  Button1->setGeometry(234, 214, 24, 22);

  ImagePanel = named(new QFrame(this), "ImagePanel");
  ImagePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ImagePanel->setGeometry(272, 24, 103, 127);
  Image = named(new QLabel(ImagePanel), "Image");
  Image->setGeometry(3, 3, 97, 121);
  Image->setScaledContents(true);

  okbutton = named(new QPushButton("&Ok", this), "okbutton");
  okbutton->setDefault(true);
  okbutton->setGeometry(272, 180, 103, 26);
  Button2 = named(new QPushButton("&Cancel", this), "Button2");
  Button2->setGeometry(272, 212, 103, 26);

  // Button1Click throws on an unreadable bitmap, so the handlers run inside plat::guarded; Cancel
  // merely closes the window and asks nothing.
  connect(Button1, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button1Click(); }); });
  connect(okbutton, &QPushButton::clicked, this, [this] { plat::guarded([this] { okbuttonClick(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { closeWith(plat::mrCancel); });
}

// Puts a CR before every line feed of the memo's text: the lines "a" and "b", held as a LF b, come
// out as a CR LF b.
std::string TEditAddressDialog::NotesText() const {
  std::string s = plat::fromQt(plat::plainText(*EditNotes->document()));
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

void TEditAddressDialog::SetNotesText(const std::string& notes) {
  std::string s;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // A CR is dropped when a LF follows it. A lone CR, even as the last character, is kept; the
    // size test must come before notes[i + 1] is read.
    if (notes[i] == '\r' && i + 1 < notes.size() && notes[i + 1] == '\n') continue;
    s += notes[i];
  }
  EditNotes->setPlainText(toQt(s));
}

// A null image empties the label too, so ShownImage() is null exactly when no picture is on show.
void TEditAddressDialog::showImage(const QImage& image) {
  shown_ = image;
  Image->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

namespace {
// The picture in the file at `path`, read under the path's own bytes; null when there is none.
QImage pictureIn(const std::string& path) {
  QImage img;
  std::string bytes;
  if (!path.empty() && plat::readFile(path, bytes))
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  return img;
}
}  // namespace

bool TEditAddressDialog::showPicture(const std::string& file) {
  const QImage img = pictureIn(file);
  if (img.isNull()) return false;
  showImage(img);
  return true;
}

void TEditAddressDialog::FormActivate() {
  const std::string name = plat::pathOf(*EditImageName);
  if (name.empty()) return;
  const std::string file = PhotoFile(programDir(), name).string();
  if (showPicture(file)) return;
  // A missing or unreadable photo: the picture of an unknown person, or none at all.
  if (!showPicture((programDir() / DefaultPhotoName).string())) showImage(QImage());
}

void TEditAddressDialog::Button1Click() {
  plat::FileDialogRequest req;
  req.filter = "BMP files|*.bmp";
  req.fileName = "*.bmp";
  req.defaultExt = "bmp";
  std::string chosen;
  if (!plat::dialogs().openFile(req, chosen)) return;
  const QImage img = pictureIn(chosen);
  if (img.isNull()) throw plat::Exception("Bitmap image is not valid (" + plat::pathText(chosen) + ")");
  showImage(img);
  plat::setPathText(*EditImageName, chosen);
}

void TEditAddressDialog::okbuttonClick() {
  std::string stored;
  if (!PhotoNameToStore(programDir(), plat::pathOf(*EditImageName), stored)) {
    plat::dialogs().messageDlg("The name of the photo's file is too long for the address book (at most 80 "
                               "characters, or 80 inside the program's folder). Choose a photo with a shorter "
                               "name or path.",
                               plat::MsgType::Error, plat::mbOK);
    return;
  }
  closeWith(plat::mrOk);
}

}  // namespace maildesk
