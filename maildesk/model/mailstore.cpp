#include "mailstore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <map>

#include "errors.h"
#include "files.h"
#include "msmsg.h"
#include "utilities.h"

namespace maildesk {

MailIndexEntry MailIndexBuffer;
TRecordFile MailIndex(MailIndexBuffer, MailIndexEntry::DataSize);

namespace {

void loadDouble(double& v, const std::uint8_t* at) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | at[i];
  std::memcpy(&v, &bits, sizeof v);
}

void storeDouble(double v, std::uint8_t* at) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof v);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Days from 1 January of the year 1 (day 1) in the proleptic Gregorian calendar.
long long ordinal(long long y, unsigned m, unsigned d) {
  // Days from civil, shifted so that 0001-01-01 is day 1.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long fromEpoch = era * 146097 + static_cast<long long>(doe) - 719468;  // 1970-01-01 is 0
  return fromEpoch + 719163;                                                         // 1970-01-01 is 719163
}

}  // namespace

void MailIndexEntry::LoadRecord(const std::uint8_t* b) {
  LoadTextField(From, b + 0);
  LoadTextField(To, b + 26);
  LoadTextField(Subject, b + 52);
  LoadTextField(FileName, b + 113);
  HasAttachments = b[126];
  loadDouble(Date, b + 129);
  SaveCopy = b[137];
  Deleted = b[157];
}

void MailIndexEntry::StoreRecord(std::uint8_t* b) const {
  std::memset(b, 0, RecSize);
  StoreTextField(From, b + 0);
  StoreTextField(To, b + 26);
  StoreTextField(Subject, b + 52);
  StoreTextField(FileName, b + 113);
  b[126] = HasAttachments;
  storeDouble(Date, b + 129);
  b[137] = SaveCopy;
  b[157] = Deleted;
}

void OpenMailIndex(const fs::path& mailboxDir) {
  MailIndex.OpenOrCreate((mailboxDir / MailIndexName).string(), "The mail index");
}

std::string MailFolderExtension(int folder) {
  static const char* const ext[] = {"000", "001", "002", "003"};
  return folder >= 1 && folder <= 4 ? ext[folder - 1] : "";
}

std::string MailFolderOf(std::string_view fileName) {
  return std::string(fileName.size() <= 4 ? fileName : fileName.substr(fileName.size() - 4));
}

bool InMailFolder(std::string_view fileName, std::string_view ext) {
  return fileName.size() >= ext.size() + 1 && fileName.substr(fileName.size() - ext.size() - 1, 1) == "." &&
         fileName.substr(fileName.size() - ext.size()) == ext;
}

fs::path MessageFilePath(const fs::path& mailboxDir, std::string_view fileName) {
  const std::size_t cut = fileName.find_last_of("/\\:");
  const std::string_view leaf = cut == std::string_view::npos ? fileName : fileName.substr(cut + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return mailboxDir / "_";
  return mailboxDir / leaf;
}

std::string NewMessageFileName(const fs::path& mailboxDir, std::string_view ext) {
  return game::MakeUniqueFileName(mailboxDir, ext).filename().string();
}

std::vector<std::string> MessageFiles(const fs::path& mailboxDir) {
  // Every kind of entry counts: one that is no file (a folder in a message's place) is met by
  // the rebuild as a message that cannot be read, and set aside by the viewer.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(mailboxDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (plat::matchesPattern(name, "*.00?")) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

int CountMessageFiles(const fs::path& mailboxDir) { return static_cast<int>(MessageFiles(mailboxDir).size()); }

bool MailIndexConsistent(TRecordFile& index, const fs::path& mailboxDir) {
  // A marked entry waits for the pack that removes it and stands for no message: counted, it
  // would cover a message file that has no entry (a send cut off between a mark and its pack).
  const long count = index.Count();
  const long current = index.RecNo();
  long live = 0;
  for (long i = 1; i <= count; ++i) {
    index.GoTo(i);
    if (!index.IsDeleted()) ++live;
  }
  if (count > 0) index.GoTo(current);
  return live == CountMessageFiles(mailboxDir);
}

double IndexDate(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<double>(ordinal(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) +
         (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

double IndexDateFromTime(std::time_t t) {
  std::tm tm {};
  if (!::localtime_r(&t, &tm)) return 0;
  return IndexDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

double IndexDateNow() { return IndexDateFromTime(std::time(nullptr)); }

double IndexDateOfFile(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return IndexDateFromTime(st.st_mtime);
}

CivilDate CivilFromIndexDate(double date) {
  CivilDate c;
  if (!std::isfinite(date) || date < 1 || date > 3652059 + 1) return c;  // up to 31 December 9999
  const long long days = static_cast<long long>(std::floor(date));
  // Civil from days, with 1970-01-01 as 0.
  long long z = days - 719163 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (c.month <= 2));
  long long secs = std::llround((date - static_cast<double>(days)) * 86400.0);
  if (secs >= 86400) secs = 86399;
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

RebuildResult RebuildMailIndex(TRecordFile& index, MailIndexEntry& buffer, const fs::path& mailboxDir,
                               const RebuildProgress& progress) {
  RebuildResult result;
  // The Save-a-copy flag lives only in the index: keep it for every file that had an entry.
  std::map<std::string, std::uint8_t> saveCopy;
  for (long i = 1, n = index.Count(); i <= n; ++i) {
    index.GoTo(i);
    if (!index.IsDeleted() && buffer.SaveCopy) saveCopy[buffer.FileName.str()] = buffer.SaveCopy;
  }
  const std::vector<std::string> files = MessageFiles(mailboxDir);
  // The new entries are put together in memory and replace the file in one step, so that a
  // rebuild that fails or is cut off leaves the old index, and its flags, as they were.
  std::vector<std::uint8_t> records;
  mail::TmsMessage msg;
  int done = 0;
  for (const std::string& name : files) {
    ++done;
    if (progress) progress(done, static_cast<int>(files.size()), name);
    const fs::path file = mailboxDir / name;
    try {
      mail::LoadMessageFromFile(file.string(), msg);
    } catch (const std::exception&) {
      result.unreadable.push_back(name);
      continue;
    }
    index.ClearBuffer();
    buffer.From = msg.Sender.Name;
    buffer.To = msg.Recipients.Count() > 0 ? msg.Recipients.GetItem(0).Name : std::string();
    buffer.Subject = msg.Subject;
    buffer.FileName = name;
    buffer.HasAttachments = static_cast<std::uint8_t>(msg.Attachments.Count() & 0xFF);
    buffer.Date = IndexDateOfFile(file);
    const auto kept = saveCopy.find(name);
    buffer.SaveCopy = kept == saveCopy.end() ? 0 : kept->second;
    buffer.Deleted = 0;
    records.resize(records.size() + MailIndexEntry::RecSize);
    buffer.StoreRecord(records.data() + records.size() - MailIndexEntry::RecSize);
    ++result.indexed;
  }
  index.ReplaceRecords(records);
  return result;
}

}  // namespace maildesk
