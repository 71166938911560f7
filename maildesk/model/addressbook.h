// The address book "address.lst" in ProgramDir: a record file of 756-byte entries, one per
// correspondent (name, e-mail address, notes, photo), kept sorted by name. A new book starts
// with one default entry, followed once by the entries of an older text list "veldan.lst".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "recordfile.h"
#include "shortstring.h"

namespace maildesk {

namespace fs = std::filesystem;

// Layout (offset, width): Name 0 (81), Address 81 (81), Notes 162 (256), Photo 418 (81),
// reserved 499 (256, written as zeros), deleted flag 755 (1).
struct AddressEntry : RecordBuffer {
  static constexpr std::uint32_t DataSize = 755;
  static constexpr std::uint16_t RecSize = 756;

  plat::ShortString<80> Name;
  plat::ShortString<80> Address;
  plat::ShortString<255> Notes;   // may hold line breaks as CR LF
  plat::ShortString<80> Photo;    // the photo's file; relative names are taken in ProgramDir
  std::uint8_t Deleted = 0;

  void LoadRecord(const std::uint8_t* bytes) override;
  void StoreRecord(std::uint8_t* bytes) const override;
};

// The address book of the running program and the one entry in memory that every read fills
// and every write takes; after the address book closes with OK it holds the chosen entry.
extern AddressEntry AddressBuffer;
extern TRecordFile AddressBook;

inline constexpr const char* AddressBookName = "address.lst";
inline constexpr const char* OldAddressListName = "veldan.lst";
inline constexpr const char* DefaultPhotoName = "unknown.bmp";
inline constexpr const char* DefaultNotes = "Author of VELDAN";
inline constexpr const char* ImportedNotes = "Imported";

// The contact every new address book starts with, from the settings file (section "Setup",
// keys "Default Contact Name", default "VELDAN", and "Default Contact Address", default empty).
struct DefaultContact {
  std::string Name = "VELDAN";
  std::string Address;
};
inline constexpr const char* DefaultContactNameKey = "Default Contact Name";
inline constexpr const char* DefaultContactAddressKey = "Default Contact Address";
DefaultContact ReadDefaultContact(const fs::path& iniFile);

// What opening the book did.
struct AddressBookOpening {
  bool created = false;      // the file did not exist and was made with the default entry
  bool imported = false;     // the old list was there and was read
  int importedEntries = 0;
};

// Opens ProgramDir/address.lst into AddressBook. Only when it does not exist is it created, with
// the default entry and then the import of ProgramDir/veldan.lst when that exists. A book that
// exists but cannot be opened is left alone and raises plat::FileError; AddressBook then stays
// closed. A failed import raises plat::FileError after the default entry was stored.
AddressBookOpening OpenAddressBook(const fs::path& programDir, const DefaultContact& contact);

// Splits a line of the old list at its first ";", or at its first "," when it has none; false
// for a line with neither. Both parts lose their trailing blanks (TrimTrailingBlanks).
bool SplitOldAddressLine(std::string_view line, std::string& name, std::string& address);
// Blanks removed from the end while more than one character remains.
std::string TrimTrailingBlanks(std::string_view s);
// Appends one entry per usable line of the old list; answers how many. plat::FileError when
// the list cannot be read.
int ImportOldAddressList(const fs::path& oldList);

// The default entry in a cleared buffer.
void FillDefaultEntry(AddressEntry& entry, const DefaultContact& contact);

// The photo name as it is stored: a file inside ProgramDir relative to it, any other as given.
// False when the stored name does not fit the field's 80 characters.
bool PhotoNameToStore(const fs::path& programDir, const std::string& photo, std::string& stored);
// The file of a stored photo name: a relative name is taken in ProgramDir.
fs::path PhotoFile(const fs::path& programDir, std::string_view stored);

// The list item of an entry: the name, " |" and the notes (the name and a blank are the header).
std::string AddressItemText(const AddressEntry& entry);

}  // namespace maildesk
