#include "mspop3.h"

#include "mstext.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "files.h"
#include "winsock.h"

namespace mail {

namespace {
constexpr std::size_t kPiece = 2048;

// The text after the first four characters of a reply ("+OK ").
std::string afterIndicator(const std::string& line) { return line.size() > 4 ? line.substr(4) : ""; }

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t MiB = 1024 * 1024;
    return bytes % MiB == 0 ? std::to_string(bytes / MiB) + " MiB" : std::to_string(bytes) + " bytes";
}
}  // namespace

// --- multi-line data ----------------------------------------------------------------------

std::size_t Pop3DataReader::feed(const char* data, std::size_t size, std::string& out) {
    // The state outlives the call, so a terminator split over two pieces is still found. For
    // "Hi\r\n.\r\n+OK" the reader stores "Hi\r\n", reaches Done at the second LF and answers 7,
    // leaving "+OK" unread.
    std::size_t i = 0;
    for (; i < size && state_ != Done; ++i) {
        const char c = data[i] == '\0' ? ' ' : data[i];
        switch (state_) {
        case LineStart:
            if (c == '.') {
                state_ = Dot;  // either the terminator or a stuffed dot: wait and see
            } else {
                out += c;
                state_ = c == '\n' ? LineStart : Middle;
            }
            break;
        case Dot:
            if (c == '\r') {
                state_ = DotCR;
            } else {
                out += c;  // the leading dot is dropped
                state_ = c == '\n' ? LineStart : Middle;
            }
            break;
        case DotCR:
            if (c == '\n') {
                state_ = Done;
            } else {
                // The CR was held back while it could still belong to the terminator. Now it is
                // ordinary data: ".\rX" is stored as "\rX", without its leading dot.
                out += '\r';
                out += c;
                state_ = c == '\n' ? LineStart : Middle;
            }
            break;
        case Middle: {
            // Copy up to the next LF in one go.
            const char* lf = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
            std::size_t end = lf ? std::size_t(lf - data) : size;
            std::size_t start = out.size();
            out.append(data + i, end - i);
            std::replace(out.begin() + std::ptrdiff_t(start), out.end(), '\0', ' ');
            if (lf) {
                out += '\n';
                state_ = LineStart;
                // The loop's own increment then steps past the LF that was just stored.
                i = end;
            } else {
                // No LF in this piece: the increment brings i to size, so all of it counts as
                // taken, and the next piece continues in Middle.
                i = size - 1;
            }
            break;
        }
        case Done: break;
        }
    }
    return i;
}

// --- the dialogue ---------------------------------------------------------------------------

TmsCustomPOP::TmsCustomPOP() {
    ServiceName = "pop3";
    DefaultPort = 110;
    MaxCommandLine = 255;
}

void TmsCustomPOP::Progress(int perc) {
    if (OnProgress) OnProgress(this, perc);
}

void TmsCustomPOP::CheckLogin() {
    if (UserName.empty()) RaiseErrorText("UserName property is required");
    if (Password.empty()) RaiseErrorText("Password property is required");
}

// Missing credentials raise here, before any connection is attempted.
void TmsCustomPOP::Open() {
    CheckLogin();
    ResetState();
    TmsMailBase::Open();
}

void TmsCustomPOP::CheckReply(const std::string& line) {
    if (!line.empty() && line[0] == '+') return;
    RaiseErrorText(line);
}

void TmsCustomPOP::Login() {
    // A Close while the server's name was looked up stands: the reset below would forget it.
    if (Canceled) RaiseCanceled();
    ResetState();
    ConnectSocket();
    // The server speaks first: its greeting must be taken before USER, or each later reply would
    // be matched with the wrong command.
    ReadLine();
    WriteLine("USER " + UserName);
    ReadLine();
    WriteLine("PASS " + Password);
    ReadLine();
    ReadStatus();
}

// For "+OK 3 1200" the rest is "3 1200", giving MessageCount 3 and MailboxSize 1200; anything
// after a further blank is ignored. A reply without a blank after the indicator leaves both fields
// as they were.
void TmsCustomPOP::ReadStatus() {
    WriteLine("STAT");
    std::string rest = afterIndicator(ReadLine());
    std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) return;
    MessageCount = static_cast<std::int16_t>(plat::strToInt(rest.substr(0, blank)));
    rest.erase(0, blank + 1);
    MailboxSize = static_cast<std::int32_t>(plat::strToInt(rest.substr(0, rest.find(' '))));
}

