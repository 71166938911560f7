// Asynchronous client sockets in the manner of WinSock 1.1, over POSIX non-blocking sockets
// watched by the Qt event loop of the calling thread:
//  - error codes are WinSock's (errno and getaddrinfo results are mapped);
//  - readiness is level-triggered: data left unread is reported again, as FD_READ is, but only
//    while the socket is armed (a caller arms it inside its waits and disarms it after);
//  - the host look-up runs off the event loop and can be abandoned; tests can replace it;
//  - waits block in the event loop (they never spin) until their condition holds;
//  - the one-second tick of the time-outs can be shortened by tests.
// Everything here is used from one thread, the one that runs the event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace plat {

// WinSock error codes used by the layer.
enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEMSGSIZE = 10040,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// Socket events, as WSAAsyncSelect reports them.
enum : int { FD_READ = 1, FD_WRITE = 2, FD_CONNECT = 16, FD_CLOSE = 32 };

constexpr std::uint32_t INADDR_NONE_NET = 0xFFFFFFFFu;

int wsaErrorFromErrno(int err);
int wsaErrorFromGai(int eaiResult, int err);

// Dotted IPv4 text to an address in network byte order; INADDR_NONE_NET when it is none.
std::uint32_t inetAddr(const std::string& dotted);
// The address in network byte order as four decimal numbers joined by ".".
std::string inetNtoa(std::uint32_t addressNet);
// This machine's host name; "" when it cannot be had.
std::string localHostName();

// Service look-up of the machine (/etc/services): the port in host byte order, or 0 when the
// service is unknown.
std::uint16_t lookUpService(const std::string& service, const std::string& protocol);

// --- host look-up ---------------------------------------------------------------------

// A look-up in progress; destroying or cancelling it abandons it (its result is never
// delivered).
class LookupRequest {
public:
    virtual ~LookupRequest() = default;
    virtual void cancel() = 0;
};

// `done(error, addressNet)` is called later from the event loop: error 0 with the first IPv4
// address, or a WinSock code. It is never called after the request was abandoned.
using HostLookupDone = std::function<void(int error, std::uint32_t addressNet)>;
using HostLookup = std::function<std::unique_ptr<LookupRequest>(const std::string& host, HostLookupDone done)>;

// Starts a look-up with the installed look-up (the system's resolver unless a test replaced it).
std::unique_ptr<LookupRequest> lookUpHost(const std::string& host, HostLookupDone done);
// Replaces the look-up; an empty function restores the system's.
void setHostLookup(HostLookup lookup);
// Calls `f` from the event loop, after the events pending now.
void postToEventLoop(std::function<void()> f);

// --- event loop ---------------------------------------------------------------------------

// Handles the events pending now, without waiting.
void processPendingEvents();
// Blocks in the event loop until `done()` holds; `done` is tested after every event handled.
void waitUntil(const std::function<bool()>& done);

// A repeating tick, one second unless a test set another interval.
class TickTimer {
public:
    explicit TickTimer(std::function<void()> onTick);
    ~TickTimer();
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;
    void start();  // (re)starts the period
    void stop();
    bool active() const;
    // For tests: the period of timers started from now on; zero restores one second.
    static void setInterval(std::chrono::milliseconds interval);

private:
    QTimer* timer_;
};

// --- client socket ------------------------------------------------------------------------

class ClientSocket {
public:
    ClientSocket();
    ~ClientSocket();  // closes the socket when open
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // Creates a non-blocking IPv4 stream socket (without Nagle's delay); 0 or a WinSock code.
    int create();
    bool isOpen() const { return fd_ >= 0; }
    // Closes the descriptor; the object never touches it again.
    void close();

    // Starts the connection: 0 when connected, WSAEWOULDBLOCK while it is under way (FD_CONNECT
    // follows), else a WinSock code.
    int connect(std::uint32_t addressNet, std::uint16_t port);

    // >0 bytes, 0 at the end of the input, -1 with lastError() (WSAEWOULDBLOCK: nothing yet).
    // Bytes given back with unread() come first.
    long recv(char* buffer, std::size_t size);
    // Puts bytes back in front of the input (a reader took more than it needed).
    void unread(const char* data, std::size_t size);
    std::size_t buffered() const { return pushback_.size(); }
    // >=0 bytes accepted, -1 with lastError(). Never raises SIGPIPE.
    long send(const char* data, std::size_t size);
    int lastError() const { return lastError_; }

    // Reports socket events while armed: onEvent(FD_..., error). FD_READ while input is waiting
    // (again and again until it is read), FD_CLOSE when the input has ended, FD_WRITE when a
    // send would go through, FD_CONNECT when the connection was made or failed (error != 0).
    std::function<void(int event, int error)> onEvent;
    void arm(bool read, bool write);
    void disarm() { arm(false, false); }

private:
    int fd_ = -1;
    int lastError_ = 0;
    bool connecting_ = false;
    std::string pushback_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    void readReady();
    void writeReady();
};

}  // namespace plat
