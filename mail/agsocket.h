// The client socket under the mail protocols: one TCP connection, driven asynchronously from
// the program's one thread. Look-ups and socket events arrive through the event loop; every
// wait keeps the windows running until a look-up, a socket event, the time-out or Cancel ends
// it. The socket is line-oriented: ReadLine receives one reply line and hands it to the
// protocol's CheckReply, WriteLine sends one command line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "errors.h"

namespace plat {
class ClientSocket;
class LookupRequest;
class TickTimer;
}  // namespace plat

namespace mail {

using TNotifyEvent = std::function<void(void* sender)>;
// The handler may change the text; an ESocketError raised afterwards carries the changed text.
using TmsErrorEvent = std::function<void(void* sender, std::string& msg)>;

class ESocketError : public plat::Exception {
public:
    using plat::Exception::Exception;
};
class ECanceledError : public plat::Exception {
public:
    ECanceledError();
};
class ETimedOutError : public plat::Exception {
public:
    ETimedOutError();
};

// Texts of the component, loaded by number (57000..57005, WinSock codes); "Error #n" for a
// number without a text.
std::string SocketErrorText(int code);

enum : int {
    msgTimedOut = 57000,
    msgCanceled = 57001,
    msgServerRequired = 57002,
    msgInvalidWinsock = 57003,
    msgResolveError = 57004,
    msgServiceRequired = 57005,
};

// Collects one reply line from received bytes: a line ends at LF; at most 255 characters are
// kept (the rest up to the LF is dropped, so the replies stay in step); then trailing CR and LF
// are removed.
class ReplyLineReader {
public:
    static constexpr std::size_t MaxLine = 255;
    // Takes bytes up to and with the first LF; returns how many it took.
    std::size_t feed(const char* data, std::size_t size);
    bool complete() const { return complete_; }
    // The line without its line end (valid once complete).
    std::string line() const;
    void reset();

private:
    std::string text_;
    bool complete_ = false;
};

class TagSocket {
public:
    TagSocket();
    virtual ~TagSocket();
    TagSocket(const TagSocket&) = delete;
    TagSocket& operator=(const TagSocket&) = delete;

    // A host, or a host, ":" and a port number.
    std::string Server;
    std::int16_t TimeOut = 60;
    std::uint16_t DefaultPort = 0;
    // Service whose port the machine's service list gives when Server names none.
    std::string ServiceName;
    TNotifyEvent OnOpen, OnClosing, OnClosed, OnCancel;
    TmsErrorEvent OnError;

    bool Connected() const;
    virtual void ResetState();
    virtual void Open();
    virtual void Close();
    virtual void Cancel();

    const std::string& LocalHostName() const { return localHostName_; }
    const std::string& HostAddressText() const { return hostAddressText_; }
    std::uint16_t Port() const { return port_; }

protected:
    // Judges one reply line: returns to accept it, raises to reject it.
    virtual void CheckReply(const std::string& line) = 0;

    void ConnectSocket();
    std::string ReadLine();
    void WriteLine(const std::string& line);
    void RestartTimer();
    void StopTimer();
    [[noreturn]] void RaiseSocketError(int code);
    // OnError with the text, then ESocketError with the text as the handler left it.
    [[noreturn]] void RaiseErrorText(std::string text);
    [[noreturn]] void RaiseTimedOut();
    [[noreturn]] void RaiseCanceled();
    std::string HostPart() const;
    std::uint16_t PortPart() const;
    void CheckServer();
    void ProcessMessages();
    // OnError with the text (the handler may change it).
    void FireError(std::string& text);

    // Waits in the event loop, with the socket armed for reading and/or writing, until
    // `done()` holds.
    void WaitFor(const std::function<bool()>& done, bool read, bool write);
    // Bulk transfer helpers for the protocols: the socket's recv and send (-1 with the WinSock
    // code in *error), and giving back bytes read too far.
    long Receive(char* buffer, std::size_t size, int* error);
    long SendBytes(const char* data, std::size_t size, int* error);
    void GiveBack(const char* data, std::size_t size);

    // Longest command line with its CR LF.
    std::size_t MaxCommandLine = 255;

    bool TimedOut = false, Canceled = false;
    bool HostFound = false, ServiceFound = false;
    bool ConnectDone = false, CanRead = false, CanWrite = false, PeerClosed = false;
    bool AsyncError = false;
    std::uint16_t ErrorCode = 0;

private:
    void ResolveHost();
    void ResolvePort();
    void TimerTick();
    void SocketEvent(int event, int error);

    std::unique_ptr<plat::ClientSocket> socket_;
    std::unique_ptr<plat::LookupRequest> request_;
    std::unique_ptr<plat::TickTimer> timer_;
    std::int16_t timeOutCount_ = 0;
    std::uint32_t hostAddress_ = 0;
    std::string hostAddressText_;
    std::string localHostName_;
    std::uint16_t port_ = 0;
    int startupCount_ = 0;
};

}  // namespace mail
