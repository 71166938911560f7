#include "msmsg.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files.h"
#include "mstext.h"

namespace mail {

namespace fs = std::filesystem;

// ---- file names

std::string ShortFileName(std::string_view fileName) { return LeafName(fileName); }

bool IsUnusableFileName(std::string_view leaf) {
  if (leaf.empty() || leaf == "." || leaf == "..") return true;
  return leaf.find_first_not_of(' ') == std::string_view::npos;
}

// ---- TmsMessage

std::string TmsMessage::ContentType() const {
  std::string r;
  const int n = Attachments.Count();
  bool allAlt = n > 0;
  for (int i = 0; i < n && allAlt; ++i)
    allAlt = plat::lowerCase(LeafName(Attachments.GetItem(i).FileName)).starts_with("_alt.");
  if (Encoding == meUU)
    r.clear();
  else if (allAlt)
    r = "multipart/alternative";
  else if (Body.empty())
    r = n == 1 ? Attachments.GetItem(0).ContentType : n >= 2 ? "multipart/mixed" : "text/plain";
  else
    r = n > 0 ? "multipart/mixed" : "text/plain";
  return r;
}

void TmsMessage::SetContentType(std::string_view) {}

void TmsMessage::Assign(const TmsMessage& source) {
  if (this == &source) return;
  Sender = source.Sender;
  Recipients = source.Recipients;
  CC = source.CC;
  BCC = source.BCC;
  Body = source.Body;
  Headers = source.Headers;
  Attachments = source.Attachments;
  Subject = source.Subject;
  Encoding = source.Encoding;
  CharSet = source.CharSet;
  Priority = source.Priority;
  ReturnReceipt = source.ReturnReceipt;
  Tag = source.Tag;
}

void TmsMessage::Clear() {
  CC.Clear();
  BCC.Clear();
  Body.clear();
  Attachments.Clear();
  Recipients.Clear();
  Sender.Clear();
  Headers.clear();
}

void TmsMessage::CheckMessage() const {
  if (Sender.Address.empty()) throw EMessageError(kSenderRequired);
  for (const TmsAddressList* list : {&Recipients, &CC, &BCC})
    for (int i = 0; i < list->Count(); ++i)
      if (!list->GetItem(i).Address.empty()) return;
  throw EMessageError(kRecipientRequired);
}

fs::path TmsMessage::SaveAttachment(int index, const std::string& directory) const {
  const TmsAttItem& item = Attachments.GetItem(index);
  const std::string leaf = ShortFileName(item.FileName);
  if (IsUnusableFileName(leaf))
    throw EMessageError("Cannot save the attachment \"" + HeaderSafe(item.FileName) + "\": it has no usable file name");
  const fs::path dir = directory.empty() ? fs::path(".") : fs::path(directory);
  const fs::path target = directory.empty() ? fs::path(leaf) : dir / leaf;
  // Written through a fresh temporary file renamed over the name: a link planted under that
  // name is replaced, not written through, and a kill leaves the old file or the new one whole.
  plat::replaceFile(target, item.Data, 0644);
  return target;
}

// ---- TTempFileStream

TTempFileStream::TTempFileStream() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string tmpl = (dir / "msXXXXXX").string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw plat::FileError::fromErrno(errno, tmpl);
  ::close(fd);
  FileName = tmpl;
  stream_.open(FileName, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!stream_) {
    ::unlink(FileName.c_str());
    throw plat::FileError("Cannot create file " + FileName);
  }
}

TTempFileStream::~TTempFileStream() {
  stream_.close();
  ::unlink(FileName.c_str());
}

// ---- TLineStream

const std::string TLineStream::EndMarker(4, '\xFF');

void TLineStream::Load(std::string data) {
  data_ = std::move(data);
  Reset();
}

void TLineStream::Reset() {
  LineIndex = -1;
  Lines.clear();
  Eof = false;
  LastBlock = false;
  Continued = false;
  continued_.clear();
  blockEndsInPiece_ = false;
  position_ = 0;
}

void TLineStream::readBlock() {
  const std::size_t left = data_.size() - position_;
  std::size_t take = std::min(left, BlockSize);
  LastBlock = take < BlockSize;
  if (!LastBlock) {
    const std::string_view block(data_.data() + position_, take);
    const std::size_t crlf = block.rfind("\r\n");
    const std::string_view after(data_.data() + position_ + take, left - take);
    if (block.ends_with('\r') && after.starts_with('\n'))
      ++take;  // a CR LF pair never straddles two blocks
    else if (after.starts_with("\r\n"))
      take += 2;  // nor begins the next block, where it would read as an empty line
    else if (crlf != std::string_view::npos)
      take = crlf + 2;
  }
  const std::string_view text(data_.data() + position_, take);
  position_ += take;
  if (position_ >= data_.size()) LastBlock = true;
  Lines.clear();
  continued_.clear();
  if (text.empty()) return;
  SplitText(text, Lines, MaxLineLength);
  if (text.ends_with("\r\n") && !Lines.empty() && Lines.back().empty()) Lines.pop_back();
  // A line that does not follow a CR LF is the rest of a piece that was broken. No piece holds
  // a CR LF, so the bytes after a line are CR LF exactly when the line ended its piece.
  continued_.resize(Lines.size());
  bool inPiece = blockEndsInPiece_;
  std::size_t at = 0;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    continued_[i] = inPiece;
    at += Lines[i].size();
    inPiece = text.substr(std::min(at, text.size()), 2) != "\r\n";
    if (!inPiece) at += 2;
  }
  blockEndsInPiece_ = !text.ends_with("\r\n");
}

std::string TLineStream::ReadLine() {
  for (;;) {
    ++LineIndex;
    // Each line is given once: it moves out of the block's list.
    if (LineIndex >= 0 && static_cast<std::size_t>(LineIndex) < Lines.size()) {
      Continued = continued_[static_cast<std::size_t>(LineIndex)];
      return std::move(Lines[static_cast<std::size_t>(LineIndex)]);
    }
    Continued = false;
    if (LastBlock || Eof) {
      LineIndex = static_cast<int>(Lines.size());
      Eof = true;
      return EndMarker;
    }
    readBlock();
    LineIndex = -1;
  }
}

}  // namespace mail
