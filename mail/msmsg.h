// One mail message in memory, with the entry points that move it between memory and a stream
// or a message file, the check made before sending, the saving of an attachment, and the two
// streams of the mail code: a temporary file that removes itself and the line reader of the
// message reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iosfwd>
#include <string>
#include <string_view>

#include "errors.h"
#include "msdef.h"

namespace mail {

// A message that cannot be sent, or an attachment that cannot be saved.
class EMessageError : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

inline constexpr const char* kSenderRequired = "The address of sender is required";
inline constexpr const char* kRecipientRequired = "At least one Recipient, CC or BCC must be entered";

class TmsMessage {
 public:
  TmsMailAddress Sender;
  TmsAddressList Recipients;  // "To"
  std::string Subject;
  TmsAddressList CC;
  TmsAddressList BCC;  // for the SMTP envelope only, never written into the message
  TMsgEncoding Encoding = meMIME;
  TCharSet CharSet = csUSASCII;
  TStringList Body;  // the text, one entry per line
  // All header lines of a message that was read; the extra header lines of one to be written.
  TmsHeaders Headers;
  TPriority Priority = ptNormal;
  bool ReturnReceipt = false;
  TmsAttList Attachments;
  int Tag = 0;

  TmsMessage() = default;
  TmsMessage(const TmsMessage& other) { Assign(other); }
  TmsMessage& operator=(const TmsMessage& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  // The content type by which the message is written, computed afresh on every call: "" for meUU; "multipart/alternative" when every attachment's
  // name (without directory, any case) begins with "_alt."; without text the only attachment's
  // type, "multipart/mixed" for two or more, "text/plain" for none; with text
  // "multipart/mixed" when there are attachments, else "text/plain".
  std::string ContentType() const;
  // Changes nothing: the content type always follows from the message (ContentType above).
  void SetContentType(std::string_view value);

  // A copy of every field (new addresses and attachments, data copied) and of Tag.
  void Assign(const TmsMessage& source);
  // Empties CC, BCC, Body, Attachments, Recipients, the sender and Headers. Subject, Encoding,
  // CharSet, Priority and ReturnReceipt keep their values.
  void Clear();
  // Raises EMessageError "The address of sender is required" without a sender address, else
  // "At least one Recipient, CC or BCC must be entered" unless some To, CC or BCC address is
  // not empty.
  void CheckMessage() const;
  // Writes the data of attachment `index` into Directory under ShortFileName of its name,
  // replacing a file of that name (through a temporary file and a rename, never through a link
  // planted there); an empty Directory is the working directory. A bad index raises EListError;
  // a name that leaves nothing to save under raises EMessageError; a file that cannot be
  // written raises plat::FileError. Answers the path written.
  std::filesystem::path SaveAttachment(int index, const std::string& directory) const;
};

// The name under which an attachment is saved: its leaf name (`LeafName`, mstext.h: the text
// after the last "/", "\" or ":", without control characters, at most 255 bytes). No 8.3 cut:
// distinct long names must stay distinct.
std::string ShortFileName(std::string_view fileName);
// True when a leaf name is of no use as a file name: empty, ".", "..", or only blanks.
bool IsUnusableFileName(std::string_view leaf);

// Writes Message into the stream as a message file (see msencoder.h), from the stream's
// current position.
void EncodeMessage(std::ostream& stream, const TmsMessage& message);
// The message file's bytes.
std::string EncodeMessage(const TmsMessage& message);
// Reads a message from bytes into Message, appending to its lists (the caller clears it).
// Any bytes are accepted: what cannot be taken apart ends up in "original.eml".
void DecodeMessage(std::string_view bytes, TmsMessage& message);
// Writes the message file FileName through a temporary file in the same folder and a rename:
// a failure (plat::FileError, or the writer's) leaves an old file of that name whole.
void SaveMessageToFile(const std::string& fileName, const TmsMessage& message);
// Clears Message and reads the file into it; a file that cannot be read raises plat::FileError
// after Message was cleared.
void LoadMessageFromFile(const std::string& fileName, TmsMessage& message);

// A fresh temporary file "ms..." in the system's temporary folder, open for reading and
// writing; removed when the object goes. A file that cannot be created raises plat::FileError.
class TTempFileStream {
 public:
  TTempFileStream();
  ~TTempFileStream();
  TTempFileStream(const TTempFileStream&) = delete;
  TTempFileStream& operator=(const TTempFileStream&) = delete;

  std::string FileName;  // full path of the file
  std::fstream& Stream() { return stream_; }

 private:
  std::fstream stream_;
};

// Reads held bytes line by line, in blocks of BlockSize bytes: a line ends at CR LF (a lone CR
// or LF stays inside it) and a longer piece than 120 bytes is broken into lines of at most 120
// (at a blank or hyphen where there is one); Continued tells the rest of such a piece from a line
// of its own. The piece after a final CR LF is no line. After the last line ReadLine answers the
// end marker and sets Eof; callers test Eof, not the text.
class TLineStream {
 public:
  static constexpr int MaxLineLength = 120;
  static const std::string EndMarker;  // four bytes 0xFF

  TStringList Lines;    // the lines of the block read last (each moves out as it is given)
  int LineIndex = -1;   // index in Lines of the line given last
  std::size_t BlockSize = 16384;
  bool Eof = false;
  bool LastBlock = false;
  // True when the line given last is not the start of a piece but the rest of a longer one,
  // broken by the 120-byte limit.
  bool Continued = false;

  // Takes the bytes to read (the whole input) and calls Reset.
  void Load(std::string data);
  void Reset();
  std::string ReadLine();
  // The bytes held, from the first to the last.
  const std::string& Data() const { return data_; }

 private:
  void readBlock();
  std::string data_;
  std::size_t position_ = 0;
  std::vector<bool> continued_;  // per line of the block: the rest of a broken piece
  bool blockEndsInPiece_ = false;  // the block before ended inside a piece, not at CR LF
};

}  // namespace mail
