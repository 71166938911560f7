/*
 * Maps WinSock-style client calls onto POSIX sockets, the system resolver and the Qt event loop. A
 * socket is created, connected and armed; its two notifiers then turn readiness into onEvent
 * calls, while recv and send hand failures back as WinSock codes through lastError. Host look-ups
 * block in a thread of their own and post their result to the application object, so callbacks run
 * in the event loop's thread. The installed look-up and the tick interval are process-wide
 * settings, kept in function-local statics.
 */
#include "winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace plat {

// Returns 0 only for 0: an errno without a case becomes WSAEINVAL, so a failure cannot turn into
// success on the way.
int wsaErrorFromErrno(int err) {
    switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // A non-blocking connect under way gives EINPROGRESS here but WSAEWOULDBLOCK in WinSock. Both
    // "try later" values share that code, and ClientSocket::connect relies on it to set
    // connecting_.
    case EAGAIN:
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // WinSock 1.1 has no broken-pipe code, so sending to a peer that has gone reads as a reset
    // connection.
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

// err is the errno saved right after getaddrinfo; it counts only for EAI_SYSTEM, where the
// resolver leaves the real cause there.
int wsaErrorFromGai(int eaiResult, int err) {
    switch (eaiResult) {
    case 0: return 0;
    case EAI_NONAME:
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return wsaErrorFromErrno(err);
    default: return WSANO_RECOVERY;
    }
}

// Short forms pass too: "127.1" gives 127.0.0.1.
std::uint32_t inetAddr(const std::string& dotted) {
    in_addr a{};
    // inet_aton accepts the forms inet_addr does; an all-ones address reads as none, as there.
    if (dotted.empty() || ::inet_aton(dotted.c_str(), &a) == 0) return INADDR_NONE_NET;
    return a.s_addr;
}

std::string inetNtoa(std::uint32_t addressNet) {
    const auto* b = reinterpret_cast<const unsigned char*>(&addressNet);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

std::string localHostName() {
    char name[512] = {};
    // One byte less than the buffer is offered, so the last zero stays and a cut name is still
    // terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

// An unknown service is not an error for getservbyname_r: it returns 0 and leaves found null, so
// both are tested. The strings of the entry live in buffer; an entry too large for it also reads
// as unknown.
std::uint16_t lookUpService(const std::string& service, const std::string& protocol) {
    if (service.empty()) return 0;
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    if (::getservbyname_r(service.c_str(), protocol.c_str(), &entry, buffer, sizeof buffer, &found) != 0 ||
        !found)
        return 0;
    // s_port is in network byte order; for port 80 the bytes are 00 50, which ntohs turns into 80.
    return ntohs(static_cast<std::uint16_t>(found->s_port));
}

// --- event loop -----------------------------------------------------------------------

namespace {
QObject* loopContext() {
    // The application object lives in the thread of the event loop.
    return QCoreApplication::instance();
}
}  // namespace

// The queued connection means f never runs inside this call, even when the caller is already in
// the event loop's thread.
void postToEventLoop(std::function<void()> f) {
    QMetaObject::invokeMethod(loopContext(), std::move(f), Qt::QueuedConnection);
}

void processPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The condition is tested before the first wait, so one that already holds returns at once. After
// that the loop sleeps until an event arrives: whatever makes the condition true has to come with
// an event, or the change goes unnoticed until the next one. Other handlers run during the wait.
void waitUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// --- host look-up -------------------------------------------------------------------------

namespace {

// The system's resolver in a thread of its own; abandoning drops the result.
class SystemLookup : public LookupRequest {
public:
    // Owned jointly by the request, the thread and the posted call, so the flag outlives whichever
    // of them ends first.
    struct Shared {
        std::atomic<bool> abandoned{false};
    };
    SystemLookup(const std::string& host, HostLookupDone done) : shared_(std::make_shared<Shared>()) {
        auto shared = shared_;
        // The thread captures copies and never `this`, because the request may be destroyed while
        // getaddrinfo still blocks. That call cannot be interrupted, which is why the thread is
        // detached and cancelling only sets a flag.
        std::thread([host, done = std::move(done), shared]() mutable {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            // Naming one socket type keeps the resolver from listing each address once per type.
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* result = nullptr;
            int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
            // Saved at once, before another library call can overwrite it.
            int err = errno;
            int code = wsaErrorFromGai(rc, err);
            std::uint32_t address = INADDR_NONE_NET;
            if (rc == 0) {
                // A successful look-up still counts as "no data" until an IPv4 entry is found in
                // the list.
                code = WSANO_DATA;
                for (addrinfo* a = result; a; a = a->ai_next)
                    if (a->ai_family == AF_INET) {
                        address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
                        code = 0;
                        break;
                    }
                ::freeaddrinfo(result);
            }
            // Spares a useless post. The check that decides is the one in the posted call, since
            // the request may be cancelled between the post and its delivery.
            if (shared->abandoned) return;
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            QMetaObject::invokeMethod(
                app,
                [done = std::move(done), shared, code, address] {
                    if (!shared->abandoned) done(code, address);
                },
                Qt::QueuedConnection);
        }).detach();
    }
    // Dropping the pointer that lookUpHost returned therefore abandons the look-up; a caller has
    // to keep it until the result arrives.
    ~SystemLookup() override { cancel(); }
    void cancel() override { shared_->abandoned = true; }

private:
    std::shared_ptr<Shared> shared_;
};

// Empty until setHostLookup stores a function, and an empty one makes lookUpHost use SystemLookup.
HostLookup& installedLookup() {
    static HostLookup lookup;
    return lookup;
}

}  // namespace

std::unique_ptr<LookupRequest> lookUpHost(const std::string& host, HostLookupDone done) {
    if (installedLookup()) return installedLookup()(host, std::move(done));
    return std::make_unique<SystemLookup>(host, std::move(done));
}

void setHostLookup(HostLookup lookup) { installedLookup() = std::move(lookup); }

// --- tick -----------------------------------------------------------------------------------

namespace {
std::chrono::milliseconds& tickInterval() {
    static std::chrono::milliseconds interval{1000};
    return interval;
}
}  // namespace

TickTimer::TickTimer(std::function<void()> onTick) : timer_(new QTimer) {
    QObject::connect(timer_, &QTimer::timeout, [f = std::move(onTick)] { f(); });
}

TickTimer::~TickTimer() { delete timer_; }

// The interval is read here and nowhere else, so a timer already running keeps its period until it
// is started again.
void TickTimer::start() { timer_->start(int(tickInterval().count())); }
void TickTimer::stop() { timer_->stop(); }
bool TickTimer::active() const { return timer_->isActive(); }

void TickTimer::setInterval(std::chrono::milliseconds interval) {
    // Zero and negative values both fall back to 1000 ms.
    tickInterval() = interval.count() > 0 ? interval : std::chrono::milliseconds(1000);
}

// --- client socket --------------------------------------------------------------------------

ClientSocket::ClientSocket() = default;

ClientSocket::~ClientSocket() { close(); }

// Any earlier socket is closed first, so an object can be used again. On failure it stays closed,
// with fd_ at -1.
int ClientSocket::create() {
    close();
    // Close-on-exec keeps programs started from this one from inheriting the connection.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return wsaErrorFromErrno(errno);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    lastError_ = 0;
    connecting_ = false;
    pushback_.clear();
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    // A QSocketNotifier starts out enabled; both are switched off so that nothing is reported
    // before arm().
    readNotifier_->setEnabled(false);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, [this] { readReady(); });
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    QObject::connect(writeNotifier_, &QSocketNotifier::activated, [this] { writeReady(); });
    return 0;
}

void ClientSocket::close() {
    // The notifiers go first: nothing may watch a number that the system will hand out again.
    delete readNotifier_;
    delete writeNotifier_;
    readNotifier_ = writeNotifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    // Besides marking the socket closed, this silences events already posted: they compare the
    // descriptor they captured with fd_ before calling onEvent.
    fd_ = -1;
    connecting_ = false;
    pushback_.clear();
}

int ClientSocket::connect(std::uint32_t addressNet, std::uint16_t port) {
    if (fd_ < 0) return WSAENOTSOCK;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addressNet;
    // An immediate connection is reported by a posted FD_CONNECT, so callers get the event on this
    // path too. connecting_ stays false, which keeps writeReady from reporting it a second time.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        postToEventLoop([this, fd = fd_] {
            if (fd_ == fd && onEvent) onEvent(FD_CONNECT, 0);
        });
        return 0;
    }
    int code = wsaErrorFromErrno(errno);
    lastError_ = code;
    // Only this code leads to a later FD_CONNECT; with any other the attempt is over.
    if (code == WSAEWOULDBLOCK) connecting_ = true;
    return code;
}

