// The address book window and its entry window in the started program: the book made at the
// first start, the import of the old list, add, edit, delete, the picker's answers, the photo,
// and the main window's buttons that take the players from the book.
#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QImage>
#include <QPushButton>

#include <optional>

#include "addressbook.h"
#include "addressdialog.h"
#include "copyfile.h"
#include "editaddressdialog.h"
#include "files.h"
#include "fulldisk.h"
#include "qtext.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using maildesk::AddressBuffer;
using maildesk::TAddressDialog;
using maildesk::TEditAddressDialog;
using testsupport::ProgramTest;
using testsupport::readText;
using testsupport::writeText;

// Rows are read from top to bottom, so a comparison with the result checks their order as well as
// their texts. A row is the name, a blank, a bar and the notes, as in "VELDAN |Author of VELDAN".
QStringList items(TAddressDialog& d) {
  QStringList v;
  for (int i = 0; i < d.ListBox->count(); ++i) v << d.ListBox->item(i)->text();
  return v;
}

// Nothing may use `book` or `editor` before startWith has filled them from the started program.
// The scripted dialogs find a handler under the class name of the window, and it stays in force
// for later openings, so a test installs it before the click that opens the window.
class AddressBookWindow : public ProgramTest {
 protected:
  // A start with a settings file, after `before` prepared the program folder.
  void startWith(const std::function<void()>& before = {}) {
    // The plain settings go down first so that `before` can overwrite them, as the import test
    // does, or put an old list beside them. The start comes after both, because the book is made
    // and the old list is read while the program starts.
    writeText(ini(), game::settingsTemplate());
    fs::copy_file(fs::path(VELDAN_SOURCE_DIR) / "maildesk/forms/unknown.bmp", dir.path / "unknown.bmp");
    if (before) before();
    start();
    book = game::windows().AddressDialog;
    editor = game::windows().EditAddressDialog;
    ASSERT_NE(book, nullptr);
    ASSERT_NE(editor, nullptr);
  }
  // The entry window answers with these fields and OK.
  void enterEntry(const std::string& name, const std::string& address, const std::string& notes,
                  const std::string& photo = {}) {
    // The handler runs later, inside a click on Add or Edit, when the arguments of this call are
    // gone; that is why it captures them by value.
    dialogs->modalHandlers["maildesk::TEditAddressDialog"] = [=](QDialog& d) {
      auto& e = static_cast<TEditAddressDialog&>(d);
      e.EditName->setText(QString::fromStdString(name));
      e.EditAddress->setText(QString::fromStdString(address));
      e.EditNotes->setPlainText(QString::fromStdString(notes));
      // An empty `photo` leaves the name that the window itself put into the field. The add test
      // depends on this when it expects the path of unknown.bmp there.
      if (!photo.empty()) e.EditImageName->setText(QString::fromStdString(photo));
      // OK is clicked rather than a result returned outright, so the window's own checks and its
      // handling of the fields run as they would for a player.
      e.okbutton->click();
      return d.result();
    };
  }
  // The address book, shown as a picker, closes after `play` acted on it.
  int pick(const std::function<void(TAddressDialog&)>& play) {
    dialogs->modalHandlers["maildesk::TAddressDialog"] = [=](QDialog& d) {
      // The window object is used again for every pick. Without this reset the answer of an
      // earlier pick could pass for the answer of this one.
      d.setResult(plat::mrNone);
      play(static_cast<TAddressDialog&>(d));
      return d.result();
    };
    return plat::dialogs().showModal(*book);
  }
  fs::path bookFile() const { return dir.path / "address.lst"; }

  TAddressDialog* book = nullptr;
  TEditAddressDialog* editor = nullptr;
};

TEST_F(AddressBookWindow, FirstStartMakesTheBookWithTheDefaultEntry) {
  startWith();
  EXPECT_EQ(fs::file_size(bookFile()), 756u);
  EXPECT_EQ(items(*book), QStringList{"VELDAN |Author of VELDAN"});
  EXPECT_TRUE(dialogs->messages().empty());
  // The column titles keep their widths also when the window is on the screen.
  book->show();
  QApplication::processEvents();
  EXPECT_EQ(book->Header1->sectionSize(0), 196);
  EXPECT_EQ(book->Header1->sectionSize(1), 42);
  book->hide();
  EXPECT_EQ(book->ListBox->PosIndent(), 200);
  EXPECT_EQ(book->ListBox->FontHeaderColor(), QColor(0, 0, 128));
}

