#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "configdialog.h"
#include "profile.h"
#include "qtext.h"
#include "settings.h"
#include "fulldisk.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// The tests work on the program's own dialog, so an OK reaches the global settings and the main
// form as it does in normal use.
class ConfigDialogTest : public StartedProgramTest {
 protected:
  game::TConfigDialog& dialog() { return *game::windows().ConfigDialog; }
  // Registers the player under the dialog's class name and then opens the dialog; what the player
  // returns is the result of showModal. The handler stays registered until the next show()
  // replaces it, so a player that captures locals by reference must not run after they are gone.
  int show(std::function<int(game::TConfigDialog&)> player) {
    dialogs->modalHandlers["game::TConfigDialog"] = [player](QDialog& d) {
      return player(static_cast<game::TConfigDialog&>(d));
    };
    return plat::dialogs().showModal(dialog());
  }
};

}  // namespace

TEST_F(ConfigDialogTest, ShowsTheTemplatesValuesOnTheFirstRun) {
  show([](game::TConfigDialog& d) {
    EXPECT_TRUE(d.EditSendDomainName->isChecked());
    EXPECT_TRUE(d.EditCoordenates->isChecked());
    EXPECT_EQ(d.darkColor(), 32768u);
    EXPECT_EQ(d.lightColor(), 16777215u);
    // 32768 is 0x8000, and with red in the lowest byte that is a green of 128.
    EXPECT_EQ(d.EditDarkColor->palette().color(QPalette::Window), QColor(0, 128, 0));
    for (QLineEdit* e : {d.EditUserName, d.EditEmailAddress, d.EditSMTPServer, d.EditPOP3server, d.EditPOP3User,
                         d.EditPassword, d.EditSignatureFile, d.EditOQMAKey})
      EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    EXPECT_EQ(d.EditPassword->echoMode(), QLineEdit::Password);
    d.EditPassword->setText("abc");
    EXPECT_EQ(d.EditPassword->displayText(), "***");
    // These two edits only display a colour, which is changed with buttons, so they take no input
    // and have no frame.
    for (QLineEdit* swatch : {d.EditDarkColor, d.EditLightColor}) {
      EXPECT_FALSE(swatch->isEnabled());
      EXPECT_FALSE(swatch->hasFrame());
    }
    return plat::mrCancel;
  });
}

// Button1 is Cancel. The whole text of the settings file is compared, so a rewritten line or an
// added key would fail as well, and no password file may appear.
TEST_F(ConfigDialogTest, CancelChangesNothing) {
  const std::string before = readText(ini());
  const game::Settings settingsBefore = game::settings();
  show([](game::TConfigDialog& d) {
    d.EditUserName->setText("Somebody");
    d.EditPassword->setText("pw");
    d.EditCoordenates->setChecked(false);
    d.Button1->click();
    return plat::mrCancel;
  });
  EXPECT_EQ(readText(ini()), before);
  EXPECT_FALSE(fs::exists(dir.path / "veldan.pwd"));
  EXPECT_EQ(game::settings().UserFullName, settingsBefore.UserFullName);
  EXPECT_EQ(game::settings().DisplayCoordinates, settingsBefore.DisplayCoordinates);
}

