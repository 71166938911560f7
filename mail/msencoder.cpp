#include "msencoder.h"

#include <chrono>
#include <ostream>

#include "files.h"
#include "mscoding.h"
#include "mstext.h"

namespace mail {

namespace {

constexpr std::size_t kMaxLine = 255;
// 57 bytes make 76 Base64 characters, and as 57 divides by 3 only the last line of an attachment
// can need padding.
constexpr std::size_t kBase64Piece = 57;
constexpr std::size_t kUUPiece = 45;

bool isAltName(std::string_view fileName) { return plat::lowerCase(LeafName(fileName)).starts_with("_alt."); }

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A file name between double quotes: each double quote of the name is written as "'" (a quote
// escaped with a backslash would be read as a folder separator by readers that take the name
// up to the next quote).
std::string quotedName(std::string name) {
  for (char& c : name)
    if (c == '"') c = '\'';
  return inQuotes(name);
}

std::uint32_t timeSeed() {
  return static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

}  // namespace

TmsMessageEncoder::TmsMessageEncoder(const TmsMessage& message) : message_(message), rng_(timeSeed()) {}

std::string TmsMessageEncoder::NewBoundary() {
  std::string b;
  for (int i = 0; i < 8; ++i) b += static_cast<char>('0' + rng_() % 9);
  return b;
}

// Drops what goes beyond 255 bytes, so text that may be longer and must stay complete goes through
// WriteTextLine.
void TmsMessageEncoder::WriteLine(std::string_view text) {
  out_.append(text.substr(0, kMaxLine));
  out_ += "\r\n";
}

void TmsMessageEncoder::WriteTextLine(std::string_view text) {
  while (text.size() > kMaxLine) {
    // The search covers indexes 0 to 255, so a piece never exceeds 255 bytes. The blank stays at
    // the head of the rest and nothing is lost: with the last blank at index 250, a line of 300
    // bytes becomes 250 and 50.
    std::size_t cut = text.find_last_of(' ', kMaxLine);
    // A blank at index 0 would cut off an empty piece and the loop would never end, so the text is
    // then split at 255.
    if (cut == std::string_view::npos || cut == 0) cut = kMaxLine;
    WriteLine(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  WriteLine(text);
}

void TmsMessageEncoder::WriteAddressHeader(std::string_view tag, const TmsAddressList& list) {
  std::string padded(tag);
  if (padded.empty() || padded.back() != ':') padded += ':';
  // "To:" is filled with seven blanks to ten characters. Later addresses stand on lines that begin
  // with ten blanks, which makes them continuation lines of the same field.
  if (padded.size() < 10) padded.resize(10, ' ');
  for (int i = 0; i < list.Count(); ++i) {
    const TmsMailAddress& a = list.GetItem(i);
    std::string line = (i == 0 ? padded : std::string(10, ' ')) + HeaderSafe(a.Name) + " <" + HeaderSafe(a.Address) + ">";
    if (i + 1 < list.Count()) line += ',';
    WriteLine(line);
  }
}

void TmsMessageEncoder::WriteHeaders() {
  const TmsMessage& m = message_;
  WriteLine("From:     " + HeaderSafe(m.Sender.Name) + " <" + HeaderSafe(m.Sender.Address) + ">");
  if (m.Recipients.Count() > 0) WriteAddressHeader("To", m.Recipients);
  if (m.CC.Count() > 0) WriteAddressHeader("CC", m.CC);
  if (m.ReturnReceipt) WriteLine("Return-Receipt-To: <" + HeaderSafe(m.Sender.Address) + ">");
  if (m.Priority == ptHigh) WriteLine("X-Priority: 1");
  if (m.Priority == ptLow) WriteLine("X-Priority: 5");
  // Fields that the encoder writes itself are taken out of a copy of the raw headers, so that none
  // appears twice. BCC is taken out too although nothing here writes it, which keeps a raw BCC
  // field out of the mail.
  TStringList extra = m.Headers;
  for (const char* name : {"From", "To", "CC", "BCC", "Return-Receipt-To", "X-Priority", "Subject", "Mime-Version",
                           "Content-Type", "X-Encoding", "Content-Transfer-Encoding",
                           // written by the single-attachment form: a message read back has it
                           "Content-Disposition"})
    RemoveEveryHeader(name, extra);
  for (const std::string& line : extra) {
    // An empty entry would end the header block and start the body with what follows.
    const std::string safe = HeaderSafe(line);
    if (safe.find_first_not_of(" \t") == std::string::npos) continue;
    WriteLine(safe);
  }
  if (!m.Subject.empty()) WriteLine("Subject:  " + HeaderSafe(m.Subject));
  if (m.Encoding == meMIME) WriteLine("Mime-Version: 1.0");
}

void TmsMessageEncoder::WriteTextPartHeader() {
  if (message_.CharSet == csISO8859) {
    WriteLine("Content-Type: text/plain; charset=\"iso-8859-1\"");
    WriteLine("Content-Transfer-Encoding: quoted-printable");
  } else {
    WriteLine("Content-Type: text/plain; charset=\"us-ascii\"");
    WriteLine("Content-Transfer-Encoding: 7bit");
  }
}

void TmsMessageEncoder::WriteBodyLines() {
  if (message_.CharSet == csISO8859) {
    std::string text;
    for (const std::string& l : message_.Body) {
      text += l;
      text += "\r\n";
    }
    TStringList encoded;
    TQuotedPrintable(text, encoded).Encode();
    for (const std::string& l : encoded) WriteLine(l);
  } else {
    for (const std::string& l : message_.Body) WriteTextLine(l);
  }
}

void TmsMessageEncoder::WriteAttachmentData(const TmsAttItem& item) {
  const std::string_view data = item.Data;
  switch (item.Encoding) {
    case aeBase64:
      // The loop ends with the first piece shorter than 57 bytes: 100 bytes give pieces of 57 and
      // 43. A length that divides by 57, zero included, ends with an empty piece.
      for (std::size_t pos = 0;; pos += kBase64Piece) {
        const std::string_view piece = data.substr(std::min(pos, data.size()), kBase64Piece);
        WriteLine(Base64EncodeLine(piece, kMaxLine));
        if (piece.size() < kBase64Piece) break;
      }
      break;
    case aeQuotedPrintable:
    {
      // Empty data writes no line: the encoder's one empty line would come back as a line end.
      if (data.empty()) break;
      std::string copy(data);
      TStringList encoded;
      TQuotedPrintable(copy, encoded).Encode();
      for (const std::string& l : encoded) WriteLine(l);
      break;
    }
    default:
      for (const std::string& l : plat::splitLines(data)) WriteTextLine(l);
      break;
  }
}

void TmsMessageEncoder::WriteTextOnly() {
  WriteTextPartHeader();
  WriteLine("");
  WriteBodyLines();
}

void TmsMessageEncoder::WriteSingleAttachment() {
  const TmsAttItem& a = message_.Attachments.GetItem(0);
  const std::string name = HeaderSafe(LeafName(a.FileName));
  WriteLine("Content-Type: " + HeaderSafe(a.ContentType) + "; name=" + quotedName(name));
  WriteLine(std::string("Content-Transfer-Encoding: ") + EncodingNames[a.Encoding % 3]);
  WriteLine("Content-Disposition: attachment; filename=" + quotedName(name));
  WriteLine("");
  WriteAttachmentData(a);
}

void TmsMessageEncoder::WriteMultipart(bool unnamed) {
  const TmsMessage& m = message_;
  std::string b = NewBoundary();
  std::string outer;
  WriteLine("Content-Type: " + contentType_ + "; boundary=" + inQuotes(b));
  WriteLine("X-Encoding: MIME");
  WriteLine("");
  WriteLine(kMultipartPreamble);
  WriteLine("");
  WriteLine("--" + b);
  const int n = m.Attachments.Count();
  bool group = false;
  if (n > 0 && isAltName(m.Attachments.GetItem(0).FileName)) {
    group = true;
    outer = b;
    do b = NewBoundary();
    while (b == outer);
    WriteLine("Content-Type:  multipart/alternative; boundary=" + inQuotes(b));
    WriteLine("Content-Transfer-Encoding: 7bit");
    WriteLine("");
    WriteLine("--" + b);
  }
  if (!m.Body.empty()) {
    WriteTextPartHeader();
    WriteLine("");
    WriteBodyLines();
    WriteLine("");
    WriteLine("--" + b);
  }
  bool groupJustClosed = false;
  for (int i = 0; i < n; ++i) {
    const TmsAttItem& a = m.Attachments.GetItem(i);
    const std::string name = HeaderSafe(LeafName(a.FileName));
    if (i > 0) {
      // The empty line after the data before belongs to this delimiter; after a closed group
      // one more empty line stands between its close delimiter and this one.
      if (groupJustClosed) WriteLine("");
      WriteLine("--" + b);
    }
    groupJustClosed = false;
    const bool named = !unnamed && !group;
    WriteLine("Content-Type: " + HeaderSafe(a.ContentType) + (named ? "; name=" + quotedName(name) : std::string()));
    WriteLine(std::string("Content-Transfer-Encoding: ") + EncodingNames[a.Encoding % 3]);
    if (named) WriteLine("Content-Disposition: attachment; filename=" + quotedName(name));
    WriteLine("");
    WriteAttachmentData(a);
    WriteLine("");
    if (i == n - 1) {
      WriteLine("--" + b + "--");
      if (group) {
        WriteLine("");
        WriteLine("--" + outer + "--");
      }
    } else if (group && !isAltName(m.Attachments.GetItem(i + 1).FileName)) {
      WriteLine("--" + b + "--");
      group = false;
      groupJustClosed = true;
      b = outer;
    }
  }
}

void TmsMessageEncoder::WriteUUEncoded() {
  // Ends the header block. This form has no MIME fields, and its text goes out without a transfer
  // encoding, whatever CharSet says.
  WriteLine("");
  for (const std::string& l : message_.Body) WriteTextLine(l);
  for (int i = 0; i < message_.Attachments.Count(); ++i) {
    const TmsAttItem& a = message_.Attachments.GetItem(i);
    WriteLine("");
    WriteLine("begin 600 " + HeaderSafe(LeafName(a.FileName)));
    const std::string_view data = a.Data;
    for (std::size_t pos = 0;; pos += kUUPiece) {
      const std::string_view piece = data.substr(std::min(pos, data.size()), kUUPiece);
      WriteLine(UUEncodeLine(piece));
      if (piece.size() < kUUPiece) break;
    }
    WriteLine("`");
    WriteLine("end");
  }
}

std::string TmsMessageEncoder::Encode() {
  out_.clear();
  contentType_ = message_.ContentType();
  WriteHeaders();
  if (message_.Encoding == meUU)
    WriteUUEncoded();
  else if (contentType_ == "multipart/mixed")
    WriteMultipart(false);
  else if (contentType_ == "multipart/alternative")
    WriteMultipart(true);
  else if (contentType_ == "text/plain" && message_.Attachments.Count() == 0)
    WriteTextOnly();
  else
    WriteSingleAttachment();
  return std::move(out_);
}

// ---- entry points of the message unit that write

std::string EncodeMessage(const TmsMessage& message) { return TmsMessageEncoder(message).Encode(); }

void EncodeMessage(std::ostream& stream, const TmsMessage& message) {
  const std::string bytes = EncodeMessage(message);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may fail only when they are flushed, so the stream is tested after the flush.
  stream.flush();
  if (!stream) throw plat::FileError("Write error");
}

void SaveMessageToFile(const std::string& fileName, const TmsMessage& message) {
  plat::replaceFile(fileName, EncodeMessage(message));
}

}  // namespace mail
