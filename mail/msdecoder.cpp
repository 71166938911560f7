#include "msdecoder.h"

#include <memory>
#include <utility>

#include "files.h"
#include "mscoding.h"
#include "mstext.h"

namespace mail {

namespace {

std::string lower(std::string_view s) { return plat::lowerCase(s); }

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The version text without comments in parentheses and without blanks and tabs around it.
std::string withoutComments(std::string_view s) {
  std::string r;
  int depth = 0;
  for (char c : s) {
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    else if (depth == 0) r += c;
  }
  const std::size_t b = r.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return r.substr(b, r.find_last_not_of(" \t") - b + 1);
}

// A line that can stand in a header block: a field "Name: value" or a continuation line.
bool looksLikeField(std::string_view line, bool first) {
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) return !first;
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c <= 32 || c >= 127) return false;
  }
  return true;
}

// The name an attachment gets from a received name: its leaf, or nothing when the leaf is of no
// use as a file name.
std::string receivedName(std::string_view raw) {
  std::string leaf = LeafName(raw);
  return IsUnusableFileName(leaf) ? std::string() : leaf;
}

void dropOneTrailingEmpty(TStringList& lines) {
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
}

std::string qpDecode(TStringList& lines) {
  std::string out;
  TQuotedPrintable(out, lines).Decode();
  return out;
}

// The data of a part that ends at a delimiter: the line end before the delimiter belongs to the
// delimiter, not to the data.
std::string qpDecodePart(TStringList& lines, bool atDelimiter = true) {
  std::string out = qpDecode(lines);
  if (atDelimiter && !lines.empty() && !lines.back().ends_with('=') && out.ends_with("\r\n")) out.resize(out.size() - 2);
  return out;
}

constexpr std::size_t kLineMax = 255;

// Base64 lines of any length: the characters of a quantum that a line leaves unfinished are put
// in front of the next line (a line break is no part of the data), and what is left at the end
// is decoded last. A line holding "=" ends its data there: the whole quanta before its first "="
// are decoded, then the rest with its padding, and nothing of it goes on into the next line.
void feedBase64(std::string& carry, std::string_view line, std::string& out) {
  carry.append(line);
  const std::size_t pad = carry.find('=');
  const std::size_t end = pad == std::string::npos ? carry.size() : pad;
  const std::size_t whole = end - end % 4;
  if (whole > 0) Base64DecodeLineTo(std::string_view(carry).substr(0, whole), kLineMax, out);
  if (pad == std::string::npos) {
    carry.erase(0, whole);
  } else {
    Base64DecodeLineTo(std::string_view(carry).substr(whole), kLineMax, out);
    carry.clear();
  }
}

// Adds a line as read; the rest of a line broken after 120 bytes (`continued`) is joined back
// to the line before it, so that the lines are the ones written.
void addLine(TStringList& lines, std::string line, bool continued) {
  if (continued && !lines.empty())
    lines.back() += line;
  else
    lines.push_back(std::move(line));
}

void flushBase64(std::string& carry, std::string& out) {
  if (!carry.empty()) Base64DecodeLineTo(carry, kLineMax, out);
  carry.clear();
}

}  // namespace


TmsMessageDecoder::TmsMessageDecoder(std::string input) { Source.Load(std::move(input)); }

std::string TmsMessageDecoder::NextLine(bool& atEnd) {
  std::string l = Source.ReadLine();
  atEnd = Source.Eof;
  if (atEnd) l.clear();
  return l;
}

TmsMessageDecoder::HeaderEnd TmsMessageDecoder::ReadHeaders(TmsHeaders& list) {
  list.clear();
  for (;;) {
    bool end = false;
    std::string l = NextLine(end);
    if (end) return HeaderEnd::End;
    if (l.empty()) return HeaderEnd::EmptyLine;
    // A header line reads as it was written, whatever its length, so that a message read and
    // written again (a queued message when it is sent) keeps its recipients, subject and file
    // names.
    addLine(list, std::move(l), Source.Continued);
  }
}

