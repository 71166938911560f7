// The program's windows: each is created once at start, in a fixed order, and lives until the
// program ends. Callers reach them through these pointers.
#pragma once

#include "configdialog.h"
#include "overwriteappend.h"
#include "selectdialog.h"
#include "selectpgn.h"
#include "smalldialogs.h"
#include "form.h"
#include "oqmaentry.h"
#include "addressdialog.h"
#include "connectiondialog.h"
#include "editaddressdialog.h"
#include "editordialog.h"
#include "headersdialog.h"
#include "reviewmaildialog.h"
#include "saveattachmentdialog.h"
#include "selectextractoption.h"

namespace game {

class TForm2;

struct Windows {
  TForm2* Form2 = nullptr;
  TAboutBox* AboutBox = nullptr;
  maildesk::TEditorDialog* EditorDialog = nullptr;
  TSelectDialog* SelectDialog = nullptr;
  TConfigDialog* ConfigDialog = nullptr;
  maildesk::TAddressDialog* AddressDialog = nullptr;
  TOQMAentrydialog* OQMAentrydialog = nullptr;
  TOverwriteAppendDialog* OverwriteAppendDialog = nullptr;
  TPromotionDialog* PromotionDialog = nullptr;
  maildesk::TEditAddressDialog* EditAddressDialog = nullptr;
  TCalendarDialog* CalendarDialog = nullptr;
  maildesk::THeadersDialog* HeadersDialog = nullptr;
  maildesk::TReviewMailDialog* ReviewMailDialog = nullptr;
  maildesk::TSaveAttachmentDialog* SaveAttachmentDialog = nullptr;
  maildesk::TConnectionDialog* ConnectionDialog = nullptr;
  TGAugeDialog* GAugeDialog = nullptr;
  TNotesDialog* NotesDialog = nullptr;
  TSelectPGN* SelectPGN = nullptr;
  maildesk::TSelectExtractOption* SelectExtractOption = nullptr;

  // Creates the nineteen windows in their order; an exception from a window's creation is
  // shown and the next window is created.
  void createAll();
  void destroyAll();
};

Windows& windows();

}  // namespace game
