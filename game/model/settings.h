// The player's settings and the program's directories: process-wide, read from the settings
// file at start, changed by the settings dialog, three of them stored again at shut-down.
// The POP3 password lives apart, scrambled, in its own 256-byte file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "profile.h"

namespace game {

namespace fs = std::filesystem;

struct Directories {
  fs::path ProgramDir;  // the executable's directory
  fs::path MailboxDir;  // ProgramDir/mailbox: message files and the mail index
  fs::path GamesDir;    // ProgramDir/games: game files and their notes
  fs::path AttachDir;   // ProgramDir/attach: attachments of retrieved mail

  // Sets the four from the program's directory.
  void setProgramDir(const fs::path& dir);
};

// The scrambling key of the password file; the file is readable both ways only with the same key.
extern const char* const DefaultPasswordKey;

struct Settings {
  std::string UserFullName;
  std::string EmailAddress;
  std::string SMTPServer;
  std::string POP3Server;
  std::string POP3User;
  std::string POP3Password;  // in the clear, in memory only
  std::string SignatureFile;
  bool SendDomainName = false;
  bool DisplayCoordinates = false;
  std::string LastGame;
  std::string MemberKey;
  std::uint32_t DarkSquaresColor = 32768;      // Windows RGB value, red in the lowest byte
  std::uint32_t LightSquaresColor = 16777215;
  bool ListOnlyGamesInPlay = false;
  bool DeleteAfterRetrieving = false;
  // Not shown in the settings dialog; read from the settings file when present.
  std::string PasswordKey = DefaultPasswordKey;
  std::string SignatureEditor;  // program that edits the signature file; empty: the desktop's text editor
};

// The one instance of each, for the whole run.
Directories& dirs();
Settings& settings();

// Section and key names of the settings file.
namespace ini {
inline constexpr const char* Section = "Setup";
inline constexpr const char* UserName = "User Name";
inline constexpr const char* EmailAddress = "Email Address";
inline constexpr const char* SMTPServer = "SMTP Server";
inline constexpr const char* POP3Server = "POP3 Server";
inline constexpr const char* POP3User = "POP3 User Name";
inline constexpr const char* SignatureFile = "Signature File";
inline constexpr const char* SendDomainName = "Send Domain Name";
inline constexpr const char* DisplayCoordinates = "Display Coordenates";
inline constexpr const char* LastGame = "Last Game";
inline constexpr const char* MemberKey = "OQMA key";
inline constexpr const char* DarkSquaresColor = "Dark Squares Color";
inline constexpr const char* LightSquaresColor = "Light Squares Color";
inline constexpr const char* ListOnlyGamesInPlay = "List_only_games_in_play";
inline constexpr const char* DeleteAfterRetrieving = "Delete_messages_after_retrieving";
inline constexpr const char* PasswordKey = "Password Key";
inline constexpr const char* SignatureEditor = "Signature Editor";
}  // namespace ini

// The text of a new settings file.
std::string settingsTemplate();
// Writes the template; raises plat::FileError when the file cannot be written.
void writeSettingsTemplate(const fs::path& iniFile);

// A colour setting: the key's integer, or `current` when the key is missing or empty.
// Raises plat::ConvertError for a value that is not a whole number.
std::uint32_t readColor(const plat::ProfileFile& ini, const char* key, std::uint32_t current);

// Reads every setting in the order of the start, the password file among them. A colour that
// is not a whole number raises plat::ConvertError; the settings read before it keep their values.
void readSettings(const fs::path& iniFile, const fs::path& passwordFile, Settings& s);

// Password file: one 256-byte record, the length of the scrambled text, the text, zeros.
std::string ScrambleText(const std::string& text, const std::string& key);
std::string readPasswordFile(const fs::path& file, const std::string& key);  // empty when missing or unreadable
void writePasswordFile(const fs::path& file, const std::string& password, const std::string& key);  // raises FileError
// The 256 bytes of the password file for the password (the rest of the record zeros).
std::string PasswordRecord(const std::string& password, const std::string& key);
inline constexpr unsigned PasswordFileMode = 0600;  // only the owner may read it
inline constexpr std::size_t PasswordRecordSize = 256;

}  // namespace game