TEST_F(AddressBookWindow, OldListImportedOnceWithItsBox) {
  // The settings are written again with a default contact, so the first entry is named Ann Lee
  // instead of VELDAN. Of the three old lines, one parts name and address with a semicolon between
  // blanks and one with a comma; the third has neither and makes no entry. One default entry and
  // two imported ones give three rows.
  startWith([&] {
    writeText(ini(), game::settingsTemplate() + "Default Contact Name=Ann Lee\r\nDefault Contact Address=ann@example.org\r\n");
    writeText(dir.path / "veldan.lst", "Zed Zorn ; zed@example.org\r\nBob,bob@example.org\r\nskipped\r\n");
  });
  EXPECT_EQ(dialogs->messages(), std::vector<std::string>{"Your old address file have been imported"});
  // In file order: the default entry, then the lines; no sort follows the creation.
  EXPECT_EQ(items(*book), (QStringList{"Ann Lee |Author of VELDAN", "Zed Zorn |Imported", "Bob |Imported"}));
  EXPECT_EQ(readText(ini()).find("Default Contact"), readText(ini()).find("Default Contact Name=Ann Lee"))
      << "the settings are only read";
}

TEST_F(AddressBookWindow, AddEditAndDeleteKeepTheBookSortedAndPacked) {
  startWith();
  // The line end typed here is a bare \n. Both the row and the stored notes are expected with
  // \r\n, so the conversion happens on the way from the entry window into the book.
  enterEntry("Adam Smith", "adam@example.org", "First line\nsecond line");
  book->AddButton->click();
  EXPECT_EQ(items(*book), (QStringList{"Adam Smith |First line\r\nsecond line", "VELDAN |Author of VELDAN"}));
  EXPECT_EQ(dialogs->shown.back().text, "maildesk::TEditAddressDialog");
  EXPECT_EQ(editor->EditImageName->text().toStdString(), (dir.path / "unknown.bmp").string());
  // First() loads the first entry into the shared AddressBuffer. Adam Smith sorts before VELDAN,
  // so the buffer then holds the entry just added.
  maildesk::AddressBook.First();
  EXPECT_EQ(AddressBuffer.Photo.str(), "unknown.bmp") << "a photo in the program folder is stored relative to it";
  EXPECT_EQ(AddressBuffer.Notes.str(), "First line\r\nsecond line");

  // Edit the first entry into a name that sorts last.
  book->ListBox->setCurrentRow(0);
  enterEntry("Zoe Adams", "zoe@example.org", "Renamed");
  book->EditButton->click();
  EXPECT_EQ(editor->EditName->text(), "Zoe Adams");
  EXPECT_EQ(items(*book), (QStringList{"VELDAN |Author of VELDAN", "Zoe Adams |Renamed"}));
  EXPECT_EQ(fs::file_size(bookFile()), 2u * 756);

  // Cancel in the entry window changes nothing.
  dialogs->modalHandlers["maildesk::TEditAddressDialog"] = [](QDialog&) { return plat::mrCancel; };
  book->AddButton->click();
  book->ListBox->setCurrentRow(1);
  book->EditButton->click();
  EXPECT_EQ(items(*book).size(), 2);

  // Delete: Cancel keeps the entry, OK removes it from the file.
  book->ListBox->setCurrentRow(1);
  // The answer for the question box must be waiting before the click, because the click does not
  // return until the box is answered.
  dialogs->messageAnswers = {plat::mrCancel};
  book->DeleteButton->click();
  EXPECT_EQ(items(*book).size(), 2);
  EXPECT_EQ(dialogs->messages().back(), "Do you want to delete this item?");
  dialogs->messageAnswers = {plat::mrOk};
  book->ListBox->setCurrentRow(1);
  book->DeleteButton->click();
  EXPECT_EQ(items(*book), QStringList{"VELDAN |Author of VELDAN"});
  // Deleting the last entry leaves a file of length 0; the file itself stays.
  book->ListBox->setCurrentRow(0);
  dialogs->messageAnswers = {plat::mrOk};
  book->DeleteButton->click();
  EXPECT_TRUE(items(*book).isEmpty());
  EXPECT_EQ(fs::file_size(bookFile()), 0u);
  // Nothing selected: Edit and Delete do nothing, without a box.
  const auto boxes = dialogs->messages().size();
  book->EditButton->click();
  book->DeleteButton->click();
  EXPECT_EQ(dialogs->messages().size(), boxes);
}

