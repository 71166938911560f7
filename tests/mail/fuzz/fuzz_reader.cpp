// libFuzzer target for the message reader: arbitrary bytes as a message file or fetched mail.
//
// Reading never raises, whatever the bytes; the message it gives is safe to use: the sender,
// the addresses and the subject hold no line end or NUL (they go into reply headers and the
// SMTP envelope), every attachment name is a usable leaf name (it is joined to a folder),
// and a message that was read can be written and read again.
#include "msmsg.h"
#include "mstext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool headerSafe(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

void checkAddresses(const mail::TmsAddressList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    require(headerSafe(list.GetItem(i).Name));
    require(headerSafe(list.GetItem(i).Address));
  }
}

void checkMessage(const mail::TmsMessage& m) {
  require(headerSafe(m.Subject));
  require(headerSafe(m.Sender.Name) && headerSafe(m.Sender.Address));
  checkAddresses(m.Recipients);
  checkAddresses(m.CC);
  checkAddresses(m.BCC);
  for (int i = 0; i < m.Attachments.Count(); ++i) {
    const std::string& name = m.Attachments.GetItem(i).FileName;
    require(mail::LeafName(name) == name);
    require(!mail::IsUnusableFileName(name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  mail::TmsMessage message;
  mail::DecodeMessage(std::string_view(input), message);
  checkMessage(message);

  // what was read can be written and read back
  const std::string written = mail::EncodeMessage(message);
  mail::TmsMessage again;
  mail::DecodeMessage(std::string_view(written), again);
  checkMessage(again);
  return 0;
}
