// The SMTP client: one connection carries any number of messages. Connect opens it and greets
// the server once, Send transmits MailMessage (the envelope commands, then the message as the
// message writer encodes it), Disconnect says "QUIT".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "msdef.h"
#include "msmb.h"

namespace mail {

class TmsMessage;

// --- envelope addresses -------------------------------------------------------------------

// The address with the blanks and tabs around it removed.
std::string TrimEnvelopeAddress(std::string_view address);
// "" when the (trimmed) address can go into a "MAIL FROM:<...>" or "RCPT TO:<...>" command;
// else why not: it is empty, longer than 254 characters, or holds CR, LF, NUL, "<", ">", a
// blank or another control character. The text names the address with its control
// characters shown as "?".
std::string EnvelopeAddressFault(std::string_view address);
// The same check raising EMessageError with that text.
void CheckEnvelopeAddress(std::string_view address);

// --- the wire, as plain functions -----------------------------------------------------------

// What a step of the dialogue waits for: the completion of a command (a reply beginning with
// "2": the greeting, HELO, MAIL FROM, RCPT TO, the end of the data, QUIT), or the go-ahead for
// the data after DATA ("354", or a reply beginning with "2").
enum class SmtpStep { Completion, GoAhead };
// How one reply line is judged at that step: a continuation line (fourth character "-"),
// accepted (a line of four or more characters, or a bare three-digit code, that the step
// accepts), or rejected.
enum class SmtpLine { Continuation, Accepted, Rejected };
SmtpLine ClassifySmtpLine(std::string_view line, SmtpStep step);
// Whether the line ends its reply: four or more characters with no "-" in fourth place, or
// exactly three digits.
bool IsFinalSmtpLine(std::string_view line);

// Turns message bytes into the DATA of the wire: bare CR and bare LF become CR LF, then a line
// that begins with "." gets one more "." (dot transparency). The state carries across pieces:
// the first byte is a line start, and a CR that ends one piece and an LF that starts the next
// are one line end.
class SmtpDataStuffer {
public:
    void feed(const char* data, std::size_t size, std::string& out);
    void reset();

private:
    bool lineStart_ = true;
    bool afterCR_ = false;
};

class TmsSMTP : public TmsMailBase {
public:
    TmsSMTP();

    TmsMessage* MailMessage = nullptr;  // not owned
    TNotifyEvent OnPrepare, OnSending, OnMailSent;
    TmsProgressEvent OnProgress;

    void Open() override;
    void Cancel() override;
    void Login() override;
    void Logout() override;
    // Sends MailMessage over the connection that Connect opened.
    void Send();

protected:
    void CheckReply(const std::string& line) override;
    // Reads one whole reply, each line judged for that step.
    void ReadReply(SmtpStep step = SmtpStep::Completion);
    void PrepareMessage(std::iostream& temp);
    void SendEnvelope(const std::string& from, const std::vector<std::string>& recipients);
    void SendBody(std::istream& data);
    // The envelope and the data of one message from its addresses and encoded bytes.
    void Transmit(const std::string& from, const std::vector<std::string>& recipients, std::istream& data);

    bool NoErrorEvent = false;

private:
    SmtpStep step_ = SmtpStep::Completion;  // the step whose reply is being read
    // After a failed message on a connection that is still open: ends its transaction, so
    // that the connection serves the next message. Its own failure is not reported.
    void ResetTransaction();
    int sent_ = 0;      // messages accepted on this connection
    bool failed_ = false;  // a message failed on this connection
    void Progress(int perc);
};

}  // namespace mail
