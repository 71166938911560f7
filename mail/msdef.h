// The small types a mail message is made of: one address, an owned list of addresses, one
// attachment, an owned list of attachments, the raw header lines, and the routines that read
// and remove header fields. Texts are bytes (Windows-1252) in std::string; the texts that the
// mail code keeps are at most 255 bytes long, and the routines of this unit cut what they store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace mail {

// How a message is written: MIME 1.0, or plain RFC 822 text with uuencoded attachments.
enum TMsgEncoding : std::uint8_t { meMIME = 0, meUU = 1 };
// The character set of the text part: "us-ascii" in 7 bit, or "iso-8859-1" quoted-printable.
enum TCharSet : std::uint8_t { csUSASCII = 0, csISO8859 = 1 };
enum TPriority : std::uint8_t { ptLow = 0, ptNormal = 1, ptHigh = 2 };

// Events of the protocol components. Sender is the component that fires the event.
using TmsProgressEvent = std::function<void(void* sender, int perc)>;
using TmsNumNotifyEvent = std::function<void(void* sender, int num)>;
using TmsUserMsgSaveEvent = std::function<void(void* sender, int num, std::string& contents)>;

// A string list: one entry per line.
using TStringList = std::vector<std::string>;
// Raw header lines, one per entry, in the order of the message; a continuation line (one that
// begins with a blank or a tab) is an entry of its own.
using TmsHeaders = TStringList;

// The run time's error for an index outside a list: "List index out of bounds (n)".
class EListError : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

// The longest text that the mail code keeps (subject, names, addresses, file names).
inline constexpr std::size_t MaxShortText = 255;
// `s` cut to 255 bytes.
std::string Cut255(std::string_view s);

class TmsMailAddress {
 public:
  std::string Name;     // display name, may be empty
  std::string Address;  // the mail address

  void Assign(const TmsMailAddress& source) { *this = source; }
  void Clear() {
    Name.clear();
    Address.clear();
  }
  // Lets the player edit the address in the address dialog; OK takes the edited texts (cut to
  // 255 bytes), Cancel changes nothing. Answers true on OK. Without a dialog installed
  // (`setAddressEditor`), nothing happens and the answer is false.
  bool Edit();

  friend bool operator==(const TmsMailAddress&, const TmsMailAddress&) = default;
};

// The dialog that `TmsMailAddress::Edit` shows, installed by the windows layer
// (mail/forms: `installMailDialogs`). It answers true when the player left it with OK, after
// it changed the address.
using TAddressEditor = std::function<bool(TmsMailAddress&)>;
void setAddressEditor(TAddressEditor editor);
// The warning box of the mail code ("Error in message header, ..."), installed by the windows
// layer; without one the warning goes to the standard error stream.
using TMailWarning = std::function<void(const std::string& text)>;
void setMailWarning(TMailWarning warning);
void ShowMailWarning(const std::string& text);

// An owned list of addresses. Copying copies every address.
class TmsAddressList {
 public:
  TmsAddressList() = default;
  TmsAddressList(const TmsAddressList& other) { Assign(other); }
  TmsAddressList& operator=(const TmsAddressList& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  TmsAddressList(TmsAddressList&&) noexcept = default;
  TmsAddressList& operator=(TmsAddressList&&) noexcept = default;

  // The address at Index (from 0), changed in place by callers. An index outside the list shows
  // the warning "Error in message header, mail address confuse or incompleted" and answers a
  // scratch address of this list, emptied on every such call, so that callers can go on.
  TmsMailAddress& GetItem(int index);
  const TmsMailAddress& GetItem(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }

  // Appends a new address with these texts, cut to 255 bytes (note the order: address first);
  // answers its index.
  int AddAddress(std::string_view address, std::string_view name);
  // Appends an address that the list then owns; answers its index.
  int Add(std::unique_ptr<TmsMailAddress> item);
  void Clear() { items_.clear(); }
  // The list becomes a copy of `source`: new addresses that copy those of source.
  void Assign(const TmsAddressList& source);

  friend bool operator==(const TmsAddressList& a, const TmsAddressList& b);

 private:
  std::vector<std::unique_ptr<TmsMailAddress>> items_;
  mutable TmsMailAddress scratch_;
};

// The transfer encodings of an attachment, by `TmsAttItem::Encoding`; the writer writes these
// names after "Content-Transfer-Encoding: ".
inline constexpr std::uint8_t ae7Bit = 0, aeBase64 = 1, aeQuotedPrintable = 2;
extern const char* const EncodingNames[3];

class TmsAttItem {
 public:
  std::string Data;         // the attachment's bytes
  std::string FileName;     // possibly with a directory; written into a message without it
  std::string ContentType;  // such as "image/gif"
  std::uint8_t Encoding = ae7Bit;