TEST_F(ConfigDialogTest, OkStoresEverySettingAndTheDialogReadsThemBack) {
  // Answers to the three colour dialogs in the order of the clicks: whether a colour was chosen,
  // and which. The 0 of the cancelled one must have no effect.
  dialogs->colorAnswers = {{true, 0x0000FF}, {false, 0}, {true, 0xABCDEF}};
  show([&](game::TConfigDialog& d) {
    d.EditUserName->setText("Ann Lee");
    d.EditEmailAddress->setText("ann@example.org");
    d.EditSMTPServer->setText("smtp.example.org:2525");
    d.EditPOP3server->setText("pop.example.org");
    d.EditPOP3User->setText("ann");
    // The literal is in two parts because c is a hex digit; in one piece, \xA9c would be read as a
    // single escape.
    d.EditPassword->setText(QString::fromUtf8("s\xC3\xA9" "cret"));
    d.EditSignatureFile->setText("/home/ann/sig.txt");
    d.EditOQMAKey->setText("K-42");
    d.EditSendDomainName->setChecked(false);
    d.EditCoordenates->setChecked(false);
    d.Button3->click();  // dark: red
    d.Button4->click();  // light: cancelled, stays white
    d.Button4->click();  // light: another colour
    d.Button2->click();
    // OK sets the result when it has stored everything. It is still 0 when the dialog stays open.
    return d.result();
  });
  // The colour dialog starts black, then where it ended last.
  ASSERT_EQ(dialogs->shown.size(), 4u);
  // Entry 0 is the settings dialog itself, and the text of the other three is the colour each one
  // starts with. The last two both start with red, 255: the cancelled dialog changed nothing, and
  // the white of the light squares is not used as a start.
  EXPECT_EQ(dialogs->shown[1].text, "0");
  EXPECT_EQ(dialogs->shown[2].text, std::to_string(0x0000FF));
  EXPECT_EQ(dialogs->shown[3].text, std::to_string(0x0000FF));

  const game::Settings& s = game::settings();
  EXPECT_EQ(s.UserFullName, "Ann Lee");
  EXPECT_EQ(s.EmailAddress, "ann@example.org");
  EXPECT_EQ(s.SMTPServer, "smtp.example.org:2525");
  EXPECT_EQ(s.POP3Server, "pop.example.org");
  EXPECT_EQ(s.POP3User, "ann");
  // In memory the password is Windows-1252, one byte for each character: the accented letter typed
  // as the two UTF-8 bytes C3 A9 is the single byte E9 here.
  EXPECT_EQ(s.POP3Password, "s\xE9" "cret");
  EXPECT_EQ(s.SignatureFile, "/home/ann/sig.txt");
  EXPECT_EQ(s.MemberKey, "K-42");
  EXPECT_FALSE(s.SendDomainName);
  EXPECT_FALSE(s.DisplayCoordinates);
  EXPECT_EQ(s.DarkSquaresColor, 0x0000FFu);
  EXPECT_EQ(s.LightSquaresColor, 0xABCDEFu);
  // OK applies the setting to the main form at once. isVisibleTo leaves out whether the form
  // itself is on the screen, so the check does not depend on that.
  EXPECT_FALSE(form()->letras->isVisibleTo(form()));

  // What the next start reads is what was stored.
  game::Settings again;
  game::readSettings(ini(), dir.path / "veldan.pwd", again);
  EXPECT_EQ(again.SMTPServer, s.SMTPServer);
  EXPECT_EQ(again.POP3Password, s.POP3Password);
  EXPECT_EQ(again.DarkSquaresColor, 255u);
  EXPECT_EQ(again.LightSquaresColor, 0xABCDEFu);
  EXPECT_FALSE(again.DisplayCoordinates);
  const plat::ProfileFile file(ini());
  EXPECT_EQ(file.readString("Setup", "Display Coordenates", ""), "NO");
  EXPECT_EQ(file.readString("Setup", "Dark Squares Color", ""), "255");
  // Only the plain letters after the accented one are searched for, as they are the same bytes in
  // UTF-8 and Windows-1252.
  EXPECT_EQ(readText(ini()).find("cret"), std::string::npos);  // the password is not in the settings file

  // Opened again, the dialog shows what was stored, the password included.
  show([](game::TConfigDialog& d) {
    EXPECT_EQ(d.EditPassword->text(), QString::fromUtf8("s\xC3\xA9" "cret"));
    EXPECT_EQ(d.EditSMTPServer->text(), "smtp.example.org:2525");
    EXPECT_FALSE(d.EditCoordenates->isChecked());
    EXPECT_EQ(d.darkColor(), 255u);
    return plat::mrCancel;
  });
}