void TmsMessageDecoder::ParseHeaders() {
  TmsMessage& m = *Message;
  const TmsHeaders& h = MessageHeaders;
  ParseAddress(GetHeaderValue("FROM", h), m.Sender.Name, m.Sender.Address);
  m.Sender.Name = Cut255(m.Sender.Name);
  m.Sender.Address = Cut255(m.Sender.Address);
  TStringList addresses;
  for (auto [tag, list] : {std::pair{"TO", &m.Recipients}, std::pair{"CC", &m.CC}}) {
    SplitAddressHeader(tag, addresses, h);
    for (const std::string& a : addresses) {
      auto item = std::make_unique<TmsMailAddress>();
      ParseAddress(a, item->Name, item->Address);
      item->Name = Cut255(item->Name);
      item->Address = Cut255(item->Address);
      list->Add(std::move(item));
    }
  }
  m.Subject = GetHeaderValue("Subject", h);
  const std::string priority = GetHeaderValue("X-Priority", h);
  m.Priority = priority == "1" ? ptHigh : priority == "5" ? ptLow : ptNormal;
  if (!GetHeaderValue("Return-receipt-to", h).empty()) m.ReturnReceipt = true;
  m.Headers = h;
}

void TmsMessageDecoder::Decode() {
  TmsMessage& m = *Message;
  m.Subject.clear();
  m.ReturnReceipt = false;
  m.Priority = ptNormal;
  m.CharSet = csUSASCII;
  m.Encoding = meMIME;
  // A header block: ended by its empty line, or by the end of the input when every line looks
  // like a field (a message without a body). Anything else is not a message we can read.
  const HeaderEnd end = ReadHeaders(MessageHeaders);
  bool readable = Source.Data().find("\r\n") != std::string::npos;
  if (readable && end == HeaderEnd::End) {
    readable = !MessageHeaders.empty();
    for (std::size_t i = 0; readable && i < MessageHeaders.size(); ++i)
      readable = looksLikeField(MessageHeaders[i], i == 0);
  }
  if (!readable) {
    MessageHeaders.clear();
    StoreOriginal(kNoHeaders);
    return;
  }
  ParseHeaders();
  if (end == HeaderEnd::End) return;
  try {
    if (withoutComments(GetHeaderValue("MIME-VERSION", MessageHeaders)) == "1.0")
      DecodeMime();
    else
      DecodePlain();
  } catch (const std::exception& e) {
    // Every failure inside the body ends here: the message is kept whole as an attachment.
    StoreOriginal(e.what());
  }
}

void TmsMessageDecoder::DecodeMime() {
  const std::string ct = GetHeaderValue("Content-type", MessageHeaders);
  const std::string lc = lower(ct);
  if (contains(lc, "multipart/alternative")) {
    IsAlternative = true;
    DecodeMultipart();
  } else if (contains(lc, "multipart")) {
    DecodeMultipart();
  } else if ((ct.empty() || contains(lc, "text/")) && ParamValue("name", ct).empty()) {
    DecodeTextBody();
  } else {
    DecodeSinglePart();
  }
}

void TmsMessageDecoder::DecodeMultipart() {
  Delimiter = "--" + ParamValue("Boundary", GetHeaderValue("Content-type", MessageHeaders));
  for (bool end = false;;) {
    const std::string l = NextLine(end);
    if (end) throw EMessageParserError(kNoBoundary);
    if (l == Delimiter) break;
  }
  const bool pending = ReadFirstPart();
  if (!Source.Eof || pending) ReadParts(pending);
}

