/*
 * Runs the settings reader and the password file on small files made in temporary folders. The
 * settings tests write INI text, hand it to readSettings with a password path, and check the
 * fields it fills, including defaults and the stop at a bad value. The password tests go from the
 * scrambling alone to the fixed-size record on disk and back. The last test joins both, since a
 * key in the settings file decides how the password is read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "errors.h"
#include "files.h"
#include "settings.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

// Binary mode keeps each \r\n as given, and the unnamed stream closes with the statement, so the
// bytes are there before the reader opens the file.
void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

}  // namespace

TEST(Settings, TemplateIsWrittenLineForLine) {
  TempDir d;
  game::writeSettingsTemplate(d.path / "veldan.ini");
  std::string text;
  ASSERT_TRUE(plat::readFile(d.path / "veldan.ini", text));
  // Key order, the blank line and the line ends all count here. The spelling Coordenates is part
  // of the file format: a reader that looked for another would miss this YES.
  EXPECT_EQ(text,
            "[SETUP]\r\n\r\nUser Name=\r\nEmail Address=\r\nSMTP server=\r\nPOP3 server=\r\nPOP3 User Name=\r\n"
            "Signature File=\r\nDisplay Coordenates=YES\r\nSend Domain Name=YES\r\nLast Game=\r\nOQMA key=\r\n"
            "Dark Squares Color=32768\r\nLight Squares Color=16777215\r\n");
  game::Settings s;
  game::readSettings(d.path / "veldan.ini", d.path / "veldan.pwd", s);
  EXPECT_TRUE(s.DisplayCoordinates);
  EXPECT_TRUE(s.SendDomainName);
  EXPECT_EQ(s.DarkSquaresColor, 32768u);
  EXPECT_EQ(s.LightSquaresColor, 16777215u);
  EXPECT_TRUE(s.POP3Password.empty());
}

TEST(Settings, FilesAreReadAsTheProfileFunctionsRead) {
  struct Case {
    const char* what;
    const char* ini;
    std::string smtp;
    bool coordinates;
    std::uint32_t dark, light;
    bool listInPlay;
  };
  // Section and key names match whatever their letter case, but a switch is on only for the exact
  // YES; yes and Yes leave it off. An empty or blank colour keeps its default, 32768 dark and
  // 16777215 light.
  const Case cases[] = {
      {"lower-case section and key", "[setup]\r\nsmtp server=mx.example.org\r\n", "mx.example.org", false, 32768, 16777215, false},
      {"YES is on", "[Setup]\r\nDisplay Coordenates=YES\r\n", "", true, 32768, 16777215, false},
      {"yes is off", "[Setup]\r\nDisplay Coordenates=yes\r\nList_only_games_in_play=Yes\r\n", "", false, 32768, 16777215, false},
      {"colours", "[Setup]\r\nDark Squares Color=255\r\nLight Squares Color=65535\r\nList_only_games_in_play=YES\r\n", "", false, 255, 65535, true},
      {"empty colour keeps its default", "[Setup]\r\nDark Squares Color=\r\nLight Squares Color=  \r\n", "", false, 32768, 16777215, false},
      {"first duplicate wins", "[Setup]\r\nSMTP Server=a\r\nSMTP Server=b\r\n", "a", false, 32768, 16777215, false},
      {"other section ignored", "[Other]\r\nSMTP Server=x\r\n[Setup]\r\n", "", false, 32768, 16777215, false},
  };
  for (const Case& c : cases) {
    TempDir d;
    writeText(d.path / "v.ini", c.ini);
    game::Settings s;
    game::readSettings(d.path / "v.ini", d.path / "v.pwd", s);
    EXPECT_EQ(s.SMTPServer, c.smtp) << c.what;
    EXPECT_EQ(s.DisplayCoordinates, c.coordinates) << c.what;
    EXPECT_EQ(s.DarkSquaresColor, c.dark) << c.what;
    EXPECT_EQ(s.LightSquaresColor, c.light) << c.what;
    EXPECT_EQ(s.ListOnlyGamesInPlay, c.listInPlay) << c.what;
  }
}

// The error leaves s partly filled: the name stays, while the light colour keeps 16777215 although
// the file says 1. Whoever catches ConvertError holds a mix of read values and defaults.
TEST(Settings, BadColourStopsTheReadingThere) {
  TempDir d;
  writeText(d.path / "v.ini",
            "[Setup]\r\nUser Name=Ann Lee\r\nDark Squares Color=green\r\nLight Squares Color=1\r\n"
            "List_only_games_in_play=YES\r\n");
  game::Settings s;
  try {
    game::readSettings(d.path / "v.ini", d.path / "v.pwd", s);
    FAIL() << "no error";
  } catch (const plat::ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'green' is not a valid integer value");
  }
  EXPECT_EQ(s.UserFullName, "Ann Lee");     // read before the colour
  EXPECT_EQ(s.LightSquaresColor, 16777215u); // not reached
  EXPECT_FALSE(s.ListOnlyGamesInPlay);
}

// Each character is XORed with the key character at its index modulo the key length. With an
// 80-character key, 81 is the shortest text that wraps. XOR undoes itself, so a second call with
// the same key restores the text.
TEST(PasswordFile, ScramblesWithTheRepeatingKey) {
  const std::string key = game::DefaultPasswordKey;
  ASSERT_EQ(key.size(), 80u);
  const std::string pw(81, 'a');
  const std::string s = game::ScrambleText(pw, key);
  ASSERT_EQ(s.size(), 81u);
  EXPECT_EQ(s[0], static_cast<char>('a' ^ key[0]));
  EXPECT_EQ(s[79], static_cast<char>('a' ^ key[79]));
  EXPECT_EQ(s[80], static_cast<char>('a' ^ key[0]));  // the key starts again
  EXPECT_EQ(game::ScrambleText(s, key), pw);
}

TEST(PasswordFile, RoundTripOwnerOnlyAndNoOldBytesLeft) {
  TempDir d;
  const fs::path f = d.path / "veldan.pwd";
  const std::string key = game::DefaultPasswordKey;
  game::writePasswordFile(f, "a much longer old password", key);
  game::writePasswordFile(f, "short", key);
  std::string rec;
  ASSERT_TRUE(plat::readFile(f, rec));
  ASSERT_EQ(rec.size(), 256u);
  // The record is an unscrambled length byte and 255 bytes of text: here 5, five scrambled bytes,
  // then 250 zeros that must have replaced the longer password.
  EXPECT_EQ(rec[0], 5);
  EXPECT_EQ(rec.substr(6), std::string(250, '\0'));
  EXPECT_EQ(rec.find("short"), std::string::npos);  // never in the clear
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(game::readPasswordFile(f, key), "short");

  const std::string long81(81, 'z');
  game::writePasswordFile(f, long81, key);
  EXPECT_EQ(game::readPasswordFile(f, key), long81);
  game::writePasswordFile(f, "", key);
  ASSERT_TRUE(plat::readFile(f, rec));
  EXPECT_EQ(rec, std::string(256, '\0'));
  EXPECT_EQ(game::readPasswordFile(f, key), "");
  // Longer than a record holds: cut to 255.
  game::writePasswordFile(f, std::string(300, 'q'), key);
  EXPECT_EQ(game::readPasswordFile(f, key), std::string(255, 'q'));
  EXPECT_EQ(game::readPasswordFile(d.path / "missing.pwd", key), "");
  // The length byte claims five characters but only two follow; a cut-off record reads as empty.
  writeText(d.path / "short.pwd", "\x05xx");
  EXPECT_EQ(game::readPasswordFile(d.path / "short.pwd", key), "");
}

TEST(PasswordFile, KeyComesFromTheSettingsFileWhenGiven) {
  TempDir d;
  writeText(d.path / "v.ini", "[Setup]\r\nPassword Key=k\r\n");
  // Written with k, so readSettings must take Password Key from the INI text before it unscrambles
  // the password.
  game::writePasswordFile(d.path / "v.pwd", "secret", "k");
  game::Settings s;
  game::readSettings(d.path / "v.ini", d.path / "v.pwd", s);
  EXPECT_EQ(s.PasswordKey, "k");
  EXPECT_EQ(s.POP3Password, "secret");
}
