#include "msdef.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

#include "files.h"
#include "mscoding.h"
#include "mstext.h"

namespace mail {

std::string Cut255(std::string_view s) { return std::string(s.substr(0, MaxShortText)); }

std::string HeaderSafe(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return r;
}

namespace {

TAddressEditor& addressEditor() {
  static TAddressEditor e;
  return e;
}
TMailWarning& mailWarning() {
  static TMailWarning w;
  return w;
}

const char* const kAddressWarning = "Error in message header, mail address confuse or incompleted";

// The field name as searched: with its colon.
std::string fieldTag(std::string_view name) {
  // The colon keeps a short name from matching a longer one: "To" becomes "To:", which does not
  // match a line such as "Topic: x".
  std::string n(name);
  if (n.empty() || n.back() != ':') n += ':';
  return n;
}

bool beginsWithNoCase(std::string_view line, std::string_view tag) {
  if (line.size() < tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(line[i]), b = static_cast<unsigned char>(tag[i]);
    // Only ASCII letters are folded, so the result does not depend on the locale and bytes above
    // 127 must match exactly.
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b) return false;
  }
  return true;
}

std::string afterColon(std::string_view line) {
  std::size_t p = line.find(':');
  return p == std::string_view::npos ? std::string() : std::string(line.substr(p + 1));
}

// Adds the addresses of one line of an address field. With `protectQuotes`, commas between an
// opening double quote and the next one do not split.
void splitAddressLine(std::string_view s, bool protectQuotes, TStringList& list) {
  // Separators are marked in a first pass. In `"Doe, Jo" <a>, b` the comma at index 4 lies inside
  // the quotes and only the one at 13 splits. A quote without a partner protects every comma up to
  // the end of the line.
  std::vector<bool> isSeparator(s.size(), false);
  bool quoted = false;
  bool anyQuote = protectQuotes && s.find('"') != std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (anyQuote && s[i] == '"') quoted = !quoted;
    if (s[i] == ',' && !(anyQuote && quoted)) isSeparator[i] = true;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!isSeparator[i]) continue;
    // Decoding comes after the split, so a comma that appears only in the decoded text stays
    // inside its entry. HeaderSafe follows because decoded bytes can hold line breaks. Two commas
    // in a row give an empty entry.
    list.push_back(TrimSpaces(HeaderSafe(DecodeEncodedWord(TrimSpaces(s.substr(start, i - start))))));
    start = i + 1;
  }
  // A comma at the very end adds no empty entry: "a," gives just "a".
  if (start < s.size())
    list.push_back(TrimSpaces(HeaderSafe(DecodeEncodedWord(TrimSpaces(s.substr(start))))));
}

}  // namespace

