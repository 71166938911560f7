// The program's windows: each is created once at start, in a fixed order, and lives until the
// program ends. Callers reach them through these pointers.
#pragma once

#include "configdialog.h"
#include "overwriteappend.h"
#include "selectdialog.h"
#include "selectpgn.h"
#include "smalldialogs.h"
#include "form.h"

namespace game {

class TForm2;

// Windows whose content is built elsewhere in the program keep their place in the start-up
// order with an empty window of their class until then.
class TEditorDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TEditorDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Message editor"); }
};
class TAddressDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TAddressDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Address book"); }
};
class TOQMAentrydialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TOQMAentrydialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("OQMA entry"); }
};
class TEditAddressDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TEditAddressDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Edit address"); }
};
class THeadersDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit THeadersDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Headers"); }
};
class TReviewMailDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TReviewMailDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Mail viewer"); }
};
class TSaveAttachmentDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TSaveAttachmentDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Save attachment"); }
};
class TConnectionDialog : public plat::Form {
  Q_OBJECT
 public:
  explicit TConnectionDialog(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Connection"); }
};
class TSelectExtractOption : public plat::Form {
  Q_OBJECT
 public:
  explicit TSelectExtractOption(QWidget* parent = nullptr) : plat::Form(parent) { setWindowTitle("Extract"); }
};

struct Windows {
  TForm2* Form2 = nullptr;
  TAboutBox* AboutBox = nullptr;
  TEditorDialog* EditorDialog = nullptr;
  TSelectDialog* SelectDialog = nullptr;
  TConfigDialog* ConfigDialog = nullptr;
  TAddressDialog* AddressDialog = nullptr;
  TOQMAentrydialog* OQMAentrydialog = nullptr;
  TOverwriteAppendDialog* OverwriteAppendDialog = nullptr;
  TPromotionDialog* PromotionDialog = nullptr;
  TEditAddressDialog* EditAddressDialog = nullptr;
  TCalendarDialog* CalendarDialog = nullptr;
  THeadersDialog* HeadersDialog = nullptr;
  TReviewMailDialog* ReviewMailDialog = nullptr;
  TSaveAttachmentDialog* SaveAttachmentDialog = nullptr;
  TConnectionDialog* ConnectionDialog = nullptr;
  TGAugeDialog* GAugeDialog = nullptr;
  TNotesDialog* NotesDialog = nullptr;
  TSelectPGN* SelectPGN = nullptr;
  TSelectExtractOption* SelectExtractOption = nullptr;

  // Creates the nineteen windows in their order; an exception from a window's creation is
  // shown and the next window is created.
  void createAll();
  void destroyAll();
};

Windows& windows();

}  // namespace game
