/*
 * Keeps a file of fixed-length records and moves them one at a time through a buffer object that
 * the caller shares. Moving to a record reads its bytes into raw_ and from there into the buffer;
 * storing goes the opposite way. The position pos_ is a byte offset, while callers count records
 * from 1. Single records are written in place, but packing, sorting and replacing build the whole
 * new content in memory and rename a temporary file over the old one. The last byte of a record is
 * its deleted flag, and a value of 1 marks it.
 */
#include "recordfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "copyfile.h"
#include "errors.h"
#include "utilities.h"

namespace maildesk {

namespace fs = std::filesystem;

namespace {

// The file as it is reached now: a link is followed, a relative name taken in the working
// directory of this moment, so that later changes of the working directory do not matter.
fs::path resolved(const std::string& name) {
  // Renaming over a link would replace the link and not the file behind it, so the real path is
  // settled here. If that fails, the name is used as given.
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(name, ec), ec);
  return ec ? fs::path(name) : p;
}

plat::FileError errorOf(int err, const fs::path& file) { return plat::FileError::fromErrno(err, file.string()); }

}  // namespace

// The extra byte is the deleted flag: 157 data bytes give records of 158. Buffer must already be
// constructed, because the constructor loads zeros into it.
TRecordFile::TRecordFile(RecordBuffer& Buffer, std::uint32_t DataSize)
    : RecSize(static_cast<std::uint16_t>(DataSize + 1)), buffer_(Buffer), raw_(RecSize, 0) {
  ClearBuffer();
}

TRecordFile::~TRecordFile() { Done(); }

// Failure is reported through Opened alone, without an exception. No record is loaded yet, so the
// buffer keeps its content until the first move.
void TRecordFile::Open(const std::string& Name) {
  Done();
  FileName = Name;
  path_ = resolved(Name);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  pos_ = 0;
  Opened = fd_ >= 0;
}

void TRecordFile::Create(const std::string& Name) {
  Done();
  FileName = Name;
  path_ = resolved(Name);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw errorOf(errno, path_);
  pos_ = 0;
  Opened = true;
}

bool TRecordFile::OpenOrCreate(const std::string& Name, std::string_view What) {
  Open(Name);
  if (Opened) return false;
  const int err = errno;
  std::error_code ec;
  // The status is taken of the name itself, so a link that points nowhere also counts as existing
  // and nothing is created through it.
  if (fs::exists(fs::symlink_status(Name, ec)))
    throw plat::FileError(std::string(What) + " " + Name + " cannot be opened (" +
                          plat::FileError::fromErrno(err, "").what() + "); it is left as it is");
  Create(Name);
  return true;
}

void TRecordFile::Done() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  Opened = false;
}

void TRecordFile::requireOpen() const {
  if (!Opened) throw plat::FileError("File not open (" + FileName + ")");
}

long long TRecordFile::size() const {
  if (fd_ < 0) return 0;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw errorOf(errno, path_);
  return st.st_size;
}