void TmsCustomPOP::Logout() {
    WriteLine("QUIT");
    ReadLine();
}

void TmsCustomPOP::ReceiveData(std::string& stream, std::int32_t size) {
    struct Stop {
        TmsCustomPOP* pop;
        ~Stop() { pop->StopTimer(); }
    } stop{this};
    RestartTimer();
    WaitFor([this] { return CanRead || Canceled || TimedOut || AsyncError; }, true, false);
    if (Canceled) RaiseCanceled();
    if (TimedOut) RaiseTimedOut();
    if (AsyncError) RaiseSocketError(ErrorCode);
    CanRead = false;
    RestartTimer();
    Pop3DataReader reader;
    char piece[kPiece];
    while (!reader.done() && !Canceled && !TimedOut) {
        ProcessMessages();
        int error = 0;
        long n = Receive(piece, kPiece, &error);
        if (n < 0) {
            if (Canceled) break;
            if (error != plat::WSAEWOULDBLOCK) RaiseSocketError(error);
            CanRead = false;
            WaitFor([this] { return CanRead || Canceled || TimedOut || AsyncError; }, true, false);
            if (AsyncError && !Canceled) RaiseSocketError(ErrorCode);
            continue;
        }
        if (n == 0) {
            if (Canceled) break;
            // The data ended without its terminator: the server went away.
            PeerClosed = true;
            RaiseSocketError(plat::WSAECONNRESET);
        }
        if (size > 0) {
            double perc = std::nearbyint(double(std::int64_t(stream.size())) * 100.0 / double(size));
            int p = int(std::clamp(perc, 0.0, 100.0));
            if (p % 10 == 0) Progress(p);
        }
        std::size_t used = reader.feed(piece, std::size_t(n), stream);
        if (stream.size() > MaxReply) {
            // Nothing of it is kept: the caller stores nothing and deletes nothing for it.
            stream.clear();
            stream.shrink_to_fit();
            RaiseReplyTooLong();
        }
        GiveBack(piece + used, std::size_t(n) - used);
        RestartTimer();
    }
    if (TimedOut) RaiseTimedOut();
    if (Canceled) RaiseCanceled();
    ProcessMessages();
}

void TmsCustomPOP::RaiseReplyTooLong() {
    StopTimer();
    std::string text = "The server's reply is longer than " + sizeText(MaxReply) +
                       " and was abandoned; the connection was closed";
    FireError(text);
    // What is left of the reply must not be read as the answer to a next command.
    Close();
    throw ESocketError(text);
}

// Index 1 sends "LIST 2", and "+OK 2 1200" gives 1200. ReadLine stands outside the try, so its
// failures pass on; an unreadable number merely becomes 0, which turns progress events off.
std::int32_t TmsCustomPOP::ListSize(int index) {
    WriteLine("LIST " + std::to_string(index + 1));
    std::string rest = afterIndicator(ReadLine());
    std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) return 0;
    try {
        return static_cast<std::int32_t>(plat::strToInt(rest.substr(blank + 1)));
    } catch (const plat::ConvertError&) {
        return 0;
    }
}

// A failure while receiving passes on to the caller, as the dialogue is then broken off
// mid-response. A failure while saving comes after the whole response was read, so the connection
// is ready for the next command and false is enough.
bool TmsCustomPOP::RetrieveMessage(int index) {
    std::int32_t size = ListSize(index);
    if (OnRetrieving) OnRetrieving(this, index);
    WriteLine("RETR " + std::to_string(index + 1));
    ReadLine();
    bool saved = false;
    {
        std::string stream;
        try {
            ReceiveData(stream, size);
        } catch (...) {
            Progress(0);
            throw;
        }
        try {
            SaveMessage(index, stream);
            saved = true;
        } catch (const std::exception& e) {
            // The server keeps its copy: the message is not deleted, and the transfer goes on.
            std::string text = "Message " + std::to_string(index + 1) +
                               " was not saved and stays on the server: " + e.what();
            FireError(text);
        }
    }
    Progress(0);
    if (saved && OnRetrieved) OnRetrieved(this, index);
    return saved;
}

