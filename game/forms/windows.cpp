/*
 * Creates and destroys the program's windows through one shared set of pointers. A window whose
 * constructor throws leaves its pointer null while the others are still created, so a pointer may
 * be null even after start.
 */
#include "windows.h"

#include "application.h"
#include "form2.h"

namespace game {

Windows& windows() {
  static Windows w;
  return w;
}

namespace {
template <class T>
void create(T*& slot) {
  plat::guarded([&] { slot = new T(); });
}
}  // namespace

void Windows::createAll() {
  // The main window first: its creation sets the directories and settings the others use.
  plat::guarded([&] { Form2 = new TForm2(); });
  // Guarded apart from the constructor: if this throws, Form2 stays set and the other windows
  // still follow.
  if (Form2) plat::guarded([&] { Form2->FormCreate(); });
  create(AboutBox);
  create(EditorDialog);
  create(SelectDialog);
  create(ConfigDialog);
  create(AddressDialog);
  create(OQMAentrydialog);
  create(OverwriteAppendDialog);
  create(PromotionDialog);
  create(EditAddressDialog);
  create(CalendarDialog);
  create(HeadersDialog);
  create(ReviewMailDialog);
  create(SaveAttachmentDialog);
  create(ConnectionDialog);
  create(GAugeDialog);
  create(NotesDialog);
  create(SelectPGN);
  create(SelectExtractOption);
}

// Null pointers are harmless to delete, and the final reset makes a second call do nothing.
void Windows::destroyAll() {
  // In the reverse order of creation, the main window last.
  delete SelectExtractOption;
  delete SelectPGN;
  delete NotesDialog;
  delete GAugeDialog;
  delete ConnectionDialog;
  delete SaveAttachmentDialog;
  delete ReviewMailDialog;
  delete HeadersDialog;
  delete CalendarDialog;
  delete EditAddressDialog;
  delete PromotionDialog;
  delete OverwriteAppendDialog;
  delete OQMAentrydialog;
  delete AddressDialog;
  delete ConfigDialog;
  delete SelectDialog;
  delete EditorDialog;
  delete AboutBox;
  delete Form2;
  *this = Windows{};
}

}  // namespace game