long ClientSocket::recv(char* buffer, std::size_t size) {
    // Returned bytes are handed out alone, without topping up from the system: with 5 waiting and
    // room for 3, this call gives 3 and the next at most 2.
    if (!pushback_.empty()) {
        std::size_t n = std::min(size, pushback_.size());
        std::memcpy(buffer, pushback_.data(), n);
        pushback_.erase(0, n);
        return long(n);
    }
    if (fd_ < 0) {
        lastError_ = WSAENOTSOCK;
        return -1;
    }
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        lastError_ = wsaErrorFromErrno(errno);
        return -1;
    }
}

// Inserting at the front means the piece given back last is read first: unread "B", then "A",
// reads as "AB".
void ClientSocket::unread(const char* data, std::size_t size) { pushback_.insert(0, data, size); }

long ClientSocket::send(const char* data, std::size_t size) {
    if (fd_ < 0) {
        lastError_ = WSAENOTSOCK;
        return -1;
    }
    for (;;) {
        ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        lastError_ = wsaErrorFromErrno(errno);
        return -1;
    }
}

void ClientSocket::arm(bool read, bool write) {
    if (fd_ < 0) return;
    readNotifier_->setEnabled(read);
    // The end of a connection attempt shows as writability, so while connecting_ is set a caller
    // that waits only for input has the write side watched as well.
    writeNotifier_->setEnabled(write || (connecting_ && (read || write)));
    if (read && !pushback_.empty()) {
        // Input already taken from the system is waiting: report it as the system would.
        postToEventLoop([this, fd = fd_] {
            if (fd_ == fd && !pushback_.empty() && readNotifier_ && readNotifier_->isEnabled() && onEvent)
                onEvent(FD_READ, 0);
        });
    }
}