TEST_F(AddressBookWindow, NotesKeepTheirOwnBytes) {
  // A no-break space (0xA0) and the line ends come back from the entry window as they were.
  startWith();
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, \xA0 would swallow the C of Central. Qt's plain text turns a no-break space into an
  // ordinary blank, which is why the notes go through SetNotesText and NotesText.
  const std::string notes = "Caf\xE9\xA0" "Central\r\nsecond line";
  editor->SetNotesText(notes);
  EXPECT_EQ(editor->NotesText(), notes);
}

TEST_F(AddressBookWindow, ADeleteThatCannotRewriteTheBookLeavesTheEntryAsItWas) {
  // The imported entries stay in file order, so VELDAN is row 0, Bob row 1 and Carl row 2. The
  // rows chosen below count on that order, and deleting does not sort the list.
  startWith([this] { writeText(dir.path / "veldan.lst", "Bob;bob@example.org\r\nCarl;carl@example.org\r\n"); });
  ASSERT_EQ(items(*book), (QStringList{"VELDAN |Author of VELDAN", "Bob |Imported", "Carl |Imported"}));
  for (const auto step : {maildesk::fileio::Step::Write, maildesk::fileio::Step::Sync, maildesk::fileio::Step::Rename}) {
    const std::string before = readText(bookFile());
    // The hook is asked at each step of a file write; a value other than 0 makes that step fail
    // with this error number. One round therefore breaks exactly one of write, sync and rename.
    maildesk::fileio::setFaultHook([step](maildesk::fileio::Step s, const fs::path&) { return s == step ? ENOSPC : 0; });
    book->ListBox->setCurrentRow(1);
    dialogs->shown.clear();
    // Two answers are needed: the first agrees to the delete, the second closes the error box that
    // follows.
    dialogs->messageAnswers = {plat::mrOk, plat::mrOk};
    book->DeleteButton->click();
    maildesk::fileio::setFaultHook({});
    ASSERT_EQ(dialogs->messages().size(), 2u) << static_cast<int>(step);
    EXPECT_EQ(dialogs->shown[1].type, plat::MsgType::Error);
    EXPECT_EQ(readText(bookFile()), before) << static_cast<int>(step);
  }
  // Bob is kept; deleting Carl removes Carl alone, and a delete of Bob then works at once.
  book->ListBox->setCurrentRow(2);
  dialogs->messageAnswers = {plat::mrOk};
  book->DeleteButton->click();
  EXPECT_EQ(items(*book), (QStringList{"VELDAN |Author of VELDAN", "Bob |Imported"}));
  book->ListBox->setCurrentRow(1);
  dialogs->messageAnswers = {plat::mrOk};
  book->DeleteButton->click();
  EXPECT_EQ(items(*book), (QStringList{"VELDAN |Author of VELDAN"}));
}

