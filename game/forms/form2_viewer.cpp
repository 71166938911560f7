// The main window's commands of the mail viewer.
#include "dialogs.h"
#include "form2.h"
#include "reviewmaildialog.h"
#include "windows.h"

namespace game {

void TForm2::Reviewqueuedmail1Click() {
  if (maildesk::TReviewMailDialog* viewer = windows().ReviewMailDialog) plat::dialogs().showModal(*viewer);
}

}  // namespace game