// Answers true when the part was left for ReadParts (an attachment, not the text).
bool TmsMessageDecoder::ReadFirstPart() {
  if (ReadHeaders(PartHeaders) == HeaderEnd::End) throw EMessageParserError(kNoHeaders);
  // A first part that is itself a multipart (an alternative, related or mixed group) opens a
  // group: the group's own first part stands in its place, and so on inwards.
  for (;;) {
    const std::string ct = GetHeaderValue("Content-Type", PartHeaders);
    const bool alternative = contains(lower(ct), "multipart/alternative");
    if (!alternative && !lower(MainValue(ct)).starts_with("multipart/")) break;
    Enclosing.push_back({std::move(Delimiter), InAlternative});
    InAlternative = alternative;
    Delimiter = "--" + ParamValue("boundary", ct);
    for (bool end = false;;) {
      const std::string l = NextLine(end);
      if (end) throw EMessageParserError(kNoBoundary);
      if (l == Delimiter) break;
    }
    if (ReadHeaders(PartHeaders) == HeaderEnd::End) throw EMessageParserError(kNoHeaders);
  }
  const std::string cte = lower(GetHeaderValue("Content-Transfer-Encoding", PartHeaders));
  if (cte == "base64") return true;
  // A named part is an attachment (the writer leaves the text part out when there is no text,
  // so the first part can be any attachment); any other part is the text, whatever its type.
  if (!ParamValue("name", GetHeaderValue("Content-Type", PartHeaders)).empty() ||
      !ParamValue("filename", GetHeaderValue("Content-Disposition", PartHeaders)).empty())
    return true;

  TmsMessage& m = *Message;
  m.Body.clear();
  const bool qp = cte == "quoted-printable";
  if (qp) m.CharSet = csISO8859;
  bool closed = false;
  for (bool end = false;;) {
    std::string l = NextLine(end);
    if (end) throw EMessageParserError(kNoBoundary);
    // The rest of a line broken after 120 bytes is joined back to it, so that the text is
    // decoded from the lines as written; it is never a delimiter.
    const bool continued = Source.Continued;
    if (!continued && l == Delimiter) break;
    if (!continued && l == Delimiter + "--") {  // a multipart whose only part is the text
      closed = true;
      break;
    }
    addLine(m.Body, std::move(l), continued);
  }
  // The line end before a delimiter belongs to the delimiter.
  if (qp)
    m.Body = plat::splitLines(qpDecodePart(m.Body));
  else
    dropOneTrailingEmpty(m.Body);
  if (closed && (Enclosing.empty() || CloseGroup())) {
    // Nothing more to read: make ReadParts see the end.
    while (!Source.Eof) Source.ReadLine();
  }
  return false;
}

// Closes the innermost open group: reads on to the next line of the multipart around it, and
// closes that one too when the line is its close delimiter.
bool TmsMessageDecoder::CloseGroup() {
  for (;;) {
    Delimiter = std::move(Enclosing.back().Delimiter);
    InAlternative = Enclosing.back().InAlternative;
    Enclosing.pop_back();
    std::string l;
    for (bool end = false;;) {
      l = NextLine(end);
      if (end) throw EMessageParserError(kNoClosingBoundary);
      if (l.starts_with(Delimiter)) break;
    }
    if (l != Delimiter + "--") return false;
    if (Enclosing.empty()) return true;
  }
}

void TmsMessageDecoder::DescribeAttachment(TmsAttItem& item, const TmsHeaders& fields, bool& uuencoded, bool alwaysAtt) {
  const std::string ct = GetHeaderValue("Content-type", fields);
  if (ct.empty()) throw EMessageParserError(kNoContentType);
  item.ContentType = MainValue(ct);
  item.SetFileName(receivedName(GetHeaderParam("Content-type", "name", fields)));
  const std::string cte = lower(GetHeaderValue("Content-Transfer-Encoding", fields));
  uuencoded = false;
  if (cte == "base64") {
    item.Encoding = aeBase64;
  } else if (cte.starts_with("x-uue")) {
    item.Encoding = aeBase64;
    uuencoded = true;
  } else if (cte == "quoted-printable") {
    item.Encoding = aeQuotedPrintable;
  } else {
    item.Encoding = ae7Bit;
  }
  const std::uint8_t encoding = item.Encoding;
  if (item.FileName.empty())
    item.SetFileName(receivedName(GetHeaderParam("Content-Disposition", "filename", fields)));
  if (item.FileName.empty()) {
    const std::string n = std::to_string(Message->Attachments.Count());
    // The parts of an alternative are alternatives of the text; those of a related or mixed
    // group inside one are not.
    const bool alternative = Enclosing.empty() ? IsAlternative : InAlternative;
    item.SetFileName((alternative && !alwaysAtt ? "_alt." : "att.") + n);
  }
  item.Encoding = encoding;
}

