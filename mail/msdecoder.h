// The message reader: a message in RFC 822 form, with or without a MIME 1.0 body, into a
// TmsMessage. What cannot be taken apart is kept: the reader adds an explanation to the text and
// attaches the whole input unchanged as "original.eml", so that no single message can stop a
// retrieval. Any bytes are accepted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "msmsg.h"

namespace mail {

class EMessageParserError : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

inline constexpr const char* kNoHeaders = "Unable to retrieve headers";
inline constexpr const char* kNoContentType = "Missing required field: Content-Type";
inline constexpr const char* kNoClosingBoundary = "Cannot find closing boundary";
inline constexpr const char* kNoBoundary = "Cannot find boundary";
inline constexpr const char* kBadAttachment = "Error decoding the attachment";
inline constexpr const char* kRecoveryLine1 = "The following error has been occured while processing the message:";
inline constexpr const char* kRecoveryLine3 = "The original message will be stored as an attachment";
inline constexpr const char* kOriginalName = "original.eml";

class TmsMessageDecoder {
 public:
  // Takes the whole input (moved in by a caller that owns it).
  explicit TmsMessageDecoder(std::string input);

  TmsMessage* Message = nullptr;  // the message to fill, not owned; the caller clears it

  void Decode();

 private:
  enum class HeaderEnd { EmptyLine, End };
  std::string NextLine(bool& atEnd);
  HeaderEnd ReadHeaders(TmsHeaders& list);
  void ParseHeaders();
  void DecodeMime();
  void DecodeMultipart();
  bool ReadFirstPart();  // false when the text part was the last part
  void ReadParts(bool firstPartPending);
  bool CloseGroup();  // true when the whole multipart body ended too
  void DecodeTextBody();
  void DecodeSinglePart();
  void DecodePlain();
  void DecodeUUBlocks(std::string line);
  void StoreOriginal(const std::string& text);

  // Fills name, type and encoding of a part's attachment from its header fields.
  void DescribeAttachment(TmsAttItem& item, const TmsHeaders& fields, bool& uuencoded, bool alwaysAtt);

  TLineStream Source;
  TmsHeaders MessageHeaders;
  TmsHeaders PartHeaders;
  std::string Delimiter;
  // The multiparts around the open groups of the first part, the innermost last.
  struct EnclosingMultipart {
    std::string Delimiter;
    bool InAlternative = false;
  };
  std::vector<EnclosingMultipart> Enclosing;
  bool InAlternative = false;  // the innermost open group is an alternative
  bool IsAlternative = false;
};

}  // namespace mail
