// The message file writer: a message as an RFC 822 header block with, in most cases, a MIME 1.0
// body. Every line ends with CR LF and holds at most 255 bytes. The form follows from the
// message's encoding and content type: text only, a single attachment, multipart (mixed with
// named parts, or alternative with unnamed ones, with an optional nested alternative group), or
// plain text with uuencoded attachments.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "msmsg.h"

namespace mail {

inline constexpr const char* kMultipartPreamble = "This is a multipart message in MIME format";

class TmsMessageEncoder {
 public:
  explicit TmsMessageEncoder(const TmsMessage& message);
  // Boundaries drawn from this seed instead of the time of day (tests).
  void SetSeed(std::uint32_t seed) { rng_.seed(seed); }

  // The whole message file.
  std::string Encode();

  // A boundary: eight decimal digits, each from 0 to 8.
  std::string NewBoundary();

 private:
  void WriteLine(std::string_view text);
  // A text line of the body or of 7-bit data: a line longer than 255 bytes is broken at the last
  // blank at or before 255, or at 255 when there is none, so that nothing of it is lost.
  void WriteTextLine(std::string_view text);
  void WriteHeaders();
  void WriteAddressHeader(std::string_view tag, const TmsAddressList& list);
  void WriteTextOnly();
  void WriteSingleAttachment();
  void WriteMultipart(bool unnamed);
  void WriteUUEncoded();
  void WriteTextPartHeader();
  void WriteBodyLines();
  void WriteAttachmentData(const TmsAttItem& item);

  const TmsMessage& message_;
  std::string contentType_;
  std::string out_;
  std::mt19937 rng_;
};

}  // namespace mail
