/*
 * Cuts mail text into lines and takes header values, addresses and file names apart, keeping no
 * state between calls. SplitText finds the CR LF pairs and passes pieces that are too long to
 * WrapLine. The header readers narrow views of the input with shortText and trimmed and copy only
 * the result into a string. ParseAddress relies on StripQuotes for both its parts, and
 * ContentTypeOfFile on LeafName.
 */
#include "mstext.h"

#include <algorithm>
#include <cstring>

namespace mail {

namespace {

constexpr std::size_t ShortLen = 255;

std::string_view shortText(std::string_view s) { return s.substr(0, std::min(s.size(), ShortLen)); }

std::string_view trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// Changes ASCII letters only, whatever the locale; bytes from 128 up stay as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Position of the first occurrence of `needle` in `hay`, ASCII letter case ignored.
std::size_t findNoCase(std::string_view hay, std::string_view needle) {
  // An empty needle is found at 0, because the inner loop stops at once with k equal to its size.
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && upper(hay[i + k]) == upper(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

}  // namespace

void WrapLine(std::string_view Piece, std::size_t MaxLen, std::vector<std::string>& Lines) {
  // With 0, MaxLen - 1 would wrap round to the largest value.
  if (MaxLen == 0) MaxLen = 1;
  while (Piece.size() > MaxLen) {
    std::size_t cut = MaxLen;
    // Stops at 1 because a cut at 0 would remove nothing and the outer loop would not end. With
    // MaxLen 5, "ab cd-ef" is cut at 2 and the rest " cd-ef" at 3, giving "ab", " cd" and "-ef".
    for (std::size_t i = MaxLen - 1; i >= 1; --i) {
      if (Piece[i] == ' ' || Piece[i] == '-') {
        cut = i;
        break;
      }
    }
    Lines.emplace_back(Piece.substr(0, cut));
    Piece.remove_prefix(cut);
  }
  Lines.emplace_back(Piece);
}

void SplitText(std::string_view Text, std::vector<std::string>& Lines, std::size_t MaxLen) {
  Lines.clear();
  const char* p = Text.data();
  const char* const end = p + Text.size();
  for (;;) {
    // the next CR LF pair: a CR found by memchr that is not followed by LF is passed over
    const char* q = p;
    const char* crlf = nullptr;
    // For an empty text this loop is skipped, so memchr never gets the null pointer that an empty
    // view may hold.
    while (q < end) {
      const void* cr = std::memchr(q, '\r', static_cast<std::size_t>(end - q));
      if (!cr) break;
      const char* c = static_cast<const char*>(cr);
      // The bound is tested first, so a CR as the last byte does not cause a read past the end.
      if (c + 1 < end && c[1] == '\n') {
        crlf = c;
        break;
      }
      q = c + 1;
    }
    const std::string_view piece(p, static_cast<std::size_t>((crlf ? crlf : end) - p));
    if (piece.size() <= MaxLen)
      Lines.emplace_back(piece);
    else
      WrapLine(piece, MaxLen, Lines);
    // Tested after the piece is added, which is why "a\r\n" gives "a" and then an empty line.
    if (!crlf) break;
    p = crlf + 2;
  }
}

std::string TrimSpaces(std::string_view S) { return std::string(trimmed(shortText(S))); }

std::string AddBackslash(std::string_view S) {
  std::string r(S);
  if (!r.empty() && r.back() != '/' && r.back() != '\\') r += '/';
  return r;
}

std::string MainValue(std::string_view S) {
  S = shortText(S);
  // Without a blank or ";" this is npos, and substr then takes the whole text.
  const std::size_t stop = S.find_first_of(" ;");
  return std::string(trimmed(S.substr(0, stop)));
}

std::string ParamValue(std::string_view Name, std::string_view S) {
  S = shortText(S);
  const std::size_t at = findNoCase(S, Name);
  if (at == std::string_view::npos) return {};
  // In text/plain; charset="us-ascii" the name charset starts at 12, so the rest begins at 12 + 7
  // + 1 = 20, on the quote. The min keeps substr from throwing when S ends with the name.
  std::string_view rest = S.substr(std::min(S.size(), at + Name.size() + 1));
  rest = trimmed(rest);
  std::string_view value;
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    // Without a closing quote, find gives npos and the whole rest is the value.
    value = rest.substr(0, rest.find('"'));
  } else {
    value = rest.substr(0, rest.find(' '));
  }
  if (!value.empty() && value.back() == ';') value.remove_suffix(1);
  return std::string(trimmed(value));
}

// Blanks inside the quotes stay, since trimming comes first: "  Bob  " in quotes keeps its blanks.
std::string StripQuotes(std::string_view S) {
  std::string_view t = trimmed(shortText(S));
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return std::string(t);
}

void ParseAddress(std::string_view S, std::string& Name, std::string& Address) {
  S = shortText(S);
  // the text after the opening bracket, without the last character of S (the closing one)
  auto inner = [S](std::size_t open) {
    // For "Bob <b@c>" the bracket is at 4 and the size is 9, so 3 bytes from 5 are taken: "b@c".
    // When S ends with the opening bracket, the unsigned length would wrap round, hence the test.
    const std::size_t from = open + 1;
    return from < S.size() ? S.substr(from, S.size() - 1 - from) : std::string_view();
  };
  if (const std::size_t lt = S.find('<'); lt != std::string_view::npos) {
    Name = StripQuotes(S.substr(0, lt));
    Address = StripQuotes(inner(lt));
  } else if (const std::size_t lp = S.find('('); lp != std::string_view::npos) {
    Address = StripQuotes(S.substr(0, lp));
    Name = StripQuotes(inner(lp));
  } else {
    Address = std::string(S);
    Name.clear();
  }
}

std::string LeafName(std::string_view FileName) {
  std::size_t from = 0;
  // i stands one past the byte tested, so the unsigned counter can end at 0 and i is already the
  // start of the leaf: 2 for "a/b.txt".
  for (std::size_t i = FileName.size(); i > 0; --i) {
    if (isSeparator(FileName[i - 1])) {
      from = i;
      break;
    }
  }
  std::string leaf;
  leaf.reserve(FileName.size() - from);
  for (char c : FileName.substr(from)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) leaf += c;
  }
  if (leaf.size() > ShortLen) {
    const std::size_t dot = leaf.rfind('.');
    const std::size_t extLen = dot == std::string::npos ? 0 : leaf.size() - dot;
    // A leaf of 300 bytes ending in ".txt" keeps its first 251 bytes and the 4 of the extension.
    // An extension of 255 bytes or more leaves no room for a name, so the leaf is simply cut.
    if (extLen > 0 && extLen < ShortLen)
      leaf = leaf.substr(0, ShortLen - extLen) + leaf.substr(dot);
    else
      leaf.resize(ShortLen);
  }
  return leaf;
}

std::string ContentTypeOfFile(std::string_view FileName) {
  struct Row {
    const char* ext;
    const char* type;
  };
  static constexpr Row table[] = {
      {".AIF", "audio/aiff"}, {".AU", "audio/basic"}, {".SND", "audio/basic"},
      {".GIF", "image/gif"},  {".JPG", "image/jpeg"}, {".AVI", "video/avi"},
      {".RTF", "text/rtf"},   {".HTM", "text/html"},  {".TXT", "text/plain"},
  };
  const std::string leaf = LeafName(FileName);
  const std::size_t dot = leaf.rfind('.');
  if (dot != std::string::npos) {
    // The cut lets longer forms match too: ".html" becomes ".HTM" and ".aiff" becomes ".AIF".
    std::string ext = leaf.substr(dot, 4);
    for (char& c : ext) c = upper(c);
    for (const Row& r : table)
      if (ext == r.ext) return r.type;
  }
  return "application/octet-stream";
}

}  // namespace mail