void TRecordFile::Read() {
  // At or past the end the buffer stays as it was; this is what happens on an empty file.
  if (!Opened || pos_ >= size()) return;
  std::size_t done = 0;
  while (done < RecSize) {
    // pread may return fewer bytes than asked, so the loop goes on until the record is whole. The
    // buffer is loaded only after that and never sees half a record.
    const ssize_t n = ::pread(fd_, raw_.data() + done, RecSize - done, static_cast<off_t>(pos_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw errorOf(errno, path_);
    if (n == 0) throw plat::FileError("Read beyond end of file (" + path_.string() + ")");
    done += static_cast<std::size_t>(n);
  }
  buffer_.LoadRecord(raw_.data());
}

bool TRecordFile::Write() {
  if (!Opened) return false;
  buffer_.StoreRecord(raw_.data());
  return fileio::writeAll(fd_, raw_.data(), RecSize, path_, pos_) == 0;
}

// Numbers out of range are clamped: with 5 records, 9 goes to record 5 and 0 to record 1. Changes
// in the buffer that were not written are lost.
void TRecordFile::GoTo(long N) {
  const long count = Count();
  if (N > count) N = count;
  if (N < 1) N = 1;
  pos_ = static_cast<long long>(N - 1) * RecSize;
  Read();
}

void TRecordFile::Append() {
  requireOpen();
  const long long oldSize = size();
  // Record numbers are 16 bits: a record behind the last one they can reach would be written
  // over by the next append.
  if (oldSize / RecSize >= 0xFFFF)
    throw plat::FileError("The file " + path_.string() + " is full: it holds 65535 records");
  // Counting whole records puts the new one over any incomplete tail: 400 bytes of 158-byte
  // records count as 2, so writing starts at 316.
  pos_ = static_cast<long long>(Count()) * RecSize;
  buffer_.StoreRecord(raw_.data());
  raw_[RecSize - 1] = 0;
  // Loading the stored bytes back makes the buffer show the record as the file holds it, with its
  // flag cleared.
  buffer_.LoadRecord(raw_.data());
  if (const int err = fileio::writeAll(fd_, raw_.data(), RecSize, path_, pos_)) {
    // A record written in part is taken back, so that the file keeps whole records only.
    if (::ftruncate(fd_, static_cast<off_t>(oldSize)) != 0) {
    }
    throw errorOf(err, path_);
  }
}

void TRecordFile::ClearBuffer() {
  std::fill(raw_.begin(), raw_.end(), 0);
  buffer_.LoadRecord(raw_.data());
}

std::uint16_t TRecordFile::Count() const {
  if (!Opened) return 0;
  const long long n = size() / RecSize;
  return static_cast<std::uint16_t>(std::min<long long>(n, 0xFFFF));
}

std::uint16_t TRecordFile::RecNo() const {
  if (!Opened || Count() == 0) return 0;
  return static_cast<std::uint16_t>(pos_ / RecSize + 1);
}

void TRecordFile::ToggleDeleted() {
  requireOpen();
  if (Count() == 0) return;
  // The record is read afresh, so that only the flag changes on disk and unsaved edits in the
  // buffer are dropped.
  Read();
  buffer_.StoreRecord(raw_.data());
  raw_[RecSize - 1] = raw_[RecSize - 1] == 1 ? 0 : 1;
  buffer_.LoadRecord(raw_.data());
  if (const int err = fileio::writeAll(fd_, raw_.data(), RecSize, path_, pos_)) throw errorOf(err, path_);
}

// Answers for the record now in the buffer, not for the bytes on disk, so the caller has to move
// to the record first.
bool TRecordFile::IsDeleted() const {
  std::vector<std::uint8_t> bytes(RecSize);
  buffer_.StoreRecord(bytes.data());
  return bytes[RecSize - 1] == 1;
}

std::uint16_t TRecordFile::Pack() {
  requireOpen();
  const std::uint16_t count = Count();
  std::uint16_t dropped = 0;
  std::vector<std::uint8_t> kept;
  kept.reserve(static_cast<std::size_t>(count) * RecSize);
  for (long i = 1; i <= count; ++i) {
    GoTo(i);
    if (IsDeleted()) ++dropped;
    else kept.insert(kept.end(), raw_.begin(), raw_.end());
  }
  replaceWith(kept);
  // Read leaves the buffer alone on an empty file, so without this a dropped record would still
  // show there after everything was packed away.
  ClearBuffer();
  First();
  return dropped;
}

void TRecordFile::SortByKey(const std::function<std::string()>& Field) { rewriteSorted(Field, nullptr, 0); }

// An Over of 1 or more replaces that record, and 0 or less adds a new one. Content and order
// change in the same rename, so the file never holds the record out of place.
void TRecordFile::StoreSortedByKey(const std::function<std::string()>& Field, long Over) {
  requireOpen();
  if (Over > Count()) throw plat::FileError("No record " + std::to_string(Over) + " in " + path_.string());
  if (Over <= 0 && Count() >= 0xFFFF)
    throw plat::FileError("The file " + path_.string() + " is full: it holds 65535 records");
  std::vector<std::uint8_t> record(RecSize);
  // The buffer is copied first because the sorting pass loads every record through it.
  buffer_.StoreRecord(record.data());
  record[RecSize - 1] = 0;
  rewriteSorted(Field, &record, Over < 0 ? 0 : Over);
}

void TRecordFile::rewriteSorted(const std::function<std::string()>& Field, const std::vector<std::uint8_t>* record,
                                long Over) {
  requireOpen();
  const std::uint16_t count = Count();
  const long total = count + (record && Over == 0 ? 1 : 0);
  // One pass: every record read once, its key taken and its bytes kept for the new file; the
  // given record goes through the buffer too, for its key.
  std::vector<std::uint8_t> records;
  records.reserve(static_cast<std::size_t>(total) * RecSize);
  std::vector<std::pair<std::string, long>> keys;
  keys.reserve(static_cast<std::size_t>(total));
  for (long i = 1; i <= total; ++i) {
    if (record && (i == Over || i > count)) {
      std::copy(record->begin(), record->end(), raw_.begin());
      buffer_.LoadRecord(raw_.data());
    } else {
      GoTo(i);
    }
    // Field reads the buffer, which is why the record is loaded before the call. The padded number
    // keeps equal keys in file order: "Bob" in records 2 and 10 gives "Bob00002" and "Bob00010".
    keys.emplace_back(Field() + game::PadLeft(std::to_string(i), 5, '0'), i);
    records.insert(records.end(), raw_.begin(), raw_.end());
  }
  // Byte-wise, as unsigned values; every key is unique through its record number.
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint8_t> sorted;
  sorted.reserve(records.size());
  for (const auto& k : keys) {
    const auto from = records.begin() + static_cast<std::ptrdiff_t>(k.second - 1) * RecSize;
    sorted.insert(sorted.end(), from, from + RecSize);
  }
  replaceWith(sorted);
  First();
}

// Searches from the first record, marked ones included. A hit stays current in the buffer; a miss
// reads the earlier record again, which discards unsaved edits.
bool TRecordFile::FindKey(std::string_view Key, const std::function<std::string()>& Field) {
  const long remembered = RecNo();
  const std::uint16_t count = Count();
  for (long i = 1; i <= count; ++i) {
    GoTo(i);
    if (Field() == Key) return true;
  }
  if (count > 0) GoTo(remembered);
  return false;
}

bool TRecordFile::Sync() {
  if (!Opened) return false;
  return fileio::syncFile(fd_, path_) == 0 && fileio::syncFolder(path_.parent_path()) == 0;
}

void TRecordFile::Zap() {
  requireOpen();
  if (const int err = fileio::injectedFault(fileio::Step::Truncate, path_)) throw errorOf(err, path_);
  if (::ftruncate(fd_, 0) != 0) throw errorOf(errno, path_);
  pos_ = 0;
  ClearBuffer();
}

bool TRecordFile::CutBack(std::uint16_t Records) {
  if (!Opened) return false;
  const long long keep = static_cast<long long>(Records) * RecSize;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  if (st.st_size <= keep) return true;
  if (fileio::injectedFault(fileio::Step::Truncate, path_) != 0) return false;
  if (::ftruncate(fd_, static_cast<off_t>(keep)) != 0) return false;
  // A position in the removed part moves to the last record kept: with 158-byte records, keeping 3
  // leaves 474 bytes and sets it to 316. The buffer is not reloaded.
  if (pos_ >= keep) pos_ = Records > 0 ? keep - RecSize : 0;
  return true;
}

void TRecordFile::ReplaceRecords(const std::vector<std::uint8_t>& records) {
  requireOpen();
  if (records.size() % RecSize != 0)
    throw plat::FileError("Records of the wrong size for " + path_.string());
  replaceWith(records);
  ClearBuffer();
  First();
}

// Until the rename succeeds, the old file and its open descriptor are untouched, and each failure
// removes the temporary file.
void TRecordFile::replaceWith(const std::vector<std::uint8_t>& records) {
  fs::path temp;
  const int fd = fileio::createTempBeside(path_, temp);
  if (fd < 0) throw errorOf(errno, path_);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw errorOf(err, path_);
  };
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) fail(errno);
  if (const int err = fileio::writeAll(fd, records.data(), records.size(), path_)) fail(err);
  if (const int err = fileio::syncFile(fd, path_)) fail(err);
  // The descriptor counts as released even when close fails, so this branch does not use fail,
  // which would close it a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw errorOf(err, path_);
  }
  if (const int err = fileio::renameFile(temp, path_)) {
    ::unlink(temp.c_str());
    throw errorOf(err, path_);
  }
  // The new file is in place; the folder's entry is made durable, and the file opened again.
  const int syncErr = fileio::syncFolder(path_.parent_path());
  ::close(fd_);
  // The old descriptor still refers to the replaced file, so writes through it would be lost.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  pos_ = 0;
  if (fd_ < 0) {
    Opened = false;
    throw errorOf(errno, path_);
  }
  // Raised only now, so that the object is already working on the new file when the caller learns
  // that the folder was not synced.
  if (syncErr) throw errorOf(syncErr, path_.parent_path());
}

}  // namespace maildesk
