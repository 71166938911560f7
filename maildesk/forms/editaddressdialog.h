// The window that edits one address-book entry: name, e-mail address, notes and the photo,
// which it shows.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "form.h"

namespace maildesk {

class TEditAddressDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TEditAddressDialog(QWidget* parent = nullptr);

  void FormShow() override { FormActivate(); }

  // Shows the photo named in EditImageName ("unknown.bmp" of ProgramDir when that cannot be
  // shown); an empty name leaves the picture as it is.
  void FormActivate();
  // Lets the player choose the photo.
  void Button1Click();
  // Closes with OK unless the photo's name does not fit the address book.
  void okbuttonClick();

  // The notes as the book stores them (lines joined by CR LF) and back.
  std::string NotesText() const;
  void SetNotesText(const std::string& notes);
  // The picture shown, null when none.
  QImage ShownImage() const { return shown_; }

  QLineEdit* EditName = nullptr;
  QLineEdit* EditAddress = nullptr;
  QPlainTextEdit* EditNotes = nullptr;
  QLineEdit* EditImageName = nullptr;
  QPushButton* Button1 = nullptr;
  QFrame* ImagePanel = nullptr;
  QLabel* Image = nullptr;
  QPushButton* okbutton = nullptr;
  QPushButton* Button2 = nullptr;

 private:
  bool showPicture(const std::string& file);
  void showImage(const QImage& image);
  QImage shown_;
};

}  // namespace maildesk
