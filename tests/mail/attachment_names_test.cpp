// Attachment names from end to end: what our writer puts into a message, as Python's email
// package and our own reader read it back, and names that other mailers write, read by us and
// saved under the name the sender gave.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "msdecoder.h"
#include "msencoder.h"
#include "msmsg.h"
#include "mstext.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using mail::TmsMessage;
using testsupport::TempDir;

std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

std::string unhex(std::string_view h) {
  std::string r;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) r += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return r;
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd << "\n" << out;
  return out;
}

// The leaf parts of a written file as Python's email package reads them, "TYPE NAME" each (the
// name as the bytes it was written in, "-" for none), and its uuencoded blocks as "uu NAME".
std::vector<std::string> pythonParts(const fs::path& file) {
  const std::string out = run("/usr/bin/python3 " VELDAN_SOURCE_DIR "/tests/mail/mimeparse.py '" + file.string() + "' 2>&1");
  std::vector<std::string> parts;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, a, b;
    words >> kind >> a >> b;
    if (kind == "part") parts.push_back(a + " " + (b == "-" ? b : b == "." ? "" : unhex(b)));
    if (kind == "uu") parts.push_back("uu " + unhex(a));
    if (kind == "defects") EXPECT_EQ(a, "0") << file;
  }
  return parts;
}

std::vector<std::string> ourNames(const TmsMessage& m) {
  std::vector<std::string> names;
  for (int i = 0; i < m.Attachments.Count(); ++i) names.push_back(m.Attachments.GetItem(i).FileName);
  return names;
}

std::string data(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return s;
}

TmsMessage addressed() {
  TmsMessage m;
  m.Sender = {"Ann Lee", "ann@example.org"};
  m.Recipients.AddAddress("bob@example.org", "Bob");
  m.Subject = "Move 12";
  return m;
}

// A game attached from a folder deep enough that its path is 270 bytes long is sent under its
// own name, with the content type of its extension.
TEST(AttachmentNames, AFileAttachedByALongPathIsSentUnderItsLeaf) {
  TempDir d;
  fs::path dir = d.path;
  while (dir.string().size() < 200) dir /= "Fernschach Turniere";
  const std::size_t rest = 270 - std::string("/Spielstand.vld").size() - dir.string().size() - 1;
  dir /= std::string(rest, 'x');
  fs::create_directories(dir);
  const fs::path game = dir / "Spielstand.vld", picture = dir / "board.gif";
  ASSERT_EQ(game.string().size(), 270u);
  plat::replaceFile(game, data(500, 1));
  plat::replaceFile(picture, data(90, 2));

  const fs::path file = d.path / "out.eml";
  for (const bool withText : {true, false}) {
    TmsMessage m = addressed();
    if (withText) m.Body = {"12. Nf3"};
    m.Attachments.AddFile(picture.string());
    if (withText) m.Attachments.AddFile(game.string());
    EXPECT_EQ(m.Attachments.GetItem(0).FileName, picture.string());  // the whole path is kept
    EXPECT_EQ(m.Attachments.GetItem(0).ContentType, "image/gif");
    mail::SaveMessageToFile(file.string(), m);

    const std::vector<std::string> want =
        withText ? std::vector<std::string>{"text/plain -", "image/gif board.gif", "application/octet-stream Spielstand.vld"}
                 : std::vector<std::string>{"image/gif board.gif"};
    EXPECT_EQ(pythonParts(file), want) << withText;

    TmsMessage back;
    mail::LoadMessageFromFile(file.string(), back);
    const std::vector<std::string> names =
        withText ? std::vector<std::string>{"board.gif", "Spielstand.vld"} : std::vector<std::string>{"board.gif"};
    EXPECT_EQ(ourNames(back), names) << withText;
    EXPECT_EQ(back.Attachments.GetItem(0).ContentType, "image/gif");
    EXPECT_EQ(back.Attachments.GetItem(0).Data, data(90, 2));
  }
}