// An Add or an Edit that cannot rewrite the book (a full disk, a failing sync or rename) is
// reported and leaves the file byte for byte as it was, with the list showing it; once there
// is room again, the same Add and Edit store each entry once.
TEST_F(AddressBookWindow, AnAddOrEditThatCannotRewriteTheBookLeavesItAsItWas) {
  using maildesk::fileio::Step;
  // This stands before startWith so that the program's files are written after the disk has been
  // set up on the program folder.
  testsupport::FullDisk disk(dir.path);
  startWith([this] { writeText(dir.path / "veldan.lst", "Bob;bob@example.org\r\n"); });
  const QStringList old{"VELDAN |Author of VELDAN", "Bob |Imported"};
  ASSERT_EQ(items(*book), old);
  const std::string before = readText(bookFile());
  // The empty optional stands for the really full disk, shown as -1 in the failure texts. That
  // round is skipped where the disk could not be mounted; the three simulated failures run
  // everywhere.
  const std::optional<Step> faults[] = {std::nullopt, Step::Write, Step::Sync, Step::Rename};  // none: the disk is full
  for (const auto& fault : faults) {
    if (!fault && !disk.mounted()) continue;
    if (fault) maildesk::fileio::setFaultHook([step = *fault](Step s, const fs::path&) { return s == step ? ENOSPC : 0; });
    else disk.fill();
    dialogs->shown.clear();
    enterEntry("Adam Smith", "adam@example.org", "New");
    book->AddButton->click();
    // The failed Add must have left the old order, so row 1 is still Bob and the Edit is tried on
    // him.
    book->ListBox->setCurrentRow(1);
    enterEntry("Zoe Adams", "zoe@example.org", "Renamed");
    book->EditButton->click();
    // Hook and disk are both put back, whichever of them was used, before anything is checked; the
    // next round and the final Add and Edit need working files.
    maildesk::fileio::setFaultHook({});
    disk.release();
    const int which = fault ? static_cast<int>(*fault) : -1;
    ASSERT_EQ(dialogs->messages().size(), 2u) << which;
    // The entry windows opened by Add and Edit are recorded here too. Only records of the kind
    // "message" are boxes, and there must be two, one for each failed change.
    for (const auto& box : dialogs->shown) {
      if (box.kind != "message") continue;
      EXPECT_EQ(box.type, plat::MsgType::Error) << which;
      EXPECT_NE(box.text.find("address.lst"), std::string::npos) << box.text;
    }
    EXPECT_EQ(readText(bookFile()), before) << which;
    EXPECT_EQ(items(*book), old) << which;
  }
  enterEntry("Adam Smith", "adam@example.org", "New");
  book->AddButton->click();
  // The first Add that succeeds also sorts the imported rows, which moves Bob in front of VELDAN.
  // He is at row 1 again, so the Edit below renames him and Zoe goes to the end. An entry left
  // over from a failed round would make the file larger than 3 * 756 bytes.
  EXPECT_EQ(items(*book), (QStringList{"Adam Smith |New", "Bob |Imported", "VELDAN |Author of VELDAN"}));
  book->ListBox->setCurrentRow(1);
  enterEntry("Zoe Adams", "zoe@example.org", "Renamed");
  book->EditButton->click();
  EXPECT_EQ(items(*book), (QStringList{"Adam Smith |New", "VELDAN |Author of VELDAN", "Zoe Adams |Renamed"}));
  EXPECT_EQ(fs::file_size(bookFile()), 3u * 756);
}

// The result only says whether something was chosen; the choice itself reaches the caller through
// AddressBuffer. After the Add, Bob Stone is row 0 and VELDAN row 1.
TEST_F(AddressBookWindow, ThePickerAnswersOkOnlyWithAChosenEntry) {
  startWith();
  enterEntry("Bob Stone", "bob@example.org", "Opponent");
  book->AddButton->click();
  EXPECT_EQ(pick([](TAddressDialog& d) {
              d.ListBox->setCurrentRow(0);
              d.OkButton->click();
            }),
            plat::mrOk);
  EXPECT_EQ(AddressBuffer.Address.str(), "bob@example.org");
  EXPECT_EQ(pick([](TAddressDialog& d) {
              d.ListBox->setCurrentRow(1);
              emit d.ListBox->itemDoubleClicked(d.ListBox->item(1));
            }),
            plat::mrOk);
  EXPECT_EQ(AddressBuffer.Name.str(), "VELDAN");
  EXPECT_EQ(pick([](TAddressDialog& d) { d.CancelButton->click(); }), plat::mrCancel);
  EXPECT_EQ(pick([](TAddressDialog& d) {
              // Selection and current row are separate in Qt's list, so both are cleared to be
              // sure that nothing counts as chosen.
              d.ListBox->clearSelection();
              d.ListBox->setCurrentRow(-1);
              d.OkButton->click();
            }),
            plat::mrCancel)
      << "OK without a choice gives callers nothing";
}

