// The mail store: one message file per message in MailboxDir, its folder given by the file's
// extension ("000" New mail, "001" Read Mail, "002" Queued Mail, "003" Sent Mail), and the
// index "mail.lst", a record file of 158-byte entries, one per message file, which repeats what
// the folder lists show and keeps the one fact that lives only there: whether a queued message
// stays in Sent Mail after sending.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recordfile.h"
#include "shortstring.h"

namespace maildesk {

namespace fs = std::filesystem;

// One entry of the index. Layout (offset, width): From 0 (26), To 26 (26), Subject 52 (61),
// FileName 113 (13), HasAttachments 126 (1), reserved 127 (2), Date 129 (8, a little-endian
// IEEE double), SaveCopy 137 (1), reserved 138 (19), deleted flag 157 (1).
struct MailIndexEntry : RecordBuffer {
  static constexpr std::uint32_t DataSize = 157;
  static constexpr std::uint16_t RecSize = 158;

  plat::ShortString<25> From;      // the sender's name
  plat::ShortString<25> To;        // the first recipient's name
  plat::ShortString<60> Subject;
  plat::ShortString<12> FileName;  // the message file's bare name, "12345678.002"
  std::uint8_t HasAttachments = 0; // the low byte of the number of attachments
  double Date = 0;                 // days from 1 January of the year 1 (day 1), the time as the fraction
  std::uint8_t SaveCopy = 0;       // non-zero: keep the message in Sent Mail after sending
  std::uint8_t Deleted = 0;        // 1 deleted

  void LoadRecord(const std::uint8_t* bytes) override;
  void StoreRecord(std::uint8_t* bytes) const override;
};

// The index of the running program, bound to its buffer; opened at start (OpenMailIndex).
extern MailIndexEntry MailIndexBuffer;
extern TRecordFile MailIndex;

inline constexpr const char* MailIndexName = "mail.lst";

// Opens MailboxDir/mail.lst into MailIndex, creating it empty only when it does not exist. An
// index that exists but cannot be opened is left alone and raises plat::FileError (so that
// nothing empties it); MailIndex then stays closed.
void OpenMailIndex(const fs::path& mailboxDir);

// Folder extensions by folder number 1..4 ("" for any other number).
std::string MailFolderExtension(int folder);
// The folder part of a message file name: its last four characters (".002").
std::string MailFolderOf(std::string_view fileName);
// The entry's file belongs to the folder with this extension: it ends in exactly "." + ext.
bool InMailFolder(std::string_view fileName, std::string_view ext);

// The full name of an entry's message file. Only the name's last part counts, so that an entry
// never names a file outside the mailbox.
fs::path MessageFilePath(const fs::path& mailboxDir, std::string_view fileName);
// A bare name for a new message file of a folder: eight random digits and the extension, a
// name not yet taken in the mailbox.
std::string NewMessageFileName(const fs::path& mailboxDir, std::string_view ext);

// The number of message files of the four folders: the entries of the mailbox of any kind whose
// names match "*.00?" (letter case ignored).
int CountMessageFiles(const fs::path& mailboxDir);
// The message files of the four folders (as counted), sorted by name.
std::vector<std::string> MessageFiles(const fs::path& mailboxDir);
// The index is taken as consistent when it has as many live entries as there are message
// files (marked entries are not counted). Goes through the entries and comes back to the one
// that was current, which the buffer then holds again.
bool MailIndexConsistent(TRecordFile& index, const fs::path& mailboxDir);

// Index dates: the whole part counts days with 1 January of the year 1 as day 1 (proleptic
// Gregorian calendar), the fraction is the time of day.
double IndexDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// A moment in local time.
double IndexDateFromTime(std::time_t t);
double IndexDateNow();
// The last-modified time of a file; 0 when it cannot be read.
double IndexDateOfFile(const fs::path& file);
struct CivilDate {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
CivilDate CivilFromIndexDate(double date);

// Progress of a rebuild: `done` of `total` files, the one being read now.
using RebuildProgress = std::function<void(int done, int total, const std::string& name)>;
struct RebuildResult {
  int indexed = 0;
  std::vector<std::string> unreadable;  // message files that could not be read (not indexed)
};
// Replaces the index by one entry per message file of the mailbox, in sorted name order: the
// sender's and the first recipient's names, the subject, the bare file name, the
// number of attachments, the file's last-modified time and, for a file that already had an
// entry, its Save-a-copy flag (0 for the others). The new index is written beside the old one
// and renamed into place, so a rebuild that fails or is cut off leaves the old index whole.
// The buffer is the one the index is bound to. Index errors raise plat::FileError.
RebuildResult RebuildMailIndex(TRecordFile& index, MailIndexEntry& buffer, const fs::path& mailboxDir,
                               const RebuildProgress& progress = {});

}  // namespace maildesk