// Peeks at one byte to tell waiting input from the end of the input without taking anything. A
// notifier is switched off before onEvent runs, because the handler may close the socket and
// delete the notifiers.
void ClientSocket::readReady() {
    if (fd_ < 0) return;
    char c;
    ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK);
    int fd = fd_;
    if (n > 0) {
        if (onEvent) onEvent(FD_READ, 0);
    } else if (n == 0) {
        // The end of the input stays readable: report it once per wait.
        if (readNotifier_) readNotifier_->setEnabled(false);
        if (onEvent) onEvent(FD_CLOSE, 0);
    } else if (errno != EAGAIN && errno != EINTR) {
        int code = wsaErrorFromErrno(errno);
        if (readNotifier_) readNotifier_->setEnabled(false);
        if (onEvent) onEvent(FD_READ, code);
    }
    (void)fd;
}

void ClientSocket::writeReady() {
    if (fd_ < 0) return;
    // Writability here means that the attempt has finished, well or badly; SO_ERROR tells which,
    // and 0 means connected.
    if (connecting_) {
        // Cleared before the report, so the next writability counts as FD_WRITE. The notifier is
        // switched off too, since a connected socket is nearly always writable and would fire
        // again until the caller arms it anew.
        connecting_ = false;
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (writeNotifier_) writeNotifier_->setEnabled(false);
        if (onEvent) onEvent(FD_CONNECT, wsaErrorFromErrno(err));
        return;
    }
    if (onEvent) onEvent(FD_WRITE, 0);
}

}  // namespace plat