// The signature file is a path of the file system: the one the file dialog gives is stored as its
// bytes and shown by its characters, and an entry already there is kept as it is.
TEST_F(ConfigDialogTest, TheSignatureFileKeepsTheBytesOfItsPath) {
  const QString chosen = QString::fromStdString(dir.path.string()) + QString::fromUtf8("/Grüße/Unterschrift für Анна.txt");
  const std::string bytes = plat::pathFromQt(chosen);
  fs::create_directories(fs::path(bytes).parent_path());
  writeText(bytes, "-- \r\nAnna\r\n");
  dialogs->answerFile(chosen);
  show([&](game::TConfigDialog& d) {
    d.BrowseSignatureButton->click();
    EXPECT_EQ(d.EditSignatureFile->text(), chosen);
    d.Button2->click();
    return d.result();
  });
  EXPECT_EQ(game::settings().SignatureFile, bytes);
  EXPECT_TRUE(fs::exists(game::settings().SignatureFile));
  EXPECT_EQ(plat::ProfileFile(ini()).readString("Setup", "Signature File", ""), bytes);
  show([&](game::TConfigDialog& d) {
    EXPECT_EQ(d.EditSignatureFile->text(), chosen);
    return plat::mrCancel;
  });

  // An entry of bytes that are no text of the file system's (an "ü" in Windows-1252) is read
  // and written back unchanged.
  const std::string older = dir.path.string() + "/M\xFCller.txt";
  plat::ProfileFile(ini()).writeString("Setup", "Signature File", older);
  show([](game::TConfigDialog& d) {
    d.Button2->click();
    return d.result();
  });
  EXPECT_EQ(plat::ProfileFile(ini()).readString("Setup", "Signature File", ""), older);
  EXPECT_EQ(game::settings().SignatureFile, older);
}

TEST_F(ConfigDialogTest, AFailedWriteIsReported) {
  // The folder "missing" was never created, so the settings file cannot be written.
  form()->IniFileName = dir.path / "missing" / "veldan.ini";
  show([](game::TConfigDialog& d) {
    d.Button2->click();
    return d.result();
  });
  ASSERT_EQ(dialogs->messages().size(), 1u);
  // rfind with position 0 can match only at the start of the text; whatever follows the prefix is
  // left open.
  EXPECT_EQ(dialogs->messages()[0].rfind("The settings could not be saved: ", 0), 0u);
}

// The settings and the password file on a disk that is full: OK says so, the dialog stays
// open, and the files and the settings in memory are the old ones; with room again OK stores.
TEST_F(ConfigDialogTest, OnAFullDiskOkKeepsTheOldFilesAndSettingsAndTheDialogOpen) {
  const fs::path folder = dir.path / "full";
  fs::create_directory(folder);
  FullDisk disk(folder);
  form()->IniFileName = folder / "veldan.ini";
  // The password file is kept in the program's folder, so this places it beside the settings file
  // in the folder that runs full.
  game::dirs().setProgramDir(folder);
  writeText(form()->IniFileName, game::settingsTemplate());
  // Gives the folder an old password file, written with the key in use, whose bytes can be
  // compared after each failed OK.
  game::writePasswordFile(folder / "veldan.pwd", "old", game::settings().PasswordKey);
  const std::string iniBefore = readText(form()->IniFileName), pwdBefore = readText(folder / "veldan.pwd");
  const game::Settings settingsBefore = game::settings();
  auto fill = [](game::TConfigDialog& d) {
    d.EditUserName->setText("Ann Other");
    d.EditPassword->setText("new");
    d.EditCoordenates->setChecked(false);
  };
  // Either file may be the one that does not fit: the whole disk, or room for the settings only.
  for (const std::size_t room : {std::size_t{0}, iniBefore.size() + 60}) {
    // Emptied so that the message count below covers this pass only.
    dialogs->shown.clear();
    // The second pass allows 60 bytes more than the old settings file, enough for the new name, so
    // the password file is the one that fails. The settings file must be the old one even then: OK
    // may not keep one new file without the other.
    if (room == 0) disk.fill();
    else plat::setWriteFault(plat::WriteFault{folder, room});
    bool stillOpen = false;
    show([&](game::TConfigDialog& d) {
      fill(d);
      d.Button2->click();
      // Read while the player runs, because the dialog is closed with mrCancel straight
      // afterwards.
      stillOpen = d.result() == 0;
      return plat::mrCancel;
    });
    // There has to be room again before the final OK, which is expected to store both files.
    disk.release();
    EXPECT_TRUE(stillOpen) << room;
    ASSERT_EQ(dialogs->messages().size(), 1u) << room;
    EXPECT_EQ(dialogs->messages()[0].rfind("The settings could not be saved: ", 0), 0u) << dialogs->messages()[0];
    EXPECT_EQ(readText(form()->IniFileName), iniBefore) << room;
    EXPECT_EQ(readText(folder / "veldan.pwd"), pwdBefore) << room;
    EXPECT_EQ(game::settings().UserFullName, settingsBefore.UserFullName);
    EXPECT_EQ(game::settings().POP3Password, settingsBefore.POP3Password);
    EXPECT_EQ(game::settings().DisplayCoordinates, settingsBefore.DisplayCoordinates);
    // Files are replaced by way of a temporary file in the same folder, and a failed write must
    // not leave one behind.
    for (auto& e : fs::directory_iterator(folder))
      EXPECT_FALSE(plat::isReplacementTempName(e.path().filename().string())) << e.path();
  }
  // The same edits once more, now with room: the failed attempts must not have left anything that
  // blocks a later OK.
  show([&](game::TConfigDialog& d) {
    fill(d);
    d.Button2->click();
    return d.result();
  });
  EXPECT_EQ(game::settings().UserFullName, "Ann Other");
  EXPECT_EQ(game::readPasswordFile(folder / "veldan.pwd", game::settings().PasswordKey), "new");
  EXPECT_EQ(plat::ProfileFile(form()->IniFileName).readString("Setup", "Display Coordenates", ""), "NO");
}