// A double quote in a file name is written as "'", so that the name inside the quotes is read
// back whole.
TEST(AttachmentNames, ADoubleQuoteInANameIsWrittenAsAnApostrophe) {
  TempDir d;
  const fs::path file = d.path / "out.eml";
  const struct {
    std::string name, written;
  } cases[] = {
      {"my \"best\" game.vld", "my 'best' game.vld"},
      {"/home/ann/Partie \"M\xFCller\".vld", "Partie 'M\xFCller'.vld"},
      {"\"quoted\".vld", "'quoted'.vld"},
  };
  for (const auto& c : cases) {
    for (const bool withText : {true, false}) {
      TmsMessage m = addressed();
      if (withText) m.Body = {"12. Nf3"};
      auto a = std::make_unique<mail::TmsAttItem>();
      a->SetFileName(c.name);
      a->Data = data(120, 3);
      m.Attachments.Add(std::move(a));
      mail::SaveMessageToFile(file.string(), m);

      std::string written;
      ASSERT_TRUE(plat::readFile(file, written));
      EXPECT_NE(written.find("; name=\"" + c.written + "\"\r\n"), std::string::npos) << written;
      EXPECT_NE(written.find("; filename=\"" + c.written + "\"\r\n"), std::string::npos) << written;

      // (Python's email package reads 8-bit bytes in a header as replacement characters)
      if (c.written.find('\xFC') == std::string::npos) {
        std::vector<std::string> want{"application/octet-stream " + c.written};
        if (withText) want.insert(want.begin(), "text/plain -");
        EXPECT_EQ(pythonParts(file), want) << c.name;
      }

      TmsMessage back;
      mail::LoadMessageFromFile(file.string(), back);
      EXPECT_EQ(ourNames(back), std::vector<std::string>{c.written}) << c.name;
      EXPECT_EQ(back.Attachments.GetItem(0).Data, data(120, 3));
    }
  }
}

// A uuencoded block's name is the whole rest of its "begin" line, blanks included.
TEST(AttachmentNames, AUuencodedNameWithBlanksComesBackWhole) {
  TempDir d;
  const fs::path file = d.path / "out.eml";
  const std::vector<std::string> names = {
      "my best game.vld",
      "Partie gegen M\xFCller.vld",
      "Partie contre Lef\xE8vre \xE0 Paris.vld",
      "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xE5\xAF\xB9\xE5\xB1\x80 1.vld",
      // begin lines longer than the line reader's 120 bytes: broken at a blank, and inside a
      // character where there is none
      "Partie gegen M\xFCller im Fernschach-Turnier der Landesmeisterschaft Nordrhein-Westfalen 2024, Runde 7, "
      "Brett 3, mit Anmerkungen von B\xE4rbel Schr\xF6" "der und J\xFCrgen Wei\xDF.vld",
      "\xE5\x9B\xBD\xE9\x99\x85\xE8\xB1\xA1\xE6\xA3\x8B\xE9\x80\x9A\xE4\xBF\xA1\xE6\xAF\x94\xE8\xB5\x9B"
      "\xE7\xAC\xAC\xE4\xB8\x89\xE8\xBD\xAE\xE5\xAF\xB9\xE5\xB1\x80\xE8\xAE\xB0\xE5\xBD\x95\xE4\xB8\x8E"
      "\xE5\x88\x86\xE6\x9E\x90\xE7\x99\xBD\xE6\x96\xB9\xE5\xAF\xB9\xE9\xBB\x91\xE6\x96\xB9\xE7\x9A\x84"
      "\xE8\xA5\xBF\xE8\xA5\xBF\xE9\x87\x8C\xE9\x98\xB2\xE5\xBE\xA1\xE7\xBA\xB3\xE4\xBC\x8A\xE9\x81\x93"
      "\xE5\xA4\xAB\xE5\x8F\x98\xE4\xBE\x8B\xE5\x9B\xBD\xE9\x99\x85\xE8\xB1\xA1\xE6\xA3\x8B\xE9\x80\x9A"
      "\xE4\xBF\xA1\xE6\xAF\x94\xE8\xB5\x9B\xE7\xAC\xAC\xE4\xB8\x89\xE8\xBD\xAE\xE5\xAF\xB9\xE5\xB1\x80"
      "\xE8\xAE\xB0\xE5\xBD\x95\xE4\xB8\x8E\xE5\x88\x86\xE6\x9E\x90\xE7\x99\xBD\xE6\x96\xB9\xE5\xAF\xB9"
      "\xE9\xBB\x91\xE6\x96\xB9\xE7\x9A\x84\xE8\xA5\xBF\xE8\xA5\xBF\xE9\x87\x8C\xE9\x98\xB2\xE5\xBE\xA1"
      "\xE7\xBA\xB3\xE4\xBC\x8A\xE9\x81\x93\xE5\xA4\xAB\xE5\x8F\x98\xE4\xBE\x8B\xE5\x9B\xBD\xE9\x99\x85"
      "\xE8\xB1\xA1\xE6\xA3\x8B\xE9\x80\x9A\xE4\xBF\xA1\xE6\xAF\x94\xE8\xB5\x9B.vld",
      "last.vld",
  };
  TmsMessage m = addressed();
  m.Encoding = mail::meUU;
  m.Body = {"The games follow."};
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto a = std::make_unique<mail::TmsAttItem>();
    a->SetFileName("/home/ann/games/" + names[i]);
    a->Data = data(100 + i, static_cast<unsigned>(i));
    m.Attachments.Add(std::move(a));
  }
  mail::SaveMessageToFile(file.string(), m);

  std::vector<std::string> uu{"text/plain -"};
  for (const auto& n : names) uu.push_back("uu " + n);
  EXPECT_EQ(pythonParts(file), uu);

  TmsMessage back;
  mail::LoadMessageFromFile(file.string(), back);
  EXPECT_EQ(ourNames(back), names);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(back.Attachments.GetItem(static_cast<int>(i)).Data, data(100 + i, static_cast<unsigned>(i)));
}