TEST_F(AddressBookWindow, MainWindowTakesThePlayersFromTheBook) {
  startWith();
  enterEntry("Bob Stone", "bob@example.org", "Opponent");
  book->AddButton->click();
  // Unlike pick, this only installs the answer; the main window's own button opens the book
  // afterwards. The row is captured by value because `choose` has returned by then.
  auto choose = [&](int row) {
    dialogs->modalHandlers["maildesk::TAddressDialog"] = [row](QDialog& d) {
      auto& a = static_cast<TAddressDialog&>(d);
      a.ListBox->setCurrentRow(row);
      a.OkButton->click();
      return d.result();
    };
  };
  choose(0);
  form()->Button2->click();
  EXPECT_EQ(form()->EditWhite->text(), "Bob Stone");
  EXPECT_EQ(form()->EditWhiteAddress->text(), "bob@example.org");
  // The default entry has no address, so choosing it must empty the address field and not leave an
  // older text there.
  choose(1);
  form()->Button1->click();
  EXPECT_EQ(form()->EditBlack->text(), "VELDAN");
  EXPECT_EQ(form()->EditBlackAddress->text(), "");
  // Cancel leaves the players as they are.
  dialogs->modalHandlers["maildesk::TAddressDialog"] = [](QDialog& d) {
    static_cast<TAddressDialog&>(d).CancelButton->click();
    return d.result();
  };
  form()->Button2->click();
  EXPECT_EQ(form()->EditWhite->text(), "Bob Stone");
  // The Utilities menu shows the book; its choice is not used.
  choose(1);
  // The item is found by its object name, which does not match its purpose; the text check makes
  // sure that it is the address book item.
  auto* menu = form()->findChild<QAction*>("Deletequeuedmail2");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text(), "Address book...");
  menu->trigger();
  EXPECT_EQ(dialogs->shown.back().text, "maildesk::TAddressDialog");
  EXPECT_EQ(form()->EditWhite->text(), "Bob Stone");
  // This button takes only the address from the book. With VELDAN chosen the address becomes
  // empty, while the name stays Bob Stone.
  choose(1);
  form()->SelectOpponentButtonClick();
  EXPECT_EQ(form()->EditWhiteAddress->text(), "");
  EXPECT_EQ(form()->EditWhite->text(), "Bob Stone");
}

TEST_F(AddressBookWindow, ABookThatCannotBeOpenedIsReportedAndLeftAlone) {
  // A folder under the book's name makes the opening fail. The start reports it once and the
  // window stays usable with an empty list, so a later Add reports again and OK in the picker has
  // nothing to choose.
  startWith([&] { fs::create_directory(dir.path / "address.lst"); });
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_NE(dialogs->messages()[0].find("cannot be opened"), std::string::npos) << dialogs->messages()[0];
  EXPECT_TRUE(fs::is_directory(dir.path / "address.lst"));
  EXPECT_TRUE(items(*book).isEmpty());
  enterEntry("Bob", "bob@example.org", "");
  book->AddButton->click();
  EXPECT_EQ(dialogs->messages().size(), 2u) << "a change reports the error";
  EXPECT_TRUE(items(*book).isEmpty());
  EXPECT_EQ(pick([](TAddressDialog& d) { d.OkButton->click(); }), plat::mrCancel);
}