void TmsMessageDecoder::ReadParts(bool firstPartPending) {
  bool pending = firstPartPending;
  for (bool last = false; !last;) {
    if (!pending && ReadHeaders(PartHeaders) == HeaderEnd::End) throw EMessageParserError(kNoHeaders);
    pending = false;
    auto item = std::make_unique<TmsAttItem>();
    bool uu = false;
    DescribeAttachment(*item, PartHeaders, uu, false);
    try {
      TStringList collected;
      std::string ending;
      std::string carry;  // base64 characters of an unfinished quantum
      bool end = false;
      for (;;) {
        std::string l = NextLine(end);
        if (end) break;
        if (l.starts_with(Delimiter)) {
          ending = std::move(l);
          break;
        }
        switch (item->Encoding) {
          case aeBase64:
            if (l.empty()) break;
            if (uu) {
              if (IsUUBeginLine(l) || l == "`" || l == "end") break;
              item->Data += UUDecodeLine(l, kLineMax);
            } else {
              feedBase64(carry, l, item->Data);
            }
            break;
          default:
            addLine(collected, std::move(l), Source.Continued);
            break;
        }
      }
      if (item->Encoding == aeBase64 && !uu) flushBase64(carry, item->Data);
      // The line end before the delimiter belongs to the delimiter; at the end of the input
      // the last line end is the data's own.
      if (item->Encoding == aeQuotedPrintable) {
        item->Data = qpDecodePart(collected, !end);
      } else if (item->Encoding == ae7Bit) {
        for (std::size_t i = 0; i < collected.size(); ++i) {
          if (i > 0) item->Data += "\r\n";
          item->Data += collected[i];
        }
        if (end && !collected.empty()) item->Data += "\r\n";
      }
      Message->Attachments.Add(std::move(item));
      last = end || ending == Delimiter + "--";
      if (last && !Enclosing.empty()) last = CloseGroup();
    } catch (const EMessageParserError&) {
      throw;
    } catch (const std::exception&) {
      throw EMessageParserError(kBadAttachment);
    }
  }
}

void TmsMessageDecoder::DecodeTextBody() {
  TmsMessage& m = *Message;
  const std::string cte = lower(GetHeaderValue("Content-Transfer-Encoding", MessageHeaders));
  m.Body.clear();
  if (cte == "quoted-printable") m.CharSet = csISO8859;
  if (cte == "base64") {
    std::string bytes, carry;
    for (bool end = false;;) {
      const std::string l = NextLine(end);
      if (end) break;
      if (!l.empty()) feedBase64(carry, l, bytes);
    }
    flushBase64(carry, bytes);
    m.Body = plat::splitLines(bytes);
    return;
  }
  for (bool end = false;;) {
    std::string l = NextLine(end);
    if (end) break;
    addLine(m.Body, std::move(l), Source.Continued);
  }
  if (cte == "quoted-printable") m.Body = plat::splitLines(qpDecode(m.Body));
}