void setAddressEditor(TAddressEditor editor) { addressEditor() = std::move(editor); }
void setMailWarning(TMailWarning warning) { mailWarning() = std::move(warning); }
void ShowMailWarning(const std::string& text) {
  if (mailWarning())
    mailWarning()(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool TmsMailAddress::Edit() {
  if (!addressEditor()) return false;
  TmsMailAddress work = *this;
  if (!addressEditor()(work)) return false;
  Name = Cut255(work.Name);
  Address = Cut255(work.Address);
  return true;
}

// ---- TmsAddressList

TmsMailAddress& TmsAddressList::GetItem(int index) {
  if (index >= 0 && index < Count()) return *items_[static_cast<std::size_t>(index)];
  ShowMailWarning(kAddressWarning);
  // All bad indexes share this one address, so the next such call empties what an earlier caller
  // still refers to. Nothing written to it enters the list.
  scratch_.Clear();
  return scratch_;
}

const TmsMailAddress& TmsAddressList::GetItem(int index) const {
  return const_cast<TmsAddressList*>(this)->GetItem(index);
}

int TmsAddressList::AddAddress(std::string_view address, std::string_view name) {
  auto a = std::make_unique<TmsMailAddress>();
  a->Address = Cut255(address);
  a->Name = Cut255(name);
  return Add(std::move(a));
}

int TmsAddressList::Add(std::unique_ptr<TmsMailAddress> item) {
  // A null pointer becomes an empty address, since GetItem, Assign and the comparison dereference
  // entries without a test.
  if (!item) item = std::make_unique<TmsMailAddress>();
  items_.push_back(std::move(item));
  return Count() - 1;
}

void TmsAddressList::Assign(const TmsAddressList& source) {
  if (this == &source) return;
  // The copy is finished before items_ is replaced, so running out of memory half way leaves the
  // old list whole.
  std::vector<std::unique_ptr<TmsMailAddress>> copy;
  copy.reserve(source.items_.size());
  for (const auto& a : source.items_) copy.push_back(std::make_unique<TmsMailAddress>(*a));
  items_ = std::move(copy);
}

bool operator==(const TmsAddressList& a, const TmsAddressList& b) {
  if (a.items_.size() != b.items_.size()) return false;
  for (std::size_t i = 0; i < a.items_.size(); ++i)
    if (!(*a.items_[i] == *b.items_[i])) return false;
  return true;
}

// ---- attachments

const char* const EncodingNames[3] = {"7 bit", "Base64", "Quoted-Printable"};

void TmsAttItem::SetFileName(std::string_view value) {
  // The whole path: the file is read through it, and the name written is its leaf.
  FileName = std::string(value);
  if (FileName.empty()) return;
  ContentType = ContentTypeOfFile(FileName);
  const std::string t = plat::upperCase(ContentType);
  Encoding = (t == "TEXT/PLAIN" || t == "TEXT/RTF" || t == "TEXT/HTML") ? aeQuotedPrintable : aeBase64;
}

TmsAttItem& TmsAttList::GetItem(int index) {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<std::size_t>(index)];
}

const TmsAttItem& TmsAttList::GetItem(int index) const { return const_cast<TmsAttList*>(this)->GetItem(index); }

int TmsAttList::AddFile(const std::string& fileName) {
  auto item = std::make_unique<TmsAttItem>();
  if (!plat::readFile(fileName, item->Data)) throw plat::FileError("Cannot open file " + fileName);
  item->SetFileName(fileName);
  return Add(std::move(item));
}

int TmsAttList::Add(std::unique_ptr<TmsAttItem> item) {
  if (!item) item = std::make_unique<TmsAttItem>();
  items_.push_back(std::move(item));
  return Count() - 1;
}

void TmsAttList::Assign(const TmsAttList& source) {
  if (this == &source) return;
  std::vector<std::unique_ptr<TmsAttItem>> copy;
  copy.reserve(source.items_.size());
  for (const auto& a : source.items_) copy.push_back(std::make_unique<TmsAttItem>(*a));
  items_ = std::move(copy);
}

bool operator==(const TmsAttList& a, const TmsAttList& b) {
  if (a.items_.size() != b.items_.size()) return false;
  for (std::size_t i = 0; i < a.items_.size(); ++i)
    if (!(*a.items_[i] == *b.items_[i])) return false;
  return true;
}

// ---- header routines

std::string GetHeaderValue(std::string_view name, const TStringList& headers) {
  if (headers.empty()) return {};
  const std::string tag = fieldTag(name);
  std::size_t i = 0;
  while (i < headers.size() && !beginsWithNoCase(headers[i], tag)) ++i;
  if (i == headers.size()) return {};
  std::string v = TrimSpaces(afterColon(headers[i]));
  for (++i; i < headers.size() && headers[i].find(':') == std::string::npos; ++i) {
    v += ' ';
    v += TrimSpaces(headers[i]);
    // Cut255 below drops everything past 255 bytes, so joining more lines of a very long field
    // would be wasted work.
    if (v.size() > MaxShortText) break;
  }
  return TrimSpaces(HeaderSafe(DecodeEncodedWord(Cut255(v))));
}

std::string GetHeaderParam(std::string_view name, std::string_view param, const TStringList& headers) {
  const std::string value = GetHeaderValue(name, headers);
  const std::string tag = fieldTag(name);
  std::size_t i = 0;
  while (i < headers.size() && !beginsWithNoCase(headers[i], tag)) ++i;
  if (i == headers.size()) return ParamValue(param, value);
  auto trimmed = [](std::string_view s) {
    const std::size_t b = s.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string_view() : s.substr(b, s.find_last_not_of(' ') - b + 1);
  };
  std::string whole(trimmed(afterColon(headers[i])));
  for (++i; i < headers.size() && headers[i].find(':') == std::string::npos; ++i) {
    whole += ' ';
    whole += trimmed(headers[i]);
  }
  // Where the first 255 bytes hold no encoded word, they read the same in the whole value; past
  // them only a parameter in the starred form is read.
  if (whole.size() <= MaxShortText || whole.substr(0, MaxShortText).find("=?") != std::string::npos)
    return ParamValue(param, value);
  return ParamValue(param, HeaderSafe(whole));
}

void SplitAddressHeader(std::string_view name, TStringList& list, const TStringList& headers) {
  list.clear();
  const std::string tag = fieldTag(name);
  std::size_t i = 0;
  while (i < headers.size()) {
    if (!beginsWithNoCase(headers[i], tag)) {
      ++i;
      continue;
    }
    splitAddressLine(afterColon(headers[i]), true, list);
    // This loop stops on the next line that holds a colon without consuming it, so the outer loop
    // tests that line too and finds a second field of the same name right behind the first.
    for (++i; i < headers.size() && headers[i].find(':') == std::string::npos; ++i)
      splitAddressLine(headers[i], false, list);
  }
}

void RemoveHeader(std::string_view name, TStringList& headers) {
  const std::string tag = fieldTag(name);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (!beginsWithNoCase(headers[i], tag)) continue;
    auto first = headers.begin() + static_cast<std::ptrdiff_t>(i);
    auto last = first + 1;
    while (last != headers.end() && !last->empty() && ((*last)[0] == ' ' || (*last)[0] == '\t')) ++last;
    headers.erase(first, last);
    return;
  }
}

void RemoveEveryHeader(std::string_view name, TStringList& headers) {
  const std::string tag = fieldTag(name);
  // Compacts in place: kept is the next slot to fill and never runs ahead of i. Removing "To" from
  // "To: a", " b", "Subject: c" skips entries 0 and 1, moves entry 2 to slot 0 and leaves one
  // line.
  std::size_t kept = 0;
  bool inField = false;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::string& l = headers[i];
    if (beginsWithNoCase(l, tag))
      inField = true;
    else if (!inField || l.empty() || (l[0] != ' ' && l[0] != '\t'))
      inField = false;
    if (inField) continue;
    // A string moved onto itself may lose its contents, so lines already in place are left alone.
    if (kept != i) headers[kept] = std::move(headers[i]);
    ++kept;
  }
  headers.resize(kept);
}

}  // namespace mail