// Names outside US-ASCII as Python's email package writes them (the starred form, in pieces for
// a long name) are read in UTF-8 and saved under that name.
TEST(AttachmentNames, StarredNamesFromPythonAreSavedUnderTheirOwnName) {
  const std::vector<std::string> names = {
      "Partie gegen M\xC3\xBC" "ller.vld",
      "Partie contre Lef\xC3\xA8vre, \xC3\xA9t\xC3\xA9 2024.vld",
      // three pieces
      "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F \xD0\xBF\xD1\x80\xD0\xBE\xD1\x82\xD0\xB8\xD0\xB2 "
      "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0.vld",
      // four pieces, more than 255 bytes of header value
      "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 "
      "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x82\xD0\xB8\xD0\xB2 \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB0, "
      "\xD1\x82\xD1\x83\xD1\x80\xD0\xBD\xD0\xB8\xD1\x80 2024 \xD0\xB3\xD0\xBE\xD0\xB4\xD0\xB0.vld",
      "\xE5\xAF\xB9\xE5\xB1\x80\xE8\xAE\xB0\xE5\xBD\x95.vld",
      // three pieces
      "\xE5\x9B\xBD\xE9\x99\x85\xE8\xB1\xA1\xE6\xA3\x8B\xE9\x80\x9A\xE4\xBF\xA1\xE6\xAF\x94\xE8\xB5\x9B"
      "\xE7\xAC\xAC\xE4\xB8\x89\xE8\xBD\xAE\xE5\xAF\xB9\xE5\xB1\x80\xE8\xAE\xB0\xE5\xBD\x95.vld",
  };
  TempDir d;
  std::string cmd = "/usr/bin/python3 " VELDAN_SOURCE_DIR "/tests/mail/namebuild.py '" + d.path.string() + "'";
  for (const auto& n : names) cmd += " " + hex(n);
  run(cmd);
  std::string written;
  ASSERT_TRUE(plat::readFile(d.path / "mixed_3.eml", written));
  ASSERT_NE(written.find("filename*3*="), std::string::npos) << "Python writes the long name in pieces";

  const fs::path folder = d.path / "attach";
  fs::create_directory(folder);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string expected;
    for (int k = 0; k < 300; ++k) expected += static_cast<char>((i * 7 + k) % 256);
    for (const std::string form : {"mixed_", "single_"}) {
      const fs::path file = d.path / (form + std::to_string(i) + ".eml");
      TmsMessage m;
      mail::LoadMessageFromFile(file.string(), m);
      ASSERT_EQ(m.Attachments.Count(), 1) << file;
      EXPECT_EQ(m.Attachments.GetItem(0).FileName, names[i]) << file;
      EXPECT_EQ(m.Attachments.GetItem(0).Data, expected) << file;
      if (form == "mixed_") EXPECT_EQ(m.Body, mail::TStringList{"Your move."}) << file;
      EXPECT_EQ(m.SaveAttachment(0, folder.string()), folder / names[i]);
      std::string saved;
      EXPECT_TRUE(plat::readFile(folder / names[i], saved));
      EXPECT_EQ(saved, expected);
    }
  }
}