TEST_F(AddressBookWindow, ThePhotoAndItsFallbacks) {
  startWith();
  const QImage unknown(QString::fromStdString((dir.path / "unknown.bmp").string()));
  ASSERT_FALSE(unknown.isNull());
  QImage photo(40, 50, QImage::Format_RGB32);
  photo.fill(QColor(200, 30, 30));
  ASSERT_TRUE(photo.save(QString::fromStdString((dir.path / "ann.png").string())));
  writeText(dir.path / "broken.bmp", "not a picture");

  const struct {
    std::string name;
    QImage expected;
  } cases[] = {
      {(dir.path / "ann.png").string(), photo},
      {"ann.png", photo},  // relative: in the program folder
      {(dir.path / "missing.bmp").string(), unknown},
      {(dir.path / "broken.bmp").string(), unknown},
  };
  // FormActivate loads the picture named in the field, so the window need not be shown. Both sides
  // are converted to one pixel format, because images of different formats do not compare as equal
  // even when they look alike.
  for (const auto& c : cases) {
    editor->EditImageName->setText(QString::fromStdString(c.name));
    editor->FormActivate();
    EXPECT_EQ(editor->ShownImage().convertToFormat(QImage::Format_RGB32), c.expected.convertToFormat(QImage::Format_RGB32))
        << c.name;
  }
  // Without unknown.bmp as well: no picture, no box.
  fs::remove(dir.path / "unknown.bmp");
  editor->EditImageName->setText("missing.bmp");
  editor->FormActivate();
  EXPECT_TRUE(editor->ShownImage().isNull());
  EXPECT_TRUE(dialogs->messages().empty());

  // A chosen photo that cannot be read: the error box, the old name kept.
  editor->EditImageName->setText("ann.png");
  // The file dialog answers "accepted" with a file that is no picture. The field keeps ann.png and
  // one box appears; the good choice after it puts the full path into the field and adds no box.
  dialogs->fileAnswers = {{true, (dir.path / "broken.bmp").string()}};
  editor->Button1->click();
  EXPECT_EQ(editor->EditImageName->text(), "ann.png");
  ASSERT_EQ(dialogs->messages().size(), 1u);
  dialogs->fileAnswers = {{true, (dir.path / "ann.png").string()}};
  editor->Button1->click();
  EXPECT_EQ(editor->EditImageName->text().toStdString(), (dir.path / "ann.png").string());

  // A photo name that does not fit the book is refused with a box; the window stays open.
  editor->setResult(plat::mrNone);
  editor->EditImageName->setText(QString::fromStdString("/elsewhere/" + std::string(80, 'p') + ".bmp"));
  editor->okbutton->click();
  EXPECT_EQ(editor->result(), plat::mrNone);
  EXPECT_EQ(dialogs->messages().size(), 2u);
}

// Photos picked in the desktop's dialog under accented names, outside the program folder and in
// it: shown, stored in the book as the bytes of their paths, and found again; an entry of bytes
// that are no text of the file system's is found and kept as it is.
TEST_F(AddressBookWindow, PhotosUnderNamesOfTheDesktop) {
  testsupport::TempDir elsewhere;
  startWith();
  QImage photo(40, 50, QImage::Format_RGB32);
  photo.fill(QColor(30, 160, 30));
  const QString outside = QString::fromStdString(elsewhere.path.string()) + QString::fromUtf8("/Bilder für Анна/Jürgen.bmp");
  const QString inside = QString::fromStdString(dir.path.string()) + QString::fromUtf8("/Fotos/Ségolène 象.bmp");
  for (const QString& p : {outside, inside}) {
    fs::create_directories(fs::path(plat::pathFromQt(p)).parent_path());
    ASSERT_TRUE(photo.save(p, "BMP")) << p.toStdString();
  }
  const auto rgb = [](const QImage& i) { return i.convertToFormat(QImage::Format_RGB32); };
  const struct {
    const char* name;
    QString chosen;
    std::string stored;
  } cases[] = {
      {"Anna", outside, plat::pathFromQt(outside)},
      {"Bert", inside, plat::pathFromQt(QString::fromUtf8("Fotos/Ségolène 象.bmp"))},
  };
  for (const auto& c : cases) {
    dialogs->answerFile(c.chosen);
    dialogs->modalHandlers["maildesk::TEditAddressDialog"] = [&](QDialog& d) {
      auto& e = static_cast<TEditAddressDialog&>(d);
      e.EditName->setText(c.name);
      e.Button1->click();
      EXPECT_EQ(e.EditImageName->text(), c.chosen);
      EXPECT_EQ(rgb(e.ShownImage()), rgb(photo)) << c.name;
      e.okbutton->click();
      return d.result();
    };
    book->AddButton->click();
    EXPECT_TRUE(dialogs->messages().empty()) << dialogs->messages().back();
    ASSERT_EQ(dialogs->shown.back().kind, "open");
    EXPECT_EQ(dialogs->shown.back().file.fileName, "*.bmp");
    EXPECT_EQ(dialogs->shown.back().file.defaultExt, "bmp");
  }
  for (long i = 0; i < 2; ++i) {
    maildesk::AddressBook.GoTo(i + 1);
    EXPECT_EQ(AddressBuffer.Photo.str(), cases[i].stored) << cases[i].name;
  }
  // An older entry whose photo's name is Windows-1252 bytes.
  const std::string older = "M\xFCller.bmp";
  std::string bmp;
  ASSERT_TRUE(plat::readFile(plat::pathFromQt(inside), bmp));
  writeText(dir.path / older, bmp);
  maildesk::AddressBook.GoTo(2);
  AddressBuffer.Photo = older;
  ASSERT_TRUE(maildesk::AddressBook.Write());
  // Each shown again finds its photo (not the unknown person's); OK keeps what is stored.
  for (long i = 0; i < 2; ++i) {
    book->ListBox->setCurrentRow(static_cast<int>(i));
    dialogs->modalHandlers["maildesk::TEditAddressDialog"] = [&](QDialog& d) {
      auto& e = static_cast<TEditAddressDialog&>(d);
      EXPECT_EQ(rgb(e.ShownImage()), rgb(photo)) << i;
      e.okbutton->click();
      return d.result();
    };
    book->EditButton->click();
    maildesk::AddressBook.GoTo(i + 1);
    EXPECT_EQ(AddressBuffer.Photo.str(), i == 0 ? cases[0].stored : older);
  }
}

