// Pictures for a person to look at: the editor holding a move message and a printed page of it.
// Written only when VELDAN_SCREENSHOTS names a folder
// (VELDAN_SCREENSHOTS=/tmp maildesk_form_tests --gtest_filter='EditorScreenshots.*').
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <cstdlib>

#include "editordialog.h"
#include "gamefile.h"
#include "printer.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// Builds one fixed four-ply game, sends it through the main window's message command, and takes
// pictures of the editor from inside its modal handler. SetUp reads the output folder first and
// skips the test when it is unset or empty, so the program is not started for nothing. The handler
// does the picture work while the dialog is open: a grab of the top, a grab of the end, then a
// print to a PDF. The PDF is turned into a PNG after the editor has closed.
class EditorScreenshots : public StartedProgramTest {
 protected:
  void SetUp() override {
    const char* out = std::getenv("VELDAN_SCREENSHOTS");
    if (!out || !*out) GTEST_SKIP() << "VELDAN_SCREENSHOTS is not set";
    folder = out;
    StartedProgramTest::SetUp();
  }
  fs::path folder;
};

TEST_F(EditorScreenshots, MoveMessageAndPrintedPage) {
  game::settings().EmailAddress = "ann@example.org";
  game::TGameRecord g = game::defaultGame();
  g.Event = "ICCF Email Cup";
  g.Round = "3";
  g.White = "Ann Lee";
  g.Black = "Bob Roe";
  g.WhiteAddress = "ann@example.org";
  g.BlackAddress = "bob@example.org";
  g.WhiteAtBottom = 1;
  g.FEN = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -";
  // Squares are rank times ten plus file, both from zero: 14 to 34 is e2-e4, 6 to 25 is g1-f3 and
  // 71 to 52 is b8-c6. The FEN above holds the position after these four plies, so the two must
  // change together.
  const std::uint8_t plies[4][2] = {{14, 34}, {64, 44}, {6, 25}, {71, 52}};
  const std::uint8_t pieces[4] = {1, 7, 2, 8};
  for (int i = 0; i < 4; ++i) {
    g.Moves[static_cast<std::size_t>(i)].FromSquare = plies[i][0];
    g.Moves[static_cast<std::size_t>(i)].ToSquare = plies[i][1];
    g.Moves[static_cast<std::size_t>(i)].MovedPiece = pieces[i];
  }
  g.LastPly = g.CurrentPly = 4;
  g.SentDate = "12/20/26";
  g.ReceivedDate = "12/22/26";
  g.RepliedDate = "12/23/26";
  g.WhiteTime = 2;
  g.WhiteTotalTime = 9;
  g.BlackTime = 1;
  g.BlackTotalTime = 7;
  g.SendDateRegister = g.SendDiagram = g.SendSignature = g.SendGameAttached = 1;
  game::CurrentGame() = g;
  form()->Actualizatablero();
  form()->Setdata();
  // An unchanged game keeps the message command from stopping at its question about saving.
  form()->Modified = false;
  form()->CurrentGameName = "AL-BR001.VLD";
  const fs::path pdf = folder / "editor-print.pdf";
  dialogs->modalHandlers["maildesk::TEditorDialog"] = [&](QDialog& d) {
    auto& e = static_cast<maildesk::TEditorDialog&>(d);
    e.show();
    QApplication::processEvents();
    EXPECT_TRUE(e.grab().save(QString::fromStdString((folder / "editor-move-message.png").string())));
    e.Memo1->moveCursor(QTextCursor::End);
    QApplication::processEvents();
    EXPECT_TRUE(e.grab().save(QString::fromStdString((folder / "editor-move-message-end.png").string())));
    plat::setPrinterOutputFile(pdf);
    e.PrintButtonClick();
    // The output path outlives this handler, so it is cleared to keep later prints away from the
    // PDF.
    plat::setPrinterOutputFile({});
    e.hide();
    return plat::mrOk;
  };
  form()->MailEditorButtonClick();
  ASSERT_TRUE(fs::exists(pdf));
  // Poppler's pdftoppm must be on the path; -f 1 -l 1 limits it to the first page.
  const std::string cmd = "pdftoppm -png -r 60 -f 1 -l 1 '" + pdf.string() + "' '" + (folder / "editor-print").string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