  // Sets FileName (the whole path, however long) and, unless it is empty, derives ContentType
  // from its extension and Encoding from that type: quoted-printable for text/plain, text/rtf
  // and text/html, base64 for everything else.
  void SetFileName(std::string_view value);
  // Copies data, file name, content type and encoding unchanged.
  void Assign(const TmsAttItem& source) { *this = source; }

  friend bool operator==(const TmsAttItem&, const TmsAttItem&) = default;
};

// An owned list of attachments. Copying copies every attachment with its data.
class TmsAttList {
 public:
  TmsAttList() = default;
  TmsAttList(const TmsAttList& other) { Assign(other); }
  TmsAttList& operator=(const TmsAttList& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  TmsAttList(TmsAttList&&) noexcept = default;
  TmsAttList& operator=(TmsAttList&&) noexcept = default;

  // The attachment at Index; an index outside the list raises EListError.
  TmsAttItem& GetItem(int index);
  const TmsAttItem& GetItem(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }

  // A new attachment named FileName (`TmsAttItem::SetFileName`) holding the bytes of that file;
  // a file that cannot be read raises plat::FileError and adds nothing. Answers its index.
  int AddFile(const std::string& fileName);
  // Appends an attachment that the list then owns; answers its index.
  int Add(std::unique_ptr<TmsAttItem> item);
  void Clear() { items_.clear(); }
  void Assign(const TmsAttList& source);

  friend bool operator==(const TmsAttList& a, const TmsAttList& b);

 private:
  std::vector<std::unique_ptr<TmsAttItem>> items_;
};

// Header routines. Name is a field name with or without its colon, in any letter case; a field
// is the first line that begins with the name and a colon.

// The value of the first field of that name: the text after its colon without blanks around it,
// each following line that holds no colon appended with one blank, cut to 255 bytes, its first
// encoded word decoded. CR, LF and NUL in the result become blanks. "" when there is none.
std::string GetHeaderValue(std::string_view name, const TStringList& headers);

// The value of parameter `param` (ParamValue) in the value of the first field of that name, as
// GetHeaderValue gives it; a parameter in the starred form is read from the whole field, however
// long, so that a long name written in pieces keeps every piece.
std::string GetHeaderParam(std::string_view name, std::string_view param, const TStringList& headers);

// The address texts of every field of that name, one entry per address, split at commas (a
// comma inside double quotes on a field's first line does not split), each trimmed and its
// first encoded word decoded. CR, LF and NUL in the results become blanks.
void SplitAddressHeader(std::string_view name, TStringList& list, const TStringList& headers);

// Deletes the first field of that name and the lines right after it that begin with a blank or
// a tab.
void RemoveHeader(std::string_view name, TStringList& headers);
// Deletes every field of that name, each with the lines right after it that begin with a blank
// or a tab.
void RemoveEveryHeader(std::string_view name, TStringList& headers);

// `s` with every CR, LF and NUL replaced by a blank: what may stand inside one header line.
std::string HeaderSafe(std::string_view s);

}  // namespace mail
