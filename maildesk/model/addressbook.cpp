/*
 * Keeps the address book by passing entries through one shared buffer: a caller clears it, fills
 * its fields and appends, and the record file stores what the buffer then holds. Opening a missing
 * book writes the default entry first and then reads the old text list line by line into further
 * entries. The remaining functions convert photo names and build list texts without touching the
 * buffer.
 */
#include "addressbook.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "errors.h"
#include "profile.h"

namespace maildesk {

AddressEntry AddressBuffer;
// Must stay below AddressBuffer: objects of one source file are constructed in order, and the
// record file is given the buffer.
TRecordFile AddressBook(AddressBuffer, AddressEntry::DataSize);

// The offsets must match StoreRecord. Bytes 499 to 754 are reserved and not read; the deleted flag
// follows them at 755, just past DataSize.
void AddressEntry::LoadRecord(const std::uint8_t* b) {
  LoadTextField(Name, b + 0);
  LoadTextField(Address, b + 81);
  LoadTextField(Notes, b + 162);
  LoadTextField(Photo, b + 418);
  Deleted = b[755];
}

void AddressEntry::StoreRecord(std::uint8_t* b) const {
  // Zeroes the reserved bytes too, so whatever they held in the file is lost when an entry is read
  // and written back.
  std::memset(b, 0, RecSize);
  StoreTextField(Name, b + 0);
  StoreTextField(Address, b + 81);
  StoreTextField(Notes, b + 162);
  StoreTextField(Photo, b + 418);
  b[755] = Deleted;
}

DefaultContact ReadDefaultContact(const fs::path& iniFile) {
  DefaultContact c;
  const plat::ProfileFile ini(iniFile);
  c.Name = ini.readString("Setup", DefaultContactNameKey, c.Name);
  c.Address = ini.readString("Setup", DefaultContactAddressKey, c.Address);
  return c;
}

void FillDefaultEntry(AddressEntry& entry, const DefaultContact& contact) {
  entry.Name = contact.Name;
  entry.Address = contact.Address;
  entry.Notes = DefaultNotes;
  entry.Photo = DefaultPhotoName;
}

AddressBookOpening OpenAddressBook(const fs::path& programDir, const DefaultContact& contact) {
  AddressBookOpening result;
  const fs::path file = programDir / AddressBookName;
  // A false answer means that the book was already there, so neither the default entry nor the
  // import is repeated.
  if (!AddressBook.OpenOrCreate(file.string(), "The address book")) return result;
  result.created = true;
  AddressBook.ClearBuffer();
  FillDefaultEntry(AddressBuffer, contact);
  AddressBook.Append();
  const fs::path old = programDir / OldAddressListName;
  std::error_code ec;
  if (fs::is_regular_file(old, ec)) {
    result.importedEntries = ImportOldAddressList(old);
    result.imported = true;
  }
  return result;
}

// The last character stays even when it is a blank: "Ann  " gives "Ann", but three blanks give
// one.
std::string TrimTrailingBlanks(std::string_view s) {
  std::size_t n = s.size();
  while (n > 1 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// A semicolon wins even after a comma, so "Lee, Ann;abc" gives "Lee, Ann" and "abc". Blanks in
// front of a part are kept.
bool SplitOldAddressLine(std::string_view line, std::string& name, std::string& address) {
  std::size_t sep = line.find(';');
  if (sep == std::string_view::npos) sep = line.find(',');
  if (sep == std::string_view::npos) return false;
  name = TrimTrailingBlanks(line.substr(0, sep));
  address = TrimTrailingBlanks(line.substr(sep + 1));
  return true;
}

int ImportOldAddressList(const fs::path& oldList) {
  std::ifstream in(oldList, std::ios::binary);
  if (!in) throw plat::FileError::fromErrno(errno ? errno : ENOENT, oldList.string());
  int count = 0;
  std::string line;
  while (std::getline(in, line)) {
    // The file is read in binary mode, so lines ending in CR LF still carry the CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines of the old list are texts of at most 255 characters.
    if (line.size() > 255) line.resize(255);
    std::string name, address;
    AddressBook.ClearBuffer();
    if (!SplitOldAddressLine(line, name, address)) continue;
    AddressBuffer.Name = name;
    AddressBuffer.Address = address;
    AddressBuffer.Notes = ImportedNotes;
    AddressBuffer.Photo = DefaultPhotoName;
    AddressBook.Append();
    ++count;
  }
  // The loop ends on a read error as it does at the end of the list; only this test tells them
  // apart. Entries appended before the error stay in the book.
  if (in.bad()) throw plat::FileError("Disk read error (" + oldList.string() + ")");
  return count;
}

bool PhotoNameToStore(const fs::path& programDir, const std::string& photo, std::string& stored) {
  stored = photo;
  if (!photo.empty()) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(photo, ec), ec);
    const fs::path dir = fs::weakly_canonical(fs::absolute(programDir, ec), ec);
    if (!ec && !dir.empty()) {
      const fs::path rel = p.lexically_relative(dir);
      // Compares whole path components, not text: with the folder /opt/v, /opt/v/pics/a.bmp
      // becomes pics/a.bmp, while /opt/vx/a.bmp yields a path starting with ".." and is stored as
      // given.
      if (!rel.empty() && *rel.begin() != ".." && rel.is_relative()) stored = rel.string();
    }
  }
  return stored.size() <= 80;
}

fs::path PhotoFile(const fs::path& programDir, std::string_view stored) {
  const fs::path p{std::string(stored)};
  return p.is_absolute() ? p : programDir / p;
}

std::string AddressItemText(const AddressEntry& entry) { return entry.Name.str() + " |" + entry.Notes.str(); }

}  // namespace maildesk