// Starred names written by hand: the "name" parameter of the content type, other character sets
// (saved under the name in UTF-8), and names that hold a folder once their escapes are undone,
// which still stay in their folder.
TEST(AttachmentNames, StarredNamesOfOtherMailersStayInsideTheFolder) {
  const std::string head = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n--BB\r\n"
                           "Content-Type: text/plain\r\n\r\nYour move.\r\n\r\n--BB\r\n";
  const struct {
    std::string fields, want;
  } cases[] = {
      {"Content-Type: application/octet-stream; name*=utf-8''%E5%AF%B9%E5%B1%80.vld", "\xE5\xAF\xB9\xE5\xB1\x80.vld"},
      {"Content-Type: application/octet-stream;\r\n name*0*=UTF-8''Partie%20gegen%20;\r\n name*1*=M%C3%BCller.vld",
       "Partie gegen M\xC3\xBCller.vld"},
      {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n"
       " filename*=iso-8859-1''Partie%20contre%20Lef%E8vre.vld",
       "Partie contre Lef\xC3\xA8vre.vld"},
      {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment;"
       " filename*=windows-1252''%80%20Wette.vld",
       "\xE2\x82\xAC Wette.vld"},
      {"Content-Type: application/octet-stream; name*=koi8-r''%F0%C1%D2%D4%C9%D1%20%E9%D7%C1%CE%CF%D7%C1.vld",
       "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0.vld"},
      {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment;"
       " filename*=gb2312''%B6%D4%BE%D6%BC%C7%C2%BC.vld",
       "\xE5\xAF\xB9\xE5\xB1\x80\xE8\xAE\xB0\xE5\xBD\x95.vld"},
      {"Content-Type: application/octet-stream; name*=utf-8''..%2F..%2F.ssh%2Fauthorized_keys", "authorized_keys"},
      {"Content-Type: application/octet-stream; name*=utf-8''C%3A%5CWINDOWS%5Cwin.ini", "win.ini"},
      {"Content-Type: application/octet-stream; name*=utf-8''a%00b%0D%0Ac%09.vld", "abc.vld"},
      {"Content-Type: application/octet-stream; name*=utf-8''%2E%2E", "att.0"},
      {"Content-Type: application/octet-stream; name*0*=utf-8''..%2F; name*1*=%2E%2E%2Fx.vld", "x.vld"},
  };
  TempDir d;
  const fs::path folder = d.path / "attach";
  fs::create_directory(folder);
  for (const auto& c : cases) {
    TmsMessage m;
    mail::DecodeMessage(head + c.fields + "\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--BB--\r\n", m);
    ASSERT_EQ(m.Attachments.Count(), 1) << c.fields;
    EXPECT_EQ(m.Attachments.GetItem(0).FileName, c.want) << c.fields;
    EXPECT_EQ(m.Attachments.GetItem(0).Data, "ABC");
    EXPECT_EQ(m.SaveAttachment(0, folder.string()), folder / c.want);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

}  // namespace