void TmsMessageDecoder::DecodeSinglePart() {
  auto item = std::make_unique<TmsAttItem>();
  bool uu = false;
  DescribeAttachment(*item, MessageHeaders, uu, true);
  try {
    TStringList collected;
    std::string carry;  // base64 characters of an unfinished quantum
    for (bool end = false;;) {
      std::string l = NextLine(end);
      if (end) break;
      if (item->Encoding == aeBase64) {
        if (l == ".") break;
        if (l.empty()) continue;
        if (uu) {
          if (!(IsUUBeginLine(l) || l == "`" || l == "end")) item->Data += UUDecodeLine(l, kLineMax);
        } else {
          feedBase64(carry, l, item->Data);
        }
      } else {
        addLine(collected, std::move(l), Source.Continued);
      }
    }
    if (item->Encoding == aeBase64 && !uu) flushBase64(carry, item->Data);
    if (item->Encoding == aeQuotedPrintable) {
      item->Data = qpDecode(collected);
    } else if (item->Encoding == ae7Bit) {
      for (const std::string& l : collected) {
        item->Data += l;
        item->Data += "\r\n";
      }
    }
  } catch (const EMessageParserError&) {
    throw;
  } catch (const std::exception&) {
    throw EMessageParserError(kBadAttachment);
  }
  Message->Attachments.Add(std::move(item));
}

void TmsMessageDecoder::DecodePlain() {
  TmsMessage& m = *Message;
  for (bool end = false;;) {
    std::string l = NextLine(end);
    if (end) return;
    const bool continued = Source.Continued;
    if (!continued && IsUUBeginLine(l)) {
      // The empty line before the first block is the writer's separator, not text.
      dropOneTrailingEmpty(m.Body);
      DecodeUUBlocks(std::move(l));
      // Only a message whose blocks were read is a uuencoded one: a failed block leaves it in
      // MIME, so that the copy of the input kept with it is written as an attachment.
      m.Encoding = meUU;
      return;
    }
    addLine(m.Body, std::move(l), continued);
  }
}

void TmsMessageDecoder::DecodeUUBlocks(std::string line) {
  bool end = false;
  while (!end) {
    auto item = std::make_unique<TmsAttItem>();
    try {
      // A "begin" line longer than 120 bytes comes in pieces: its name is the whole line.
      std::string l = NextLine(end);
      for (; !end && Source.Continued; l = NextLine(end)) line += l;
      std::string name = receivedName(UUBeginFileName(line));
      item->SetFileName(name.empty() ? "att." + std::to_string(Message->Attachments.Count()) : name);
      for (;; l = NextLine(end)) {
        if (end || l == "`" || lower(l) == "end") break;
        if (!l.empty()) item->Data += UUDecodeLine(l, kLineMax);
      }
    } catch (const std::exception&) {
      throw EMessageParserError(kBadAttachment);
    }
    Message->Attachments.Add(std::move(item));
    while (!end) {
      line = NextLine(end);
      if (!end && !Source.Continued && IsUUBeginLine(line)) break;
    }
  }
}

void TmsMessageDecoder::StoreOriginal(const std::string& text) {
  TmsMessage& m = *Message;
  m.Body.push_back(kRecoveryLine1);
  m.Body.push_back(HeaderSafe(text));
  m.Body.push_back(kRecoveryLine3);
  try {
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName(kOriginalName);
    item->Encoding = ae7Bit;
    item->ContentType = "message/rfc822";
    item->Data = Source.Data();
    m.Attachments.Add(std::move(item));
  } catch (const std::exception&) {
    // Without the copy the explanation in the text still stands.
  }
}

// ---- entry points of the message unit that read

namespace {

void decodeOwned(std::string bytes, TmsMessage& message) {
  TmsMessageDecoder decoder(std::move(bytes));
  decoder.Message = &message;
  decoder.Decode();
}

}  // namespace

void DecodeMessage(std::string_view bytes, TmsMessage& message) { decodeOwned(std::string(bytes), message); }

void LoadMessageFromFile(const std::string& fileName, TmsMessage& message) {
  message.Clear();
  std::string bytes;
  if (!plat::readFile(fileName, bytes)) throw plat::FileError("Cannot open file " + fileName);
  decodeOwned(std::move(bytes), message);
}

}  // namespace mail
