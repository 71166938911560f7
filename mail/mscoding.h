// The transfer encodings of the mail code: base64 and uuencode one line at a time,
// quoted-printable for whole texts, the decoding of encoded words in header values, and the
// small bit array of the line codecs.
//
// Bytes are std::string. Decoders that fail raise: EInOutError "Invalid Character" for a
// character outside the alphabet, plat::Exception "Index out of bounds" for a uuencoded line
// that is too long, plat::Exception "Paragraph is too large" for an over-long quoted-printable
// paragraph. Encoded words never raise: a malformed one is kept as it stands.
#pragma once

#include "errors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// An input failure of a decoder ("Invalid Character").
class EInOutError : public plat::FileError {
 public:
  using plat::FileError::FileError;
};

// A bit array, one byte per bit. Size() is 65535 until SetSize gives it storage.
class TBits {
 public:
  TBits() = default;
  // Replaces any storage by N clear bits.
  void SetSize(std::uint16_t N);
  // Both raise plat::Exception "Index out of bounds" without storage or for Index >= Size().
  void SetBit(int Index, bool Value);
  bool GetBit(int Index) const;
  std::uint16_t Size() const { return size_; }

 private:
  void check(int Index) const;
  std::unique_ptr<char[]> data_;
  std::uint16_t size_ = 65535;
};

// --- base64 (RFC 2045 alphabet) ---

// The base64 text of Data, padded with "=", cut to MaxLen characters (57 bytes give 76).
std::string Base64EncodeLine(std::string_view Data, std::size_t MaxLen);

// The bytes of one base64 line, at most MaxLen of them: those of the characters before the
// "=" at its end, however many "=" pad it ("QUJD=" gives "ABC", "QQ===" gives "A"). Six bits
// per character ("=" inside the line gives six zero bits); bits left over at the end give no
// byte. Raises EInOutError "Invalid Character" for any character outside the alphabet.
std::string Base64DecodeLine(std::string_view Text, std::size_t MaxLen);

// The same decoding, appended to Out (the reader's form: no allocation per line). On a
// failure Out is left as it was.
void Base64DecodeLineTo(std::string_view Text, std::size_t MaxLen, std::string& Out);

// The value 0..63 of C in the alphabet; "=" gives 0; else EInOutError "Invalid Character".
int Base64DecodeChar(char C);

namespace detail {
// The instruction set the base64 line decoder uses: the best one of the processor unless a
// test or benchmark asks for a lower one. SetBase64Simd gives the level now in use.
enum class SimdLevel { Portable, Ssse3, Avx2 };
SimdLevel Base64Simd();
SimdLevel SetBase64Simd(SimdLevel level);
}  // namespace detail

// --- encoded words in header values ---

// S with its first encoded word "=?charset?X?text?=" decoded (B: base64, Q: quoted-printable
// with "_" for a blank; another letter: the text as it stands; no charset conversion). The
// text around the word is kept as it is; CR, LF and NUL in the decoded text become blanks;
// a malformed word leaves S unchanged. The result is cut to 255 bytes.
std::string DecodeEncodedWord(std::string_view S);

// The quoted-printable decoding of one short text, up to its first CR or LF, cut to MaxLen;
// Text itself when the decoding gives no bytes at all.
std::string QPDecodeText(std::string_view Text, std::size_t MaxLen);

// --- quoted-printable ---

// Converts between bytes (Stream) and encoded lines (Lines, without line ends). Owns neither.
class TQuotedPrintable {
 public:
  TQuotedPrintable(std::string& Stream, std::vector<std::string>& Lines) : stream_(Stream), lines_(Lines) {}

  // Encodes the whole of Stream into lines appended to Lines. Paragraphs end at CR LF, a lone
  // CR or a lone LF (also as the last byte); each is split by SplitParagraph. An empty Stream
  // gives one empty line. A paragraph of 24576 bytes or more raises "Paragraph is too large".
  void Encode();

  // Decodes all of Lines, appending the bytes to Stream: "=XX" unescaped, a line whose last
  // character is "=" is a soft break, every other line ends with CR LF (unless it ends with
  // the byte 26). A paragraph of 24575 bytes or more (CR LF included) raises "Paragraph is too
  // large"; what was decoded before stays in Stream.
  void Decode();

  // The encoded lines of one paragraph: pieces of at most PieceLen characters, cut before
  // the last blank at offsets PieceLen down to 1 (or at PieceLen), each but the last with a
  // soft break "=". Codes below 32, "=" and codes 128 and above are written "=XX".
  static void SplitParagraph(std::string_view Text, std::size_t PieceLen, std::vector<std::string>& Lines);

 private:
  std::string& stream_;
  std::vector<std::string>& lines_;
};

// --- uuencode ---

// One uuencoded line of Data (0 to 45 bytes; more are not taken): the count character, then
// 60 groups for 45 bytes or n*4/3+1 groups for n bytes below 45, padding bits written as "`".
std::string UUEncodeLine(std::string_view Data);

// The bytes of one uuencoded line, at most MaxLen of them (and at most 45). Missing
// characters at the end count as zero. Raises EInOutError "Invalid Character" and
// plat::Exception "Index out of bounds" (set bits beyond the 361st).
std::string UUDecodeLine(std::string_view Line, std::size_t MaxLen);

// The value 0..63 of C: "`" and " " give 0, "!".."_" 1..63; else EInOutError "Invalid Character".
int UUDecodeChar(char C);

// True for a "begin" line: "BEGIN" at the start (letter case ignored), longer than 8
// characters, and a number (plat::strToInt) in the three characters after "begin" and blanks.
bool IsUUBeginLine(std::string_view S);

// The file name of a "begin" line: the text from offset 10, between double quotes when it
// begins with one, else the whole rest of the line, blanks included. Not made safe: callers
// take its LeafName.
std::string UUBeginFileName(std::string_view S);

}  // namespace mail