TEST_F(ConfigDialogTest, ABadColourIsShownAndTheDialogStillOpens) {
  // Written after the program has started, so the message below shows that the dialog reads the
  // file when it opens and not only the settings in memory.
  plat::ProfileFile(ini()).writeString("Setup", "Dark Squares Color", "grey");
  const int r = show([](game::TConfigDialog& d) {
    EXPECT_EQ(d.darkColor(), 0u);  // left as it was
    return plat::mrCancel;
  });
  EXPECT_EQ(r, plat::mrCancel);
  ASSERT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(dialogs->messages()[0], "'grey' is not a valid integer value");
}

TEST_F(ConfigDialogTest, ANegativeColourIsWrittenBackAsTheNextStartReadsIt) {
  // As 32 bits without a sign this number is 4278190095, or 0xFF00000F. It has to go back into the
  // file with its sign, since 4278190095 is too large for a signed 32-bit integer.
  plat::ProfileFile(ini()).writeString("Setup", "Dark Squares Color", "-16777201");
  show([](game::TConfigDialog& d) {
    d.Button2->click();
    return d.result();
  });
  EXPECT_EQ(plat::ProfileFile(ini()).readString("Setup", "Dark Squares Color", ""), "-16777201");
  game::Settings again;
  EXPECT_NO_THROW(game::readSettings(ini(), dir.path / "veldan.pwd", again));
  EXPECT_EQ(again.DarkSquaresColor, static_cast<std::uint32_t>(-16777201));
}

// The names of the keys of the settings file, in file order.
static std::vector<std::string> keysOf(const std::string& text) {
  std::vector<std::string> keys;
  // A key is the text before the first equals sign; lines without one, such as section headings,
  // are left out.
  for (const std::string& line : plat::splitLines(text))
    if (const auto eq = line.find('='); eq != std::string::npos) keys.push_back(line.substr(0, eq));
  return keys;
}

