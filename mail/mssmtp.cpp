#include "mssmtp.h"

#include <cmath>
#include <istream>
#include <sstream>

#include "winsock.h"

#include "msmsg.h"

namespace mail {

namespace {
constexpr std::size_t kMaxAddress = 254;
constexpr std::size_t kPiece = 2047;
const char* const kMailMessageRequired = "MailMessage property must be assigned";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps at most 60 bytes of the address for an error text. The unsigned copy stops bytes from 128
// up from counting as negative, and so as below 32.
std::string shown(std::string_view address) {
    std::string s;
    for (char c : address.substr(0, 60)) {
        unsigned char u = static_cast<unsigned char>(c);
        s += (u < 32 || u == 127) ? '?' : c;
    }
    if (address.size() > 60) s += "...";
    return s;
}
}  // namespace

std::string TrimEnvelopeAddress(std::string_view address) {
    std::size_t b = address.find_first_not_of(" \t");
    if (b == std::string_view::npos) return "";
    std::size_t e = address.find_last_not_of(" \t");
    return std::string(address.substr(b, e - b + 1));
}

std::string EnvelopeAddressFault(std::string_view address) {
    if (address.empty()) return "The mail address is empty";
    if (address.size() > kMaxAddress)
        return "The mail address \"" + shown(address) + "\" is longer than 254 characters";
    for (char c : address) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || c == ' ' || c == '<' || c == '>')
            return "The mail address \"" + shown(address) +
                   "\" holds a blank, \"<\", \">\", a line break or another control character";
    }
    return "";
}

SmtpLine ClassifySmtpLine(std::string_view line, SmtpStep step) {
    if (line.size() >= 4 && line[3] == '-') return SmtpLine::Continuation;
    const bool accepted = (!line.empty() && line[0] == '2') ||
                          (step == SmtpStep::GoAhead && line.substr(0, 3) == "354");
    if (line.size() >= 4 && accepted) return SmtpLine::Accepted;
    if (line.size() == 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && accepted)
        return SmtpLine::Accepted;
    return SmtpLine::Rejected;
}

bool IsFinalSmtpLine(std::string_view line) {
    if (line.size() >= 4) return line[3] != '-';
    return line.size() == 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

void SmtpDataStuffer::feed(const char* data, std::size_t size, std::string& out) {
    out.reserve(out.size() + size + size / 32 + 8);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // A CR writes the whole line end at once, since the byte after it may lie in the next
        // piece. Fed "a\r" and then "\n.b", the first call gives "a" CR LF; the second drops the
        // LF and gives "..b".
        if (c == '\r') {
            out += "\r\n";
            lineStart_ = true;
            afterCR_ = true;
            continue;
        }
        if (c == '\n') {
            if (!afterCR_) out += "\r\n";
            lineStart_ = true;
            afterCR_ = false;
            continue;
        }
        afterCR_ = false;
        if (lineStart_ && c == '.') out += '.';
        out += c;
        lineStart_ = false;
    }
}

// Needed before the same object takes another message, or the state left by the last one would
// decide how the first byte is treated.
void SmtpDataStuffer::reset() {
    lineStart_ = true;
    afterCR_ = false;
}

// --- the component ------------------------------------------------------------------------

TmsSMTP::TmsSMTP() {
    ServiceName = "smtp";
    DefaultPort = 25;
    // A command line may carry 512 octets with its CR LF.
    MaxCommandLine = 512;
}

void TmsSMTP::Progress(int perc) {
    if (OnProgress) OnProgress(this, perc);
}

void TmsSMTP::Open() {
    CheckServer();
    ResetState();
    TmsMailBase::Open();
}

void TmsSMTP::Cancel() {
    TmsMailBase::Cancel();
    Progress(0);
}

void TmsSMTP::CheckReply(const std::string& line) {
    if (ClassifySmtpLine(line, step_) != SmtpLine::Rejected) return;
    std::string text = line;
    if (!NoErrorEvent) FireError(text);
    throw ESocketError(text);
}

void TmsSMTP::ReadReply(SmtpStep step) {
    struct Restore {
        SmtpStep& step;
        ~Restore() { step = SmtpStep::Completion; }
    } restore{step_};
    step_ = step;
    // The end of the input before the final line is an error of ReadLine, never a reply.
    for (;;) {
        std::string line = ReadLine();
        if (IsFinalSmtpLine(line)) return;
    }
}

void TmsSMTP::Login() {
    sent_ = 0;
    failed_ = false;
    ConnectSocket();
    ReadReply();
    // Silences the event for the first HELO only, as its refusal is not yet a failure. The event
    // is on again before the second try, so a refusal there is reported.
    NoErrorEvent = true;
    try {
        WriteLine("HELO " + LocalHostName());
        ReadReply();
    } catch (const plat::Exception&) {
        // A refused greeting is tried once more without the host name, and so is any failure
        // that left the socket open: a lost connection (10054) does not close it, and fails
        // again on the bare HELO. A time-out or a cancel has closed the socket and stands as it
        // is.
        NoErrorEvent = false;
        if (!Connected()) throw;
        WriteLine("HELO");
        ReadReply();
    }
    NoErrorEvent = false;
}

void TmsSMTP::Logout() {
    ProcessMessages();
    WriteLine("QUIT");
    ReadReply();
    // Once per connection, and only when it sent something and nothing failed on it.
    if (sent_ > 0 && !failed_ && OnMailSent) OnMailSent(this);
    Progress(0);
}