void TmsCustomPOP::DeleteMessage(int index) {
    if (OnDeleting) OnDeleting(this, index);
    WriteLine("DELE " + std::to_string(index + 1));
    try {
        ReadLine();
    } catch (const plat::Exception&) {
        // The server removes the message at "QUIT"; a refused answer here changes nothing. A
        // time-out or a cancel closed the socket: the deletions will never be committed, so the
        // transfer must not go on as if they were. A lost connection (10054) leaves the socket
        // open and is let pass here like a refused answer: the next command fails on it.
        if (!Connected()) throw;
    }
}

// --- the server's list ----------------------------------------------------------------------

TmsRemotePOP::TmsRemotePOP() = default;

void TmsRemotePOP::SetMessageDirectory(const std::string& value) {
    messageDirectory_ = AddBackslash(value);
}

void TmsRemotePOP::GetMessageInfo(int index, TmsRemoteInfoItem& item) {
    item.Size = ListSize(index);
    WriteLine("TOP " + std::to_string(index + 1) + " 1");
    ReadLine();
    std::string stream;
    // The size of -1 keeps these short header fetches from raising progress events.
    ReceiveData(stream, -1);
    item.Headers = plat::splitLines(stream);
}

// POP3 message numbers hold for one session only, so the same index may mean another message by
// now. The fresh data goes into a local item and the listed entry stays unchanged.
bool TmsRemotePOP::CheckMessageID(int index) {
    TmsRemoteInfoItem now;
    GetMessageInfo(index, now);
    const TmsRemoteInfoItem& listed = RemoteInfo.GetItem(index);
    if (now.Size == listed.Size && now.Headers == listed.Headers) return true;
    std::string text = "Message " + std::to_string(index + 1) +
                       " on the server is no longer the one listed; it was skipped";
    FireError(text);
    return false;
}

void TmsRemotePOP::SaveMessage(int index, std::string& stream) {
    if (OnUserMessageSave) {
        OnUserMessageSave(this, index, stream);
        return;
    }
    // The name uses the zero-based index: the server's message 1 becomes "msg_0.eml". The folder
    // is joined as plain text and relies on the separator added by SetMessageDirectory.
    plat::replaceFile(messageDirectory_ + "msg_" + std::to_string(index) + ".eml", stream);
}

void TmsRemotePOP::UpdateInfo() {
    Connect();
    if (OnUpdatingInfo) OnUpdatingInfo(this);
    RemoteInfo.Clear();
    for (int i = 0; i < MessageCount; ++i) {
        auto item = std::make_unique<TmsRemoteInfoItem>();
        GetMessageInfo(i, *item);
        RemoteInfo.Add(std::move(item));
        if (OnNextInfoUpdated) OnNextInfoUpdated(this, RemoteInfo.Count() - 1);
    }
    // Closed before the final event, so OnInfoUpdated handlers run with the list complete and the
    // session over.
    Disconnect();
    if (OnInfoUpdated) OnInfoUpdated(this);
}

void TmsRemotePOP::TransferData() {
    if (RemoteInfo.Count() == 0) return;
    Connect();
    if (OnTransferringData) OnTransferringData(this);
    for (int i = 0; i < RemoteInfo.Count(); ++i) {
        const TmsRemoteInfoItem& item = RemoteInfo.GetItem(i);
        // A message that was skipped or could not be saved is not deleted.
        bool ok = true;
        if (item.GetRetrieve()) ok = CheckMessageID(i) && RetrieveMessage(i);
        // A message marked for both is compared twice, before RETR and again before DELE; one
        // marked for deletion alone starts with ok true and is compared here. DELE does not
        // renumber messages within a session, so i stays valid for the rest of the loop.
        if (item.GetDelete() && ok && CheckMessageID(i)) DeleteMessage(i);
    }
    // Raised before QUIT, so the server has not yet carried out the deletions when handlers run.
    if (OnDataTransfered) OnDataTransfered(this);
    Disconnect();
}

}  // namespace mail
