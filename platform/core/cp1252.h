// Windows-1252 bytes <-> UTF-8 text. Files, mail and records hold Windows-1252 bytes; only the
// widgets hold Unicode, and the conversion happens at that boundary.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Each byte becomes its Unicode character (the five bytes that Windows-1252 leaves undefined map
// to the C1 control of the same value, so every byte string survives a round trip).
std::string cp1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252; a character that Windows-1252 cannot hold becomes "?". Invalid UTF-8
// sequences are taken byte by byte as Windows-1252.
std::string utf8ToCp1252(std::string_view utf8);

// True when every byte above 127 belongs to a whole UTF-8 sequence.
bool isUtf8(std::string_view bytes);

}  // namespace plat
