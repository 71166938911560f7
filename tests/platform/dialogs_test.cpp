// The dialog service at the desktop's edge: the paths its file dialogs answer, what they are
// given to start from, and the captions of its boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "application.h"
#include "dialogs.h"
#include "errors.h"
#include "files.h"
#include "qtext.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

// Names in German, French, Russian and Chinese, as the player's files have them.
const char* const kNames[] = {"Müller.pgn", "Ségolène à Noël.txt", "Партия №1.pgn", "象棋对局.pgn"};

class DialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "platform_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }

  TempDir dir;
  QString qdir() const { return QString::fromStdString(dir.path.string()); }

  // A file made under the name as the desktop spells it; answers its path as the desktop's
  // dialogs give it.
  QString makeFile(const QString& folder, const QString& name, const QByteArray& content) {
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
    return path;
  }

  // Runs `act` on the first modal window shown from now on, inside its own event loop; a
  // window that `act` did not close is then cancelled, so that a test fails and goes on.
  static void whenModal(std::function<void(QWidget&)> act) {
    QTimer::singleShot(0, [act] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return whenModal(act);
      act(*w);
      QTimer::singleShot(500, w, [w] {
        if (!w->isVisible()) return;
        ADD_FAILURE() << "the window stayed open: " << w->metaObject()->className();
        QMetaObject::invokeMethod(w, "reject");
      });
    });
  }
};

TEST_F(DialogsTest, APathFromTheDesktopStaysTheFileSystemsBytes) {
  for (const char* utf8 : kNames) {
    const QString name = QString::fromUtf8(utf8);
    const QString chosen = makeFile(qdir(), name, QByteArray("content of ") + utf8);
    const std::string path = plat::pathFromQt(chosen);
    // The file opens under the bytes, and they are the ones the folder lists.
    std::string content;
    EXPECT_TRUE(plat::readFile(path, content)) << utf8;
    EXPECT_EQ(content, std::string("content of ") + utf8);
    std::string listed;
    for (const auto& e : fs::directory_iterator(dir.path))
      if (e.path().string() == path) listed = e.path().string();
    EXPECT_EQ(listed, path) << utf8;
    EXPECT_EQ(plat::pathToQt(path), chosen);
    fs::remove(path);
  }
  // Into a box or a message the path goes as Windows-1252 text, a character it lacks as "?".
  EXPECT_EQ(plat::pathText(plat::pathFromQt(QDir(qdir()).filePath(QString::fromUtf8(kNames[0])))),
            dir.path.string() + "/M\xFCller.pgn");
  EXPECT_EQ(plat::pathText(plat::pathFromQt(QString::fromUtf8("/Партия.pgn"))), "/??????.pgn");
  // A name the program made from its Windows-1252 texts keeps its bytes.
  EXPECT_EQ(plat::pathText("/games/\xC9" "D-SD001.VLD"), "/games/\xC9" "D-SD001.VLD");
  // The path as the program's texts hold it names no file.
  const QString german = makeFile(qdir(), QString::fromUtf8(kNames[0]), "x");
  EXPECT_FALSE(fs::exists(plat::fromQt(german)));
  EXPECT_TRUE(fs::exists(plat::pathFromQt(german)));
}

TEST_F(DialogsTest, APathEditGivesBackTheBytesItShowed) {
  QLineEdit edit;
  // Bytes of an older entry that are no UTF-8 ("ü" in Windows-1252) come back as they were.
  const std::string older = dir.path.string() + "/M\xFCller/sig.txt";
  plat::setPathText(edit, older);
  EXPECT_EQ(plat::pathOf(edit), older);
  // A path the desktop spells: its characters shown, its bytes read back.
  const std::string utf8 = plat::pathFromQt(QString::fromUtf8("/home/anna/Unterschrift für Grüße.txt"));
  plat::setPathText(edit, utf8);
  EXPECT_EQ(edit.text(), QString::fromUtf8("/home/anna/Unterschrift für Grüße.txt"));
  EXPECT_EQ(plat::pathOf(edit), utf8);
  // What the player typed is the path it spells.
  edit.setText(QString::fromUtf8("/tmp/象棋.txt"));
  EXPECT_EQ(plat::pathOf(edit), "/tmp/\xE8\xB1\xA1\xE6\xA3\x8B.txt");
  QLineEdit plain;
  plain.setText(QString::fromUtf8("/tmp/Ségolène"));
  EXPECT_EQ(plat::pathOf(plain), "/tmp/S\xC3\xA9gol\xC3\xA8ne");
}

