// Mail servers for the tests, started on 127.0.0.1 and free ports and stopped by their
// destructors:
//  - Pop3Server: a private dovecot POP3 instance, one Maildir per user;
//  - SmtpServer: an aiosmtpd server that records what it receives, delivers it into the
//    Maildirs of a Pop3Server, or discards it;
//  - ScriptedServer: a server of our own that plays a fixed script (greetings, replies, drops,
//    silences, data split at chosen places) and records every byte it receives.
// The constructors throw std::runtime_error with a clear text when a server is missing or does
// not come up. Plain C++ and POSIX; nothing of the program is needed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mailservers {

// "" when dovecot and aiosmtpd are installed, else what is missing and how to install it.
std::string serversMissing();

// A port on 127.0.0.1 that was free a moment ago.
uint16_t freePort();

// A port on 127.0.0.1 on which nothing listens (connections to it are refused).
uint16_t refusedPort();

// A scratch folder, readable by the server users, removed with its contents by the destructor.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct User {
    std::string name;
    std::string password;
};

class Pop3Server {
public:
    // The default is one user, "alice" with the password "secret".
    Pop3Server();
    explicit Pop3Server(std::vector<User> users);
    ~Pop3Server();
    Pop3Server(const Pop3Server&) = delete;
    Pop3Server& operator=(const Pop3Server&) = delete;

    uint16_t port() const { return port_; }
    // "127.0.0.1:PORT", the form of a server setting.
    std::string address() const;
    // ROOT/<user>/Maildir for every user; ROOT is what SmtpServer's deliver mode takes.
    std::filesystem::path mailRoot() const;
    std::filesystem::path maildir(const std::string& user) const;
    // Puts a message (bytes as given) into the user's Maildir/new; messages are listed by the
    // server in the order they were put. Returns the file.
    std::filesystem::path deliver(const std::string& user, const std::string& bytes);
    // The message files of the user (new/ and cur/), in the server's order.
    std::vector<std::filesystem::path> messageFiles(const std::string& user) const;
    // dovecot's log of this instance.
    std::string log() const;

private:
    ScratchDir scratch_;
    std::vector<User> users_;
    uint16_t port_ = 0;
    int delivered_ = 0;
    std::filesystem::path config_;
    int pid_ = -1;  // dovecot's master
    void stop();
};

struct SmtpOptions {
    bool rejectHelo = false;  // "HELO host"/"EHLO host" answered "550 HELO refused"
    std::string refuseRecipient;  // "RCPT TO:<this>" answered "550 No such user here"
    int slowMailMs = 0;       // every "MAIL FROM" answered this many milliseconds late
    int slowQuitMs = 0;       // "QUIT" answered this many milliseconds late
};

class SmtpServer {
public:
    enum class Mode { Record, Deliver, Discard };
    using Options = SmtpOptions;
    struct Envelope {
        std::string mailFrom;
        std::vector<std::string> rcptTos;
        std::string content;  // the data as received, dot-stuffing removed
    };

    // Deliver mode needs the mail root of a Pop3Server (its users' Maildirs).
    explicit SmtpServer(Mode mode = Mode::Record, const std::filesystem::path& deliverRoot = {},
                        Options options = {});
    SmtpServer(Mode mode, Options options) : SmtpServer(mode, {}, options) {}
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    uint16_t port() const { return port_; }
    std::string address() const;
    // Record mode: the accepted messages in the order they arrived.
    std::vector<Envelope> envelopes() const;
    // Record mode: the argument of every HELO or EHLO command, in order.
    std::vector<std::string> helos() const;
    // Record mode: the folder in which message N is N.data (and its envelope N.env), each put
    // there by a rename once the data has been received, before the server answers it.
    std::filesystem::path recordFolder() const { return scratch_.path(); }
    std::string log() const;

private:
    ScratchDir scratch_;
    Mode mode_;
    uint16_t port_ = 0;
    int pid_ = -1;
    void stop();
};

// A server that plays a script on the connections it accepts, one after the other, in a
// thread of its own. Build the script, then start(); the client talks to it from the test's
// thread. Every wait of a step gives up after stepTimeout, so a broken client cannot hang it.
class ScriptedServer {
public:
    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t port() const { return port_; }
    std::string address() const;

    // Steps, played in order. The first connection is accepted before the first step.
    ScriptedServer& send(std::string bytes);                    // one write of these bytes
    ScriptedServer& pause(std::chrono::milliseconds ms);         // sleep
    ScriptedServer& readLine();                                   // read up to and with LF
    ScriptedServer& readLines(int count);
    ScriptedServer& readUntil(std::string terminator);  // read up to and with the terminator
    ScriptedServer& reply(std::string bytes) { return readLine().send(std::move(bytes)); }
    ScriptedServer& close();                                      // close this connection
    ScriptedServer& silence();   // read and drop everything until the client closes
    // Sends `unit` again and again, `total` bytes in all, as fast as the client takes them; a
    // client that goes away ends it (and this connection) without a failure.
    ScriptedServer& stream(std::string unit, std::uint64_t total);
    ScriptedServer& acceptNext();  // close this connection (if open) and accept the next

    void start();
    // Waits until the script has ended (true) or the time is over (false).
    bool waitDone(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Every byte received so far, over all connections.
    std::string received() const;
    // received() split into lines at LF (each without its CR LF or LF).
    std::vector<std::string> receivedLines() const;
    // What went wrong in the script ("" when nothing): a step that timed out or a lost peer.
    std::string failure() const;
    // The bytes that the stream steps got into the socket so far.
    std::uint64_t streamed() const;

    std::chrono::milliseconds stepTimeout{20000};

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

}  // namespace mailservers
