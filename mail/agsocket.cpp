#include "agsocket.h"

#include <algorithm>
#include <cstring>

#include "winsock.h"

namespace mail {

namespace {

struct CodeText {
    int code;
    const char* text;
};

// Codes are distinct, so the order of the entries does not matter to the search. The 57000 to
// 57005 entries have to stay in step with the msg constants of the header, which are looked up
// here by number.
const CodeText kTexts[] = {
    {57000, "Operation timed out"},
    {57001, "Operation has been canceled"},
    {57002, "Server property is required"},
    {57003, "Invalid Winsock version"},
    {57004, "Error resolving remote host"},
    {57005, "Service name is required"},
    {10000, "[0] No Error"},
    {10004, "[10004] Interrupted function call"},
    {10009, "[10009] Bad file number"},
    {10013, "[10013] Permission denied."},
    {10014, "[10014] Bad address"},
    {10022, "[10022] Invalid argument"},
    {10024, "[10024] Too many open files"},
    {10035, "[10035] Resource temporarily not available"},
    {10036, "[10036] Operation now in progress"},
    {10037, "[10037] Operation already in progress"},
    {10038, "[10038] Socket operation on non-socket"},
    {10039, "[10039] Destination address required"},
    {10040, "[10040] Message too long"},
    {10041, "[10041] Protocol wrong type for socket"},
    {10042, "[10042] Bad protocol option"},
    {10043, "[10043] Protocol not supported"},
    {10044, "[10044] Socket type not supported"},
    {10045, "[10045] Operation not supported"},
    {10046, "[10046] Protocol family not supported"},
    {10047, "[10047] Address family not supported by protocol family"},
    {10048, "[10048] Address already in use"},
    {10049, "[10049] Cannot assign requested address"},
    {10050, "[10050] Network is down"},
    {10051, "[10051] Network is unreachable"},
    {10052, "[10052] Network dropped connection or reset"},
    {10053, "[10053] Software caused connection abort"},
    {10054, "[10054] Connection reset by peer"},
    {10055, "[10055] No buffer space available"},
    {10056, "[10056] Socket is already connected"},
    {10057, "[10057] Socket is not connected"},
    {10058, "[10058] Can't send after socket shutdown"},
    {10059, "[10059] Too many references, can't splice"},
    {10060, "[10060] Connection timed out"},
    {10061, "[10061] Connection refused"},
    {10062, "[10062] Too many levels of symbolic links"},
    {10063, "[10063] File name too long"},
    {10064, "[10064] Host is down"},
    {10065, "[10065] No Route to Host"},
    {10066, "[10066] Directory not empty"},
    {10067, "[10067] Too many processes"},
    {10068, "[10068] Too many users"},
    {10069, "[10069] Disc Quota Exceeded"},
    {10070, "[10070] Stale NFS file handle"},
    {10071, "[10071] Too many levels of remote in path"},
    {10091, "[10091] Network subsystem is unavailable"},
    {10092, "[10092] WINSOCK DLL Version out of range"},
    {10093, "[10093] Successful WSAStartup() not yet performed"},
    {10094, "[10094] Graceful shutdown in progress"},
    {11001, "[11001] Host not found"},
    {11002, "[11002] Non-Authoritative Host not found"},
    {11003, "[11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "[11004] Valid name, no data record of requested type"},
};

// Stops the time-out timer on every way out of a wait or transfer.
struct TimerGuard {
    TagSocket* socket;
    // Passed in as a member pointer because StopTimer is protected: the TagSocket methods may name
    // it, this struct may not.
    void (TagSocket::*stop)();
    ~TimerGuard() { (socket->*stop)(); }
};

}  // namespace

std::string SocketErrorText(int code) {
    for (const CodeText& t : kTexts)
        if (t.code == code) return t.text;
    return "Error #" + std::to_string(code);
}

// This class and ETimedOutError are siblings of ESocketError, not derived from it, so a handler
// for ESocketError alone catches neither a cancel nor a time-out.
ECanceledError::ECanceledError() : plat::Exception(SocketErrorText(msgCanceled)) {}
ETimedOutError::ETimedOutError() : plat::Exception(SocketErrorText(msgTimedOut)) {}

// --- reply lines ----------------------------------------------------------------------

std::size_t ReplyLineReader::feed(const char* data, std::size_t size) {
    // A finished line takes nothing more until reset, so bytes of the next reply cannot be mixed
    // into it.
    if (complete_) return 0;
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
    // The count includes the LF. For "250 OK\r\n354" it is 8, and the caller still owns the last 3
    // bytes.
    std::size_t take = lf ? std::size_t(lf - data) + 1 : size;
    // Bytes past the limit are dropped but still counted as taken; otherwise the caller would give
    // them back and read them again as the start of a new reply.
    if (text_.size() < MaxLine) text_.append(data, std::min(take, MaxLine - text_.size()));
    complete_ = lf != nullptr;
    return take;
}

std::string ReplyLineReader::line() const {
    std::string s = text_;
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

void ReplyLineReader::reset() {
    text_.clear();
    complete_ = false;
}

// --- the component ----------------------------------------------------------------------

TagSocket::TagSocket()
    : socket_(std::make_unique<plat::ClientSocket>()),
      timer_(std::make_unique<plat::TickTimer>([this] { TimerTick(); })) {
    socket_->onEvent = [this](int event, int error) { SocketEvent(event, error); };
}

TagSocket::~TagSocket() {
    // The socket goes without close events; an abandoned look-up reports nothing.
    request_.reset();
    // The handler captures this, so it is detached before the members are destroyed.
    socket_->onEvent = nullptr;
}

bool TagSocket::Connected() const { return socket_->isOpen(); }

// Open does not clear these flags itself. A HostFound or ConnectDone left from an earlier
// connection would end the new wait at once, and a leftover Canceled would make ResolvePort raise.
void TagSocket::ResetState() {
    TimedOut = Canceled = AsyncError = false;
    HostFound = ServiceFound = ConnectDone = CanRead = CanWrite = PeerClosed = false;
    request_.reset();
}

void TagSocket::ProcessMessages() { plat::processPendingEvents(); }

void TagSocket::RestartTimer() {
    timeOutCount_ = TimeOut;
    timer_->start();
}

void TagSocket::StopTimer() { timer_->stop(); }

void TagSocket::TimerTick() {
    // Only the step that lands exactly on zero counts as the time-out: with TimeOut 60 that is the
    // 60th tick. A TimeOut of 0 goes to -1 on the first tick and reaches zero only after wrapping
    // through all 16 bits, 65536 ticks later.
    timeOutCount_ = static_cast<std::int16_t>(timeOutCount_ - 1);
    if (timeOutCount_ != 0) return;
    // A look-up still pending is given up here, because its callback writes into a local variable
    // of ResolveHost, which returns soon after the time-out.
    if (request_) {
        request_->cancel();
        request_.reset();
    }
    StopTimer();
    TimedOut = true;
}

void TagSocket::SocketEvent(int event, int error) {
    // Each event overwrites both values, so they describe the latest event only. An event with an
    // error sets no readiness flag, which is why the waits on the socket test AsyncError as well.
    ErrorCode = static_cast<std::uint16_t>(error);
    AsyncError = error != 0;
    if (error) return;
    switch (event) {
    case plat::FD_CONNECT: ConnectDone = true; break;
    case plat::FD_READ: CanRead = true; break;
    case plat::FD_WRITE: CanWrite = true; break;
    case plat::FD_CLOSE:
        // The end of the input is something to read: the reader sees it and reports it.
        PeerClosed = true;
        CanRead = true;
        break;
    }
}

// The condition must include TimedOut and Canceled. Both are mere flags, so a wait that does not
// test them would go on after the time-out or the cancel.
void TagSocket::WaitFor(const std::function<bool()>& done, bool read, bool write) {
    socket_->arm(read, write);
    plat::waitUntil(done);
    socket_->disarm();
}

std::string TagSocket::HostPart() const { return Server.substr(0, Server.find(':')); }

std::uint16_t TagSocket::PortPart() const {
    std::size_t colon = Server.find(':');
    if (colon == std::string::npos) return 0;
    std::string_view text = std::string_view(Server).substr(colon + 1);
    if (text.empty()) return 0;
    // Decimal digits of any length ("002525" is 2525); the value stops growing once it is past
    // the last port, so a long string cannot overflow it.
    std::uint32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        port = std::min<std::uint32_t>(port * 10 + std::uint32_t(c - '0'), 65536);
    }
    // A number that is no port falls back to the service look-up.
    return port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

void TagSocket::CheckServer() {
    if (Server.empty()) RaiseSocketError(msgServerRequired);
}

void TagSocket::FireError(std::string& text) {
    if (OnError) OnError(this, text);
}

void TagSocket::RaiseErrorText(std::string text) {
    StopTimer();
    FireError(text);
    throw ESocketError(text);
}

void TagSocket::RaiseSocketError(int code) { RaiseErrorText(SocketErrorText(code)); }

// The handler's change to the text is not carried on here: the exception always has the table's
// text. The connection is closed before the throw, so OnClosing and OnClosed run first if it was
// open.
void TagSocket::RaiseTimedOut() {
    StopTimer();
    std::string text = SocketErrorText(msgTimedOut);
    FireError(text);
    Close();
    throw ETimedOutError();
}

// Does not close the socket, since Cancel has already called Close.
void TagSocket::RaiseCanceled() {
    StopTimer();
    std::string text = SocketErrorText(msgCanceled);
    FireError(text);
    throw ECanceledError();
}

// OnOpen runs before the check, so a handler can still fill in Server. The socket is created last,
// after host and port are known, and stays unconnected until ConnectSocket.
void TagSocket::Open() {
    if (OnOpen) OnOpen(this);
    CheckServer();
    ++startupCount_;  // the platform's sockets need no start-up; counted for symmetry only
    localHostName_ = plat::localHostName();
    if (localHostName_.empty()) localHostName_ = HostPart();
    ResolveHost();
    ResolvePort();
    if (int rc = socket_->create(); rc != 0) RaiseSocketError(rc);
}

void TagSocket::ResolveHost() {
    hostAddress_ = plat::inetAddr(HostPart());
    // A numeric address needs no look-up, and no wait.
    if (hostAddress_ != plat::INADDR_NONE_NET) return;
    std::uint32_t found = plat::INADDR_NONE_NET;
    request_ = plat::lookUpHost(HostPart(), [this, &found](int error, std::uint32_t address) {
        HostFound = true;
        ErrorCode = static_cast<std::uint16_t>(error);
        AsyncError = error != 0;
        found = address;
    });
    {
        RestartTimer();
        TimerGuard guard{this, &TagSocket::StopTimer};
        WaitFor([this] { return HostFound || TimedOut || Canceled; }, false, false);
    }
    // The callback holds a reference to the local variable found, so the request must be gone
    // before this method returns or raises.
    request_.reset();
    if (HostFound && AsyncError) RaiseSocketError(ErrorCode);
    if (TimedOut) RaiseTimedOut();
    if (Canceled) RaiseCanceled();
    ProcessMessages();
    hostAddressText_ = plat::inetNtoa(found);
    hostAddress_ = plat::inetAddr(hostAddressText_);
    if (hostAddress_ == plat::INADDR_NONE_NET) RaiseSocketError(msgResolveError);
}

void TagSocket::ResolvePort() {
    if (std::uint16_t p = PortPart(); p != 0) {
        port_ = p;
        return;
    }
    if (ServiceName.empty()) RaiseSocketError(msgServiceRequired);
    if (Canceled) RaiseCanceled();
    // The machine's service list is a local file: the look-up answers at once.
    std::uint16_t p = plat::lookUpService(ServiceName, "tcp");
    ServiceFound = true;
    port_ = p != 0 ? p : DefaultPort;
}

void TagSocket::ConnectSocket() {
    if (Canceled) RaiseCanceled();
    if (!socket_->isOpen()) RaiseSocketError(plat::WSAENOTSOCK);
    RestartTimer();
    int rc = socket_->connect(hostAddress_, port_);
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect: the attempt is under way and
    // its outcome arrives later as an event.
    if (rc != 0 && rc != plat::WSAEWOULDBLOCK) RaiseSocketError(rc);
    {
        TimerGuard guard{this, &TagSocket::StopTimer};
        WaitFor([this] { return ConnectDone || AsyncError || Canceled || TimedOut; }, false, true);
    }
    // The cancel is tested first, so that it is reported as such even if an error or time-out was
    // flagged too.
    if (Canceled) RaiseCanceled();
    if (TimedOut) RaiseTimedOut();
    if (AsyncError) RaiseSocketError(ErrorCode);
}

// The error variable is written only on failure, so callers set it to 0 beforehand.
long TagSocket::Receive(char* buffer, std::size_t size, int* error) {
    long n = socket_->recv(buffer, size);
    if (n < 0 && error) *error = socket_->lastError();
    return n;
}

long TagSocket::SendBytes(const char* data, std::size_t size, int* error) {
    long n = socket_->send(data, size);
    if (n < 0 && error) *error = socket_->lastError();
    return n;
}

void TagSocket::GiveBack(const char* data, std::size_t size) {
    if (size) socket_->unread(data, size);
}

std::string TagSocket::ReadLine() {
    TimerGuard guard{this, &TagSocket::StopTimer};
    RestartTimer();
    WaitFor([this] { return CanRead || Canceled || TimedOut || AsyncError; }, true, false);
    if (Canceled) RaiseCanceled();
    if (TimedOut) RaiseTimedOut();
    if (AsyncError) RaiseSocketError(ErrorCode);
    // The wait for the first byte and the rest of the line each get a full TimeOut. The timer is
    // not restarted for later pieces, so a slowly arriving line must be complete within that
    // second period.
    RestartTimer();
    // Cleared before the pending events run, so a read event arriving among them is kept.
    CanRead = false;
    ProcessMessages();

    ReplyLineReader reader;
    // Small reads: a reply line is short, and what follows it is given back.
    char buffer[512];
    while (!reader.complete() && !Canceled && !TimedOut) {
        int error = 0;
        long n = Receive(buffer, sizeof buffer, &error);
        if (n > 0) {
            std::size_t used = reader.feed(buffer, std::size_t(n));
            GiveBack(buffer + used, std::size_t(n) - used);
        } else if (n == 0) {
            PeerClosed = true;
            if (Canceled) break;
            // The server went away before the line was complete: that is no reply.
            RaiseSocketError(plat::WSAECONNRESET);
        } else if (error == plat::WSAEWOULDBLOCK) {
            // Without clearing the flag first the wait would end at once and the loop would spin.
            CanRead = false;
            WaitFor([this] { return CanRead || Canceled || TimedOut || AsyncError; }, true, false);
            if (AsyncError && !Canceled) RaiseSocketError(ErrorCode);
        } else if (!Canceled) {
            RaiseSocketError(error);
        }
    }
    std::string line;
    // CheckReply sees whole lines only. After a cancel or time-out the partial line is dropped
    // with the local reader.
    if (reader.complete()) {
        line = reader.line();
        CheckReply(line);
    }
    if (TimedOut) RaiseTimedOut();
    if (Canceled) RaiseCanceled();
    return line;
}

// A line break inside the line would reach the server as the end of one command and the start of
// another. The set of refused characters is given with its length, 3, because the NUL in it would
// otherwise end the literal.
void TagSocket::WriteLine(const std::string& line) {
    // The text of these errors never quotes the line: it may hold a password.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        RaiseErrorText("Command line holds a line break or a NUL character; nothing was sent");
    // The limit counts the CR LF: with 255, a line of 253 characters passes and one of 254 is
    // refused.
    if (line.size() + 2 > MaxCommandLine)
        RaiseErrorText("Command line longer than " + std::to_string(MaxCommandLine) +
                       " characters; nothing was sent");
    const std::string text = line + "\r\n";
    TimerGuard guard{this, &TagSocket::StopTimer};
    RestartTimer();
    std::size_t sent = 0;
    while (sent < text.size() && !TimedOut && !Canceled) {
        int error = 0;
        long n = SendBytes(text.data() + sent, text.size() - sent, &error);
        if (n >= 0) {
            // A send may take only part of the text; the next one continues from this offset. One
            // TimeOut covers the whole line.
            sent += std::size_t(n);
        } else if (error == plat::WSAEWOULDBLOCK) {
            CanWrite = false;
            WaitFor([this] { return CanWrite || Canceled || TimedOut || AsyncError; }, false, true);
            if (AsyncError && !Canceled) RaiseSocketError(ErrorCode);
        } else if (!Canceled) {
            RaiseSocketError(error);
        }
    }
    StopTimer();
    if (TimedOut) RaiseTimedOut();
    if (Canceled) RaiseCanceled();
}

// Does nothing on a socket that is not open, so a second call does not repeat the events.
// OnClosing still finds the socket open, OnClosed does not.
void TagSocket::Close() {
    if (!socket_->isOpen()) return;
    if (OnClosing) OnClosing(this);
    socket_->close();
    if (OnClosed) OnClosed(this);
}

// Meant to be called from a handler while another method waits further up the stack. It raises
// nothing itself: the flag ends that wait, and the waiting method raises ECanceledError. The flag
// is set before OnCancel, so the handler already sees it, and stays set until ResetState.
void TagSocket::Cancel() {
    Canceled = true;
    if (OnCancel) OnCancel(this);
    if (request_) {
        request_->cancel();
        request_.reset();
    }
    Close();
}

}  // namespace mail