TEST_F(DialogsTest, TheScriptedServiceTakesTheDesktopsAnswerThroughTheSameConversion) {
  plat::ScriptedDialogs& d = plat::installScriptedDialogs();
  const QString chosen = makeFile(qdir(), QString::fromUtf8(kNames[2]), "1.e4 *");
  d.answerFile(chosen);
  d.answerFile(qdir());
  std::string file, folder = "start";
  ASSERT_TRUE(d.openFile({}, file));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(file, plat::pathFromQt(chosen));
  ASSERT_TRUE(d.chooseDirectory("Select directory", folder));
  EXPECT_EQ(folder, dir.path.string());
  EXPECT_EQ(d.shown.back().text, "start");
}

// What the desktop's file dialog is given for a request.
TEST_F(DialogsTest, AFileDialogStartsFromTheRequest) {
  const QString folder = QDir(qdir()).filePath(QString::fromUtf8("Partien für Anna"));
  QDir().mkpath(folder);
  struct Case {
    const char* what;
    plat::FileDialogRequest req;
    bool save;
    const char* suffix;
    QStringList filters;
    QString selectedFilter;
    QString nameBox;  // the proposed name as the dialog offers it; empty: none
  } cases[] = {
      {"save as text", {"", "Text Files|*.txt", plat::pathFromQt(folder), "Spielstand für Ösi.txt", "txt"}, true, "txt",
       {"Text Files (*.txt)"}, "Text Files (*.txt)", QString::fromUtf8("Spielstand für Ösi.txt")},
      {"the photo", {"", "BMP files|*.bmp", plat::pathFromQt(folder), "*.bmp", "bmp"}, false, "bmp", {"BMP files (*.bmp)"},
       "BMP files (*.bmp)", ""},
      {"a PGN file", {"", "*.pgn|*.pgn", plat::pathFromQt(folder), "*.pgn", ""}, false, "", {"*.pgn (*.pgn)"},
       "*.pgn (*.pgn)", ""},
      {"a pattern outside the filters", {"Save game", "All Files|*.*", plat::pathFromQt(folder), "*.pgn", "PGN"}, true,
       "PGN", {"*.pgn", "All Files (*.*)"}, "*.pgn", ""},
      {"a name to open", {"", "All Files|*.*", plat::pathFromQt(folder), "Партия.pgn", ""}, false, "",
       {"All Files (*.*)"}, "All Files (*.*)", QString::fromUtf8("Партия.pgn")},
  };
  for (const Case& c : cases) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    plat::prepareFileDialog(dialog, c.req, c.save);
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.req.title) << c.what;
    EXPECT_EQ(dialog.acceptMode(), c.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen) << c.what;
    EXPECT_EQ(dialog.fileMode(), c.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile) << c.what;
    EXPECT_EQ(dialog.testOption(QFileDialog::DontConfirmOverwrite), c.save) << c.what;
    EXPECT_EQ(dialog.directory().absolutePath(), folder) << c.what;
    EXPECT_EQ(dialog.defaultSuffix().toStdString(), c.suffix) << c.what;
    EXPECT_EQ(dialog.nameFilters(), c.filters) << c.what;
    EXPECT_EQ(dialog.selectedNameFilter(), c.selectedFilter) << c.what;
    const auto* nameBox = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(nameBox, nullptr);
    EXPECT_EQ(nameBox->text(), c.nameBox) << c.what;
  }
  // A proposed name without an extension gets the default one.
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  plat::prepareFileDialog(dialog, {"", "Text Files|*.txt", plat::pathFromQt(folder), "Brief an Jürgen", "txt"}, true);
  EXPECT_EQ(dialog.selectedFiles(), QStringList{QDir(folder).filePath(QString::fromUtf8("Brief an Jürgen.txt"))});
}