void TmsSMTP::SendEnvelope(const std::string& from, const std::vector<std::string>& recipients) {
    if (OnSending) OnSending(this);
    if (!from.empty()) {
        WriteLine("MAIL FROM:<" + from + ">");
        ReadReply();
    }
    for (const std::string& to : recipients) {
        WriteLine("RCPT TO:<" + to + ">");
        ReadReply();
    }
    WriteLine("DATA");
    ReadReply(SmtpStep::GoAhead);
}

void TmsSMTP::SendBody(std::istream& data) {
    // An end-of-file or fail state left on the stream would make the seeks fail. A tellg of -1
    // counts as size 0.
    data.clear();
    data.seekg(0, std::ios::end);
    const std::int64_t size = std::max<std::int64_t>(0, std::int64_t(data.tellg()));
    data.seekg(0);
    SmtpDataStuffer stuffer;
    char piece[kPiece + 1];
    std::string wire;
    std::int64_t position = 0;
    std::size_t n = 0;
    // A full piece means that more may follow, a short one ends the stream: 4094 bytes take reads
    // of 2047, 2047 and 0. An empty stream still passes through once.
    do {
        data.read(piece, kPiece);
        n = std::size_t(data.gcount());
        position += std::int64_t(n);
        wire.clear();
        stuffer.feed(piece, n, wire);
        RestartTimer();
        std::size_t sent = 0;
        // SendBytes may take only part of the data, so the loop goes on from the first unsent
        // byte.
        while (sent < wire.size() && !TimedOut && !Canceled) {
            int error = 0;
            long k = SendBytes(wire.data() + sent, wire.size() - sent, &error);
            if (k > 0) {
                RestartTimer();
                sent += std::size_t(k);
            } else if (k < 0 && error == plat::WSAEWOULDBLOCK) {
                // Cleared before the wait, as a value still true would end the wait at once.
                CanWrite = false;
                WaitFor([this] { return CanWrite || Canceled || TimedOut || AsyncError; }, false, true);
                if (AsyncError && !Canceled) RaiseSocketError(ErrorCode);
            } else if (k < 0 && !Canceled) {
                RaiseSocketError(error);
            }
        }
        StopTimer();
        if (TimedOut || Canceled) break;  // the piece did not go out whole: no progress for it
        // position counts bytes before stuffing, so it is comparable with size: 2047 of 8188 gives
        // 25. An empty message counts as 100, which avoids dividing by zero.
        double perc = size > 0 ? std::nearbyint(double(position) * 100.0 / double(size)) : 100.0;
        Progress(int(std::clamp(perc, 0.0, 100.0)));
    } while (n == kPiece && !TimedOut && !Canceled);
    // A message cut short has to leave here by an exception, because the "." below would tell the
    // server that it is complete.
    if (TimedOut) RaiseTimedOut();
    if (Canceled) RaiseCanceled();
    // Ends the last line of the message, so that the "." stands alone on its line.
    WriteLine("");
    WriteLine(".");
    ReadReply();
    Progress(0);
}

void TmsSMTP::Transmit(const std::string& from, const std::vector<std::string>& recipients,
                       std::istream& data) {
    try {
        SendEnvelope(from, recipients);
        SendBody(data);
    } catch (...) {
        failed_ = true;
        ResetTransaction();
        throw;
    }
    ++sent_;
}

void TmsSMTP::ResetTransaction() {
    if (!Connected()) return;
    // The message's own error is the one that counts: this one is neither raised nor reported.
    TmsErrorEvent onError = std::move(OnError);
    OnError = nullptr;
    const bool noErrorEvent = NoErrorEvent;
    NoErrorEvent = true;
    try {
        WriteLine("RSET");
        ReadReply();
    } catch (...) {
    }
    NoErrorEvent = noErrorEvent;
    OnError = std::move(onError);
}

void CheckEnvelopeAddress(std::string_view address) {
    if (std::string fault = EnvelopeAddressFault(address); !fault.empty()) throw EMessageError(fault);
}

// OnPrepare runs before the encoding, so its changes reach the encoded text. Send has collected
// the envelope addresses by then, and they stay as they were.
void TmsSMTP::PrepareMessage(std::iostream& temp) {
    if (OnPrepare) OnPrepare(this);
    EncodeMessage(temp, *MailMessage);
    temp.flush();
}

void TmsSMTP::Send() {
    if (!MailMessage) RaiseErrorText(kMailMessageRequired);
    try {
        // A sender of blanks is no sender.
        if (TrimEnvelopeAddress(MailMessage->Sender.Address).empty()) throw EMessageError(kSenderRequired);
        MailMessage->CheckMessage();
        // The envelope: addresses trimmed, empty ones skipped, each checked before anything
        // of this message is sent.
        std::string from = TrimEnvelopeAddress(MailMessage->Sender.Address);
        if (!from.empty()) CheckEnvelopeAddress(from);
        std::vector<std::string> recipients;
        for (TmsAddressList* list : {&MailMessage->Recipients, &MailMessage->CC, &MailMessage->BCC})
            for (int i = 0; i < list->Count(); ++i) {
                std::string to = TrimEnvelopeAddress(list->GetItem(i).Address);
                if (to.empty()) continue;
                CheckEnvelopeAddress(to);
                recipients.push_back(std::move(to));
            }
        if (recipients.empty()) throw EMessageError(kRecipientRequired);
        TTempFileStream temp;
        PrepareMessage(temp.Stream());
        Transmit(from, recipients, temp.Stream());
    } catch (...) {
        failed_ = true;
        throw;
    }
}

}  // namespace mail
