/*
 * Turns an errno value into a FileError with a readable message, and a text into a whole number,
 * raising ConvertError when the text is malformed or beyond 32 bits.
 */
#include "errors.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "cp1252.h"

namespace plat {

FileError FileError::fromErrno(int err, const std::string& what) {
  std::string text;
  switch (err) {
    case ENOENT: text = "File not found"; break;
    case EACCES: case EPERM: text = "File access denied"; break;
    case ENOSPC: text = "Disk full"; break;
    case EROFS: text = "Disk is write-protected"; break;
    default: text = std::strerror(err); break;
  }
  // The file as the player knows it: the file system's bytes of its path as the program's text.
  if (!what.empty()) text += " (" + utf8ToCp1252(what) + ")";
  return FileError(text);
}

long strToInt(const std::string& text) {
  const std::string bad = "'" + text + "' is not a valid integer value";
  std::size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') { base = 16; ++i; }
  else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) { base = 16; i += 2; }
  // Refuses texts without a digit: an empty one, a lone sign, or a bare prefix such as "$" or
  // "0x".
  if (i >= text.size()) throw ConvertError(bad);
  long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else throw ConvertError(bad);
    v = v * base + d;
    // Checked after each digit, so v is still small enough for the next v * base + d to fit a long
    // long.
    if (v > 0xFFFFFFFFLL) throw ConvertError(bad);
  }
  // "-2147483648" passes with v = 2147483648; the same digits without the minus sign raise.
  if (base == 10 && v > (neg ? -static_cast<long long>(INT_MIN) : INT_MAX)) throw ConvertError(bad);
  // Hexadecimal texts take the 32-bit pattern as it is (as "$FFFFFFFF" gives -1).
  if (base == 16) v = static_cast<int>(static_cast<unsigned int>(v));
  return static_cast<long>(neg ? -v : v);
}

}  // namespace plat