// A text as OK stores it is the text the next start reads: line ends (pasted with a copied
// line) go, so that no text starts a line of its own in the file, and blanks are trimmed.
TEST_F(ConfigDialogTest, OkKeepsInMemoryWhatTheSettingsFileReadsBack) {
  using Edit = QLineEdit* game::TConfigDialog::*;
  using Field = std::string game::Settings::*;
  // Each row ties an edit of the dialog to its field in the settings, so one loop can fill all
  // edits and another can check all fields. typed is the raw input, and stored is what memory and
  // file must both hold after OK.
  const struct {
    Edit edit;
    Field field;
    const char* typed;
    bool pasted;
    const char* stored;
  } cases[] = {
      {&game::TConfigDialog::EditEmailAddress, &game::Settings::EmailAddress, "me@example.org\n", true,
       "me@example.org"},
      {&game::TConfigDialog::EditUserName, &game::Settings::UserFullName, "Ann Lee\nLast Game=x.vld", true,
       "Ann LeeLast Game=x.vld"},
      {&game::TConfigDialog::EditSMTPServer, &game::Settings::SMTPServer, " smtp.example.org ", false,
       "smtp.example.org"},
      {&game::TConfigDialog::EditPOP3server, &game::Settings::POP3Server, "pop.example.org\r\n", true,
       "pop.example.org"},
      {&game::TConfigDialog::EditPOP3User, &game::Settings::POP3User, "\tann \r", true, "ann"},
      {&game::TConfigDialog::EditSignatureFile, &game::Settings::SignatureFile,
       "/home/ann/sig.txt\r\nSMTP Server=evil", true, "/home/ann/sig.txtSMTP Server=evil"},
      {&game::TConfigDialog::EditOQMAKey, &game::Settings::MemberKey, "  K-42\n  ", true, "K-42"},
  };
  const std::vector<std::string> keysBefore = keysOf(readText(ini()));
  show([&](game::TConfigDialog& d) {
    for (const auto& c : cases) {
      // The operator .* binds more loosely than the dot, so this reads d.*(c.edit): the edit named
      // by the row, in this dialog.
      QLineEdit* e = d.*c.edit;
      e->clear();
      if (c.pasted) {
        QApplication::clipboard()->setText(QString::fromUtf8(c.typed));
        e->paste();
      } else {
        e->setText(QString::fromUtf8(c.typed));
      }
      // The line ends and blanks are still in the edit at this point, so it is OK that has to
      // remove them.
      EXPECT_EQ(e->text().toStdString(), c.typed) << "the edit holds the text as it came";
    }
    d.Button2->click();
    return d.result();
  });
  EXPECT_TRUE(dialogs->messages().empty());
  game::Settings again;
  game::readSettings(ini(), dir.path / "veldan.pwd", again);
  for (const auto& c : cases) {
    EXPECT_EQ(game::settings().*c.field, c.stored) << c.typed;
    EXPECT_EQ(again.*c.field, game::settings().*c.field) << c.typed;
  }
  // The name pasted above has a second line "Last Game=x.vld". Written with its line end, it would
  // have become a key of its own and set this field.
  EXPECT_EQ(again.LastGame, "");
  // Same keys in the same order: no pasted text has added a line with a key, such as a second
  // "SMTP Server".
  EXPECT_EQ(keysOf(readText(ini())), keysBefore);
}

// A password with a character that Windows-1252 has no byte for would be stored as "?" and
// fail at the server: OK refuses it and keeps the dialog open, with nothing saved.
TEST_F(ConfigDialogTest, APasswordThatCannotBeStoredIsRefused) {
  const std::string iniBefore = readText(ini());
  const game::Settings settingsBefore = game::settings();
  for (const char* password : {"\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C",  // Cyrillic
                               "gr\xC5\x91n",                                      // o with double acute
                               "key\xF0\x9F\x94\x91"}) {                          // beyond 16 bits
    dialogs->shown.clear();
    bool stillOpen = false;
    show([&](game::TConfigDialog& d) {
      d.EditUserName->setText("Ann Lee");
      d.EditPassword->setText(QString::fromUtf8(password));
      d.Button2->click();
      stillOpen = d.result() == 0;
      return plat::mrCancel;
    });
    EXPECT_TRUE(stillOpen) << password;
    ASSERT_EQ(dialogs->messages().size(), 1u) << password;
    EXPECT_EQ(dialogs->messages()[0], "The password holds characters that cannot be stored.");
    EXPECT_EQ(dialogs->shown.back().type, plat::MsgType::Error);
    // The name could have been stored, but a refused password holds back the whole OK, not just
    // its own field.
    EXPECT_EQ(readText(ini()), iniBefore) << password;
    EXPECT_FALSE(fs::exists(dir.path / "veldan.pwd")) << password;
    EXPECT_EQ(game::settings().UserFullName, settingsBefore.UserFullName);
    EXPECT_EQ(game::settings().POP3Password, settingsBefore.POP3Password);
  }
  // Every character of Windows-1252 goes through, the euro sign's byte 0x80 among them.
  show([](game::TConfigDialog& d) {
    d.EditPassword->setText(QString::fromUtf8("\xE2\x82\xAC-\xC3\xA9t\xC3\xA9"));
    d.Button2->click();
    return d.result();
  });
  // The one message is left over from the last refused password, as the log has not been emptied
  // since. This OK added none.
  EXPECT_EQ(dialogs->messages().size(), 1u);
  EXPECT_EQ(game::settings().POP3Password, "\x80-\xE9t\xE9");
  // The file gives back the same bytes as the memory holds, so the next start sends the password
  // that was typed.
  EXPECT_EQ(game::readPasswordFile(dir.path / "veldan.pwd", game::settings().PasswordKey), "\x80-\xE9t\xE9");
}
