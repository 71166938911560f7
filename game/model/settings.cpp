/*
 * Loads the player's settings from a profile file into a Settings object and keeps the password in
 * a separate fixed-size record, XORed with a key. readSettings drives the load and calls
 * readPasswordFile on the way. PasswordRecord and readPasswordFile mirror each other through
 * ScrambleText, so a change to the record layout must be made in both. dirs and settings hand out
 * shared instances, each built on first use.
 */
#include "settings.h"

#include "errors.h"
#include "files.h"

namespace game {

// 80 characters; the same for writing and reading the password file.
const char* const DefaultPasswordKey =
    "q7#Lm2@xV9pR!e4Tz8&Kw1$Hn6^Jc3*Bf5(Gd0)Ys7-Ua2+Xo9=Ei4[Pl8]Rk1{Wt6}Zq3;Nm5:Vh0<D";

Directories& dirs() {
  static Directories d;
  return d;
}

Settings& settings() {
  static Settings s;
  return s;
}

void Directories::setProgramDir(const fs::path& dir) {
  ProgramDir = dir;
  MailboxDir = dir / "mailbox";
  GamesDir = dir / "games";
  AttachDir = dir / "attach";
}

std::string settingsTemplate() {
  // The spelling "Coordenates" matches the key that readSettings looks up through
  // ini::DisplayCoordinates; changing it on one side only would make the flag read as false.
  static const char* const lines[] = {
      "[SETUP]",
      "",
      "User Name=",
      "Email Address=",
      "SMTP server=",
      "POP3 server=",
      "POP3 User Name=",
      "Signature File=",
      "Display Coordenates=YES",
      "Send Domain Name=YES",
      "Last Game=",
      "OQMA key=",
      "Dark Squares Color=32768",
      "Light Squares Color=16777215",
  };
  std::string text;
  for (const char* l : lines) text += std::string(l) + "\r\n";
  return text;
}

void writeSettingsTemplate(const fs::path& iniFile) { plat::replaceFile(iniFile, settingsTemplate()); }

std::uint32_t readColor(const plat::ProfileFile& ini, const char* key, std::uint32_t current) {
  const std::string text = ini.readString(ini::Section, key, "");
  if (text.empty()) return current;
  return static_cast<std::uint32_t>(plat::strToInt(text));
}

void readSettings(const fs::path& iniFile, const fs::path& passwordFile, Settings& s) {
  const plat::ProfileFile ini(iniFile);
  auto str = [&](const char* key) { return ini.readString(ini::Section, key, ""); };
  auto flag = [&](const char* key) { return ini.readYesNo(ini::Section, key, false); };
  s.POP3Server = str(ini::POP3Server);
  s.POP3User = str(ini::POP3User);
  // The key must be settled before the password file is read on the next line. A missing or empty
  // entry keeps the key already in s.
  if (auto k = ini.value(ini::Section, ini::PasswordKey); k && !k->empty()) s.PasswordKey = *k;
  s.POP3Password = readPasswordFile(passwordFile, s.PasswordKey);
  s.SMTPServer = str(ini::SMTPServer);
  s.EmailAddress = str(ini::EmailAddress);
  s.UserFullName = str(ini::UserName);
  s.SignatureFile = str(ini::SignatureFile);
  s.DisplayCoordinates = flag(ini::DisplayCoordinates);
  s.SendDomainName = flag(ini::SendDomainName);
  s.LastGame = str(ini::LastGame);
  s.MemberKey = str(ini::MemberKey);
  s.DarkSquaresColor = readColor(ini, ini::DarkSquaresColor, s.DarkSquaresColor);
  s.LightSquaresColor = readColor(ini, ini::LightSquaresColor, s.LightSquaresColor);
  s.ListOnlyGamesInPlay = flag(ini::ListOnlyGamesInPlay);
  s.DeleteAfterRetrieving = flag(ini::DeleteAfterRetrieving);
  s.SignatureEditor = str(ini::SignatureEditor);
}

// XOR undoes itself, so the same call scrambles and restores. The key repeats over longer text:
// with key "AB", the third character of "abc" is combined with 'A' again. The empty-key exit also
// avoids a modulo by zero.
std::string ScrambleText(const std::string& text, const std::string& key) {
  if (key.empty()) return text;
  std::string out(text.size(), '\0');
  for (std::size_t j = 0; j < text.size(); ++j) out[j] = static_cast<char>(text[j] ^ key[j % key.size()]);
  return out;
}

std::string readPasswordFile(const fs::path& file, const std::string& key) {
  std::string record;
  if (!plat::readFilePrefix(file, PasswordRecordSize, record) || record.size() < PasswordRecordSize) return {};
  // Read as unsigned, because a length above 127 would turn negative where char is signed. At most
  // 255, it keeps the text inside the record.
  const auto len = static_cast<unsigned char>(record[0]);
  return ScrambleText(record.substr(1, len), key);
}

std::string PasswordRecord(const std::string& password, const std::string& key) {
  // The cut to 255 lets the length fit in one byte and the text in the remaining 255; scrambling
  // does not change the length.
  const std::string scrambled = ScrambleText(password.substr(0, 255), key);
  std::string record(PasswordRecordSize, '\0');
  record[0] = static_cast<char>(scrambled.size());
  record.replace(1, scrambled.size(), scrambled);
  return record;
}

void writePasswordFile(const fs::path& file, const std::string& password, const std::string& key) {
  // The file is replaced whole, so no older password stays behind.
  plat::replaceFile(file, PasswordRecord(password, key), PasswordFileMode);
}

}  // namespace game