// The desktop's own dialogs, answered as a player would: the path they give is the file's.
TEST_F(DialogsTest, TheDesktopsFileDialogsAnswerTheFileSystemsBytes) {
  auto desktop = plat::makeDesktopDialogService();
  const QString folder = QDir(qdir()).filePath(QString::fromUtf8("Spiele von Jürgen"));
  for (const char* utf8 : kNames) makeFile(folder, QString::fromUtf8(utf8), utf8);
  const QString game = makeFile(folder, QString::fromUtf8("Müller.pgn"), "1.d4 *");

  // Open: the player types the name into the name box and presses Open.
  whenModal([](QWidget& w) {
    auto& d = dynamic_cast<QFileDialog&>(w);
    d.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromUtf8("Müller.pgn"));
    QMetaObject::invokeMethod(&d, "accept");
  });
  std::string chosen;
  ASSERT_TRUE(desktop->openFile({"", "*.pgn|*.pgn", plat::pathFromQt(folder), "*.pgn", ""}, chosen));
  EXPECT_EQ(chosen, plat::pathFromQt(game));
  std::string content;
  EXPECT_TRUE(plat::readFile(chosen, content));
  EXPECT_EQ(content, "1.d4 *");

  // Save: the proposed name taken as it stands; the file exists, and the path says so.
  const QString existing = QDir(folder).filePath(QString::fromUtf8(kNames[1]));
  whenModal([](QWidget& w) { QMetaObject::invokeMethod(&w, "accept"); });
  ASSERT_TRUE(desktop->saveFile({"", "Text Files|*.txt", plat::pathFromQt(folder), kNames[1], "txt"}, chosen));
  EXPECT_EQ(chosen, plat::pathFromQt(existing));
  EXPECT_TRUE(fs::exists(chosen));

  // A folder, started from one with a Russian name.
  const QString russian = QDir(folder).filePath(QString::fromUtf8("Турнир"));
  QDir().mkpath(russian);
  whenModal([](QWidget& w) { QMetaObject::invokeMethod(&w, "accept"); });
  std::string start = plat::pathFromQt(russian);
  std::string picked = start;
  ASSERT_TRUE(desktop->chooseDirectory("Select directory", picked));
  EXPECT_EQ(picked, start);
  EXPECT_TRUE(fs::is_directory(picked));

  // Cancelled: nothing chosen.
  whenModal([](QWidget& w) { QMetaObject::invokeMethod(&w, "reject"); });
  chosen = "unchanged";
  EXPECT_FALSE(desktop->openFile({"", "*.pgn|*.pgn", plat::pathFromQt(folder), "*.pgn", ""}, chosen));
  EXPECT_EQ(chosen, "unchanged");
}

// A box's caption is its kind's; a box of no kind, and the box of an error that leaves a
// handler, carry the application's title.
TEST_F(DialogsTest, BoxCaptions) {
  plat::app().Title = "VELDAN 2.0";
  const struct {
    plat::MsgType type;
    const char* caption;
    const char* expected;
  } cases[] = {
      {plat::MsgType::Warning, "", "Warning"},
      {plat::MsgType::Error, "", "Error"},
      {plat::MsgType::Information, "", "Information"},
      {plat::MsgType::Confirmation, "", "Confirm"},
      {plat::MsgType::Custom, "", "VELDAN 2.0"},
      {plat::MsgType::Error, "Own caption", "Own caption"},
  };
  auto desktop = plat::makeDesktopDialogService();
  plat::ScriptedDialogs& scripted = plat::installScriptedDialogs();
  for (const auto& c : cases) {
    QString shown;
    whenModal([&shown](QWidget& w) {
      shown = w.windowTitle();
      dynamic_cast<QMessageBox&>(w).button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(desktop->messageDlg("text", c.type, plat::mbOK, 0, c.caption), plat::mrOk);
    EXPECT_EQ(shown.toStdString(), c.expected);
    scripted.messageDlg("text", c.type, plat::mbOK, 0, c.caption);
    EXPECT_EQ(scripted.shown.back().caption, c.expected);
  }
  plat::guarded([] { throw plat::FileError("Disk full"); });
  EXPECT_EQ(scripted.shown.back().type, plat::MsgType::Error);
  EXPECT_EQ(scripted.shown.back().caption, "VELDAN 2.0");
  scripted.showMessage("plain");
  EXPECT_EQ(scripted.shown.back().caption, "VELDAN 2.0");
}

}  // namespace
