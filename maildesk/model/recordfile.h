// Files of fixed-length records without a header: record n (from 1) occupies the bytes
// (n - 1) * RecSize up to n * RecSize - 1, and the last byte of every record is its deleted
// flag (1 deleted, anything else live). A record file owns no record: it is bound to the
// caller's record buffer, which every read fills and every write stores. Records are marked
// rather than removed; Pack rewrites the file without the marked ones, SortBy in the order of
// a text field. Pack and SortBy write the new file beside the old one, sync it and rename it
// into place, so that the file is always the old one or the new one, whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shortstring.h"

namespace maildesk {

// The caller's side of the binding: a record in memory that converts to and from its RecSize
// bytes (the data bytes and then the flag byte), field by field.
class RecordBuffer {
 public:
  virtual ~RecordBuffer() = default;
  virtual void LoadRecord(const std::uint8_t* bytes) = 0;
  virtual void StoreRecord(std::uint8_t* bytes) const = 0;
};

// A text field of a record: its length byte and its room, copied from or to the record's
// bytes at `at`. A length byte above the room (a damaged file) is cut to the room.
template <std::size_t N>
void LoadTextField(plat::ShortString<N>& field, const std::uint8_t* at) {
  std::copy(at, at + N + 1, field.raw().begin());
  field.clampLength();
}
template <std::size_t N>
void StoreTextField(const plat::ShortString<N>& field, std::uint8_t* at) {
  std::copy(field.raw().begin(), field.raw().end(), at);
}

class TRecordFile {
 public:
  // Binds the buffer; RecSize := DataSize + 1; clears the buffer. No file is touched.
  TRecordFile(RecordBuffer& Buffer, std::uint32_t DataSize);
  // Closes the file when it is open.
  virtual ~TRecordFile();
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;

  // Opens an existing file for reading and writing; Opened tells whether that worked (nothing
  // is raised). A file that was open before is closed first.
  void Open(const std::string& Name);
  // Creates the file, or empties an existing one; raises plat::FileError when it cannot.
  void Create(const std::string& Name);
  // Opens the file, creating it empty only when it does not exist; true when it was created. A
  // file that exists but cannot be opened is left alone and raises plat::FileError, naming it
  // as `What` ("The mail index"); the record file then stays closed.
  bool OpenOrCreate(const std::string& Name, std::string_view What);
  // Closes the file; Opened becomes false.
  void Done();

  // At or past the end: nothing (the buffer keeps its content). Otherwise the record at the
  // position fills the buffer; the position stays. A short read raises plat::FileError.
  void Read();
  // Stores the buffer at the position, which stays; false when the write failed.
  bool Write();
  // N is clamped to Count, then to at least 1; the record there is read.
  void GoTo(long N);
  void First() { GoTo(1); }
  // Stores the buffer, with its flag set to 0, as a new last record, which becomes current.
  // A failed write raises plat::FileError and leaves the file as it was.
  void Append();
  void ClearBuffer();
  std::uint16_t Count() const;
  // 0 when not open or empty, else the number of the current record.
  std::uint16_t RecNo() const;
  // Reads the current record, flips its flag (live to 1, deleted to 0) and writes it back;
  // nothing on an empty file. A failed write raises plat::FileError.
  virtual void ToggleDeleted();
  // The buffer's flag byte is exactly 1.
  virtual bool IsDeleted() const;
  // Rewrites the file without its marked records; answers how many were dropped. The buffer
  // then holds record 1 (cleared when none is left).
  std::uint16_t Pack();
  // Empties the file and clears the buffer.
  void Zap();
  // Cuts the file back to its first `Records` records (a record appended last is taken back);
  // the position stays within the file. False when the file could not be cut.
  bool CutBack(std::uint16_t Records);
  // Replaces the whole file by `records` (whole records of RecSize bytes, in order) the way
  // Pack does: the old file stays whole until the new one is in place. The buffer then holds
  // record 1 (cleared when there is none).
  void ReplaceRecords(const std::vector<std::uint8_t>& records);
  // Rewrites the file in ascending order of a text field of the bound buffer (a field of the
  // record that the buffer holds after each read), compared byte by byte as unsigned values
  // with the record's number in five digits behind it, so that equal texts keep their order.
  // Flags travel with their records. Record 1 is current afterwards.
  template <std::size_t N>
  void SortBy(const plat::ShortString<N>& Field) {
    SortByKey([&Field] { return Field.str(); });
  }
  void SortByKey(const std::function<std::string()>& Field);
  // The buffer, with its flag set to 0, added as a new record (Over = 0) or put in place of
  // record Over, and the whole set sorted as SortBy sorts it, written as one replacement: when
  // anything fails, FileError is raised and the file is exactly as it was. Record 1 is current
  // afterwards.
  template <std::size_t N>
  void StoreSorted(const plat::ShortString<N>& Field, long Over = 0) {
    StoreSortedByKey([&Field] { return Field.str(); }, Over);
  }
  void StoreSortedByKey(const std::function<std::string()>& Field, long Over);
  // Goes through the records for one whose field equals Key exactly; true and stays there when
  // found, else false with the record that was current before.
  template <std::size_t N>
  bool Find(std::string_view Key, const plat::ShortString<N>& Field) {
    return FindKey(Key, [&Field] { return Field.str(); });
  }
  bool FindKey(std::string_view Key, const std::function<std::string()>& Field);
  // Flushes the file and its folder to the disk; false when that failed.
  bool Sync();

  std::uint16_t RecSize;
  std::string FileName;
  bool Opened = false;

 private:
  void requireOpen() const;
  // Writes `records` (whole records, in order) into a new file beside this one and renames it
  // into place, then reopens it.
  void replaceWith(const std::vector<std::uint8_t>& records);
  // The file's records, with `record` (whole bytes) added (Over = 0) or in place of record
  // Over when it is not null, sorted by Field and written as one replacement.
  void rewriteSorted(const std::function<std::string()>& Field, const std::vector<std::uint8_t>* record, long Over);
  long long size() const;

  RecordBuffer& buffer_;
  std::filesystem::path path_;  // the file, resolved when it was opened
  int fd_ = -1;
  long long pos_ = 0;
  std::vector<std::uint8_t> raw_;  // the bytes of the last record read or written
};

}  // namespace maildesk
