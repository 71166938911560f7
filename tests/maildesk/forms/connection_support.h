// Helpers of the connection window's tests: a started program whose settings point at test
// servers, queued messages in its mail store, and received messages made by hand.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <set>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectiondialog.h"
#include "mailservers.h"
#include "mailstore.h"
#include "msmsg.h"
#include "testsupport.h"
#include "utilities.h"

namespace connsupport {

namespace fs = std::filesystem;

inline std::string base64(std::string_view data) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out, line;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(data[i]);
    const unsigned b1 = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0;
    const unsigned b2 = i + 2 < data.size() ? static_cast<unsigned char>(data[i + 2]) : 0;
    line += abc[b0 >> 2];
    line += abc[((b0 & 3) << 4) | (b1 >> 4)];
    line += i + 1 < data.size() ? abc[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    line += i + 2 < data.size() ? abc[b2 & 63] : '=';
    if (line.size() >= 76) {
      out += line + "\r\n";
      line.clear();
    }
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

struct Part {
  std::string name;  // empty: a part without a name
  std::string data;
};

// A MIME message as another mail program sends it: a text part and base64 attachments.
inline std::string rawMessage(const std::string& fromName, const std::string& to, const std::string& subject,
                              const std::string& body, const std::vector<Part>& parts = {}) {
  std::string m = "From: " + fromName + " <sender@example.org>\r\nTo: Player <" + to + ">\r\nSubject: " + subject +
                  "\r\nMime-Version: 1.0\r\n";
  if (parts.empty()) return m + "Content-Type: text/plain\r\n\r\n" + body + "\r\n";
  m += "Content-Type: multipart/mixed; boundary=\"=BOUND=\"\r\n\r\nThis is a MIME message.\r\n\r\n";
  m += "--=BOUND=\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n\r\n";
  for (const Part& p : parts) {
    m += "--=BOUND=\r\nContent-Type: application/octet-stream";
    if (!p.name.empty()) m += "; name=\"" + p.name + "\"";
    m += "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64(p.data) + "\r\n";
  }
  return m + "--=BOUND=--\r\n";
}

// Files under a folder (relative path -> bytes; links as "-> target").
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = fs::relative(it->path(), root);
    if (it->is_symlink()) files[rel.string()] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) files[rel.string()] = testsupport::readText(it->path());
  }
  return files;
}

// The mail index of the program started in this mailbox (the viewer opens it at start; opened
// here when it is not open on this mailbox yet).
inline void openIndexOf(const fs::path& box) {
  if (!maildesk::MailIndex.Opened || fs::path(maildesk::MailIndex.FileName) != box / maildesk::MailIndexName)
    maildesk::OpenMailIndex(box);
}

// A message queued as the editor queues it: a new ".002" file and its index entry.
inline fs::path queueMessage(const fs::path& box, const std::string& to, const std::string& subject, bool saveCopy,
                             const std::vector<Part>& attachments = {}) {
  mail::TmsMessage m;
  m.Sender.Name = "Pat Player";
  m.Sender.Address = "player@example.org";
  m.Recipients.AddAddress(to, "Opponent");
  m.Subject = subject;
  m.Body = {"1. e4 e5", "", "Pat"};
  for (const Part& p : attachments) {
    auto a = std::make_unique<mail::TmsAttItem>();
    a->SetFileName(p.name);
    a->Data = p.data;
    m.Attachments.Add(std::move(a));
  }
  const fs::path file = box / maildesk::NewMessageFileName(box, "002");
  mail::SaveMessageToFile(file.string(), m);
  maildesk::MailIndex.ClearBuffer();
  maildesk::MailIndexEntry& e = maildesk::MailIndexBuffer;
  e.From = "Pat Player";
  e.To = "Opponent";
  e.Subject = subject;
  e.FileName = file.filename().string();
  e.HasAttachments = static_cast<std::uint8_t>(attachments.size());
  e.Date = maildesk::IndexDateNow();
  e.SaveCopy = saveCopy ? 1 : 0;
  maildesk::MailIndex.Append();
  return file;
}

struct IndexRow {
  std::string from, to, subject, fileName;
  int hasAttachments = 0;
  int saveCopy = 0;
};

// The live entries of the mail index, in order.
inline std::vector<IndexRow> indexRows() {
  std::vector<IndexRow> rows;
  for (int i = 1; i <= maildesk::MailIndex.Count(); ++i) {
    maildesk::MailIndex.GoTo(i);
    const maildesk::MailIndexEntry& e = maildesk::MailIndexBuffer;
    if (maildesk::MailIndex.IsDeleted()) continue;
    rows.push_back({e.From.str(), e.To.str(), e.Subject.str(), e.FileName.str(), e.HasAttachments, e.SaveCopy});
  }
  return rows;
}

// A started program whose connection window retrieves from a dovecot of its own, one mailbox
// per test: the users Prefix0, Prefix1, ... (passwords pw0, pw1, ...), the next one for each test.
template <char Prefix, int Users>
class PopMailboxTest : public testsupport::StartedProgramTest {
 protected:
  static inline mailservers::Pop3Server* pop = nullptr;
  static inline std::string popMissing;
  static inline int nextUser = 0;

  static void SetUpTestSuite() {
    try {
      std::vector<mailservers::User> users;
      for (int i = 0; i < Users; ++i) users.push_back({Prefix + std::to_string(i), "pw" + std::to_string(i)});
      pop = new mailservers::Pop3Server(users);
    } catch (const std::exception& e) {
      popMissing = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete pop;
    pop = nullptr;
  }

  void SetUp() override {
    StartedProgramTest::SetUp();
    ASSERT_NE(pop, nullptr) << popMissing;
    const int n = nextUser++;
    user = Prefix + std::to_string(n);
    address = user + "@example.org";
    game::Settings& s = game::settings();
    s.POP3Server = pop->address();
    s.POP3User = user;
    s.POP3Password = "pw" + std::to_string(n);
    s.UserFullName = "Pat Player";
    s.EmailAddress = "player@example.org";
    w = game::windows().ConnectionDialog;
    ASSERT_NE(w, nullptr);
    openIndexOf(box());
    w->UpdateServerName();  // as the window's creation did with the settings of its start
  }

  fs::path box() const { return game::dirs().MailboxDir; }
  fs::path games() const { return game::dirs().GamesDir; }
  fs::path attach() const { return game::dirs().AttachDir; }
  std::vector<std::string> logSince(std::size_t from) const {
    const auto& l = w->LogLines();
    return {l.begin() + static_cast<long>(std::min(from, l.size())), l.end()};
  }

  std::string user, address;
  maildesk::TConnectionDialog* w = nullptr;
};

}  // namespace connsupport