// Pictures for a person to look at: written only when VELDAN_SCREENSHOTS names a folder.
TEST_F(AddressBookWindow, Screenshots) {
  const char* out = std::getenv("VELDAN_SCREENSHOTS");
  if (!out || !*out) GTEST_SKIP() << "VELDAN_SCREENSHOTS is not set";
  const fs::path folder = out;
  startWith();
  const struct {
    const char *name, *address, *notes;
  } people[] = {
      {"Ann Lee", "ann@example.org", "Opponent in the autumn cup, plays the French\nsends on Sundays"},
      {"Bob Stone", "bob@example.org", "Tournament director of the club championship"},
      {"Carla Ruiz", "carla@example.org", "Round 3, board 2"},
  };
  for (const auto& p : people) {
    enterEntry(p.name, p.address, p.notes);
    book->AddButton->click();
  }
  // The sorted rows are Ann, Bob, Carla and VELDAN, so the picture shows Bob Stone highlighted.
  book->ListBox->setCurrentRow(1);
  auto save = [&](QWidget& w, const char* name) {
    w.show();
    QApplication::processEvents();
    ASSERT_TRUE(w.grab().save(QString::fromStdString((folder / name).string())));
    w.hide();
  };
  save(*book, "address-book.png");
  // A photo of its own: a drawn portrait.
  QImage photo(97, 121, QImage::Format_RGB32);
  photo.fill(QColor(120, 170, 220));
  {
    // The painter lives in a block of its own because it must be finished before the image is
    // saved. Qt counts angles in sixteenths of a degree, so 180 * 16 draws half a round for the
    // hair. The lower ellipse starts at 130 - 44 = 86 and runs past the bottom edge at 121, which
    // leaves only the shoulders.
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(240, 200, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(48, 46), 24, 30);
    p.setBrush(QColor(60, 40, 30));
    p.drawChord(QRect(22, 10, 52, 40), 0, 180 * 16);
    p.setBrush(QColor(180, 40, 40));
    p.drawEllipse(QPoint(48, 130), 46, 44);
    p.setBrush(Qt::black);
    p.drawEllipse(QPoint(39, 44), 3, 3);
    p.drawEllipse(QPoint(57, 44), 3, 3);
  }
  ASSERT_TRUE(photo.save(QString::fromStdString((dir.path / "ann.bmp").string())));
  editor->EditName->setText("Ann Lee");
  editor->EditAddress->setText("ann@example.org");
  editor->SetNotesText("Opponent in the autumn cup, plays the French\r\nsends on Sundays");
  editor->EditImageName->setText(QString::fromStdString((dir.path / "ann.bmp").string()));
  editor->FormActivate();
  save(*editor, "edit-address-photo.png");
  editor->EditImageName->setText(QString::fromStdString((dir.path / "unknown.bmp").string()));
  editor->FormActivate();
  save(*editor, "edit-address-unknown.png");
}

}  // namespace
