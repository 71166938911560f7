#include "mstext.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cp1252.h"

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%XX" turned into its byte; a "%" without two hexadecimal digits stays as it is.
std::string percentDecoded(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int h = hexDigit(s[i + 1]), l = hexDigit(s[i + 2]);
      if (h >= 0 && l >= 0) {
        r += static_cast<char>(h << 4 | l);
        i += 2;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

// The bytes of text in `charset` as UTF-8 by the system's converter; false when the set is not
// known there or the bytes are not text of that set.
bool convertedToUtf8(const std::string& charset, const std::string& bytes, std::string& out) {
  const iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const bool ok = ::iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1) &&
                  ::iconv(cd, nullptr, nullptr, &to, &toLeft) != static_cast<std::size_t>(-1);
  ::iconv_close(cd);
  out.resize(out.size() - toLeft);
  return ok && inLeft == 0;
}

// The bytes of a name in the character set it was written in, as UTF-8 (the file system's
// encoding of names). Windows-1252 and ISO-8859-1 (which mailers write for Windows-1252 text)
// are converted by our own table, other sets by the system's converter; UTF-8, US-ASCII, a set
// not known and bytes that are not text of the set named keep their bytes.
std::string asUtf8(std::string_view charset, std::string bytes) {
  std::string cs;
  for (char c : charset) cs += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  static constexpr const char* Latin[] = {
      "windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987",
      "latin1",       "latin-1", "l1",
  };
  for (const char* name : Latin)
    if (cs == name) return plat::cp1252ToUtf8(bytes);
  if (cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii") return bytes;
  // Only a name as character sets are named goes to the converter.
  const bool plainName = std::all_of(cs.begin(), cs.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
  });
  std::string converted;
  if (plainName && convertedToUtf8(cs, bytes, converted)) return converted;
  return bytes;
}

// One parameter of the starred form found at `at` in S (the name and "*" already matched):
// "*=" (a whole value with its character set), "*N=" (piece N as written) or "*N*=" (piece N
// with percent escapes). Answers false when the text there is not such a parameter.
struct StarredPiece {
  int number = -1;  // -1 for a whole value
  bool escaped = true;
  std::string_view value;
};

bool readStarredPiece(std::string_view S, std::size_t at, StarredPiece& piece) {
  std::size_t p = at;
  piece = {};
  if (p < S.size() && isDigit(S[p])) {
    int n = 0;
    std::size_t digits = 0;
    for (; p < S.size() && isDigit(S[p]); ++p, ++digits) {
      if (digits == 4) return false;  // no name is cut into ten thousand pieces
      n = n * 10 + (S[p] - '0');
    }
    piece.number = n;
    piece.escaped = p < S.size() && S[p] == '*';
    if (piece.escaped) ++p;
  }
  while (p < S.size() && (S[p] == ' ' || S[p] == '\t')) ++p;
  if (p >= S.size() || S[p] != '=') return false;
  ++p;
  while (p < S.size() && (S[p] == ' ' || S[p] == '\t')) ++p;
  std::string_view rest = S.substr(p);
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    piece.value = rest.substr(0, rest.find('"'));
  } else {
    piece.value = rest.substr(0, rest.find_first_of("; \t"));
  }
  return true;
}

// The value of a parameter written in the starred form for names outside US-ASCII: either
// "name*=charset'language'text" or pieces "name*0*=charset'language'text; name*1*=text; ..."
// ("name*0=", "name*1=" for pieces without escapes). The pieces are joined in the order of
// their numbers, the percent escapes undone, and the result given as UTF-8.
std::string starredValue(std::string_view Name, std::string_view S, std::size_t from) {
  std::vector<std::string_view> pieces;
  std::vector<signed char> escaped;  // -1 while a piece is missing
  bool first = true;
  for (std::size_t at = from; at < S.size();) {
    const std::size_t hit = findNoCase(S.substr(at), Name);
    if (hit == std::string_view::npos) break;
    const std::size_t star = at + hit + Name.size();
    at += hit + 1;
    if (star >= S.size() || S[star] != '*') continue;
    StarredPiece piece;
    if (!readStarredPiece(S, star + 1, piece)) continue;
    if (piece.number < 0) {
      if (first) {
        pieces.assign(1, piece.value);
        escaped.assign(1, 1);
        break;
      }
      continue;
    }
    first = false;
    const auto n = static_cast<std::size_t>(piece.number);
    if (n >= escaped.size()) {
      pieces.resize(n + 1);
      escaped.resize(n + 1, -1);
    }
    if (escaped[n] < 0) {  // the first piece of a number counts
      pieces[n] = piece.value;
      escaped[n] = piece.escaped ? 1 : 0;
    }
  }
  std::string charset, bytes;
  for (std::size_t n = 0; n < pieces.size() && escaped[n] >= 0; ++n) {
    std::string_view text = pieces[n];
    if (escaped[n] == 0) {
      bytes += text;
      continue;
    }
    if (n == 0) {
      // charset'language'text
      const std::size_t q1 = text.find('\'');
      const std::size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
      if (q2 != std::string_view::npos) {
        charset = std::string(text.substr(0, q1));
        text.remove_prefix(q2 + 1);
      }
    }
    bytes += percentDecoded(text);
  }
  return asUtf8(charset, std::move(bytes));
}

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
  const std::string_view whole = S;
  S = shortText(S);
  const std::size_t at = findNoCase(S, Name);
  if (at == std::string_view::npos) return {};
  // The name ends at "=" or "*": "*" begins the starred form, read from the whole value.
  if (at + Name.size() < S.size() && S[at + Name.size()] == '*') return starredValue(Name, whole, at);
  std::string_view rest = S.substr(std::min(S.size(), at + Name.size() + 1));
  rest = trimmed(rest);
  std::string_view value;
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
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
