// Small text routines of the mail code: the line splitter under the message reader's line
// stream, the readers of a header value's parts, the content type of a file by its extension,
// blank trimming, directory completion and the one routine that takes the leaf of a file name.
//
// All texts are bytes (std::string). The header-value readers work on short texts: an input
// longer than 255 bytes is read as its first 255.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// Empties Lines and fills it with the lines of Text: pieces between CR LF pairs (a lone CR or
// LF does not end a piece), each piece longer than MaxLen broken by WrapLine. A text ending
// with CR LF gives an empty last line; the empty text gives one empty line.
void SplitText(std::string_view Text, std::vector<std::string>& Lines, std::size_t MaxLen);

// Appends Piece to Lines in lines of at most MaxLen bytes, cutting before the last blank or
// hyphen at offsets MaxLen-1 down to 1 of the rest (the break character starts the next line),
// or at MaxLen when there is none. A MaxLen of 0 counts as 1.
void WrapLine(std::string_view Piece, std::size_t MaxLen, std::vector<std::string>& Lines);

// S without leading and trailing blanks (character 32 only; tabs stay).
std::string TrimSpaces(std::string_view S);

// S with the directory separator "/" appended, unless S is empty or already ends with "/" or
// "\".
std::string AddBackslash(std::string_view S);

// The text of S up to its first blank or ";", trimmed; empty when S begins with a blank.
std::string MainValue(std::string_view S);

// The value of parameter Name in the header value S: found anywhere in S (letter case
// ignored, first occurrence), the character after the name skipped, then a double-quoted text
// or the text up to the first blank; one trailing ";" removed; trimmed. Empty when not found.
// When that occurrence is followed by "*", the value is in the starred form of names outside
// US-ASCII, read from the whole of S however long: "Name*=charset'language'text", or pieces
// "Name*0*=charset'language'text", "Name*1*=text", ... ("Name*0=", "Name*1=" for pieces without
// escapes) joined in the order of their numbers up to the first one missing. The percent
// escapes are undone and the bytes given as UTF-8: converted from the character set named
// (ISO-8859-1 read as Windows-1252), kept as they are for UTF-8, US-ASCII, sets not known here
// and bytes that are not text of the set named. Not cut, not made safe as a file name.
std::string ParamValue(std::string_view Name, std::string_view S);

// Splits an address text into display name and address: "Name <addr>", "addr (Name)", or a
// bare address (kept unchanged, name empty). Quotes around either part are removed.
void ParseAddress(std::string_view S, std::string& Name, std::string& Address);

// TrimSpaces(S), then the double quotes at its start removed, then those at its end.
std::string StripQuotes(std::string_view S);

// The content type for the extension of FileName's leaf (upper-cased, cut to four characters
// with the dot): ".GIF" gives "image/gif", ..., anything else "application/octet-stream".
std::string ContentTypeOfFile(std::string_view FileName);

// The leaf of a file name: the text after the last "/", "\" or ":", with control characters
// (codes below 32 and 127) removed; a leaf longer than 255 bytes is shortened to 255, keeping
// its extension. May be empty, "." or ".." (callers that store a file refuse or replace those).
std::string LeafName(std::string_view FileName);

}  // namespace mail
