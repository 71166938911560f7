// The client socket: server settings, look-ups, connecting, reading and writing lines, and how
// every wait ends on a time-out, a cancel or a failure.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agsocket.h"
#include "nettest.h"

using namespace mail;
using namespace nettest;
using mailservers::ScriptedServer;

namespace {

// A line protocol whose replies begin with "+".
class LineClient : public TagSocket {
public:
    using TagSocket::ConnectSocket;
    using TagSocket::ReadLine;
    using TagSocket::WriteLine;
    // The reset comes before the base Open because the OnOpen handler runs inside that call and
    // may already cancel. A cancel made there has to last until ConnectSocket, as one of the tests
    // below checks.
    void Open() override {
        ResetState();
        TagSocket::Open();
    }
    // Runs both stages in their required order: Open settles the port and the host address, and
    // ConnectSocket then makes the connection. Tests that expect one stage to fail call the two
    // separately.
    void connect() {
        Open();
        ConnectSocket();
    }

protected:
    // An empty line counts as a refusal, and the emptiness test also guards the access to line[0].
    // The whole line is handed on as the error text, so "-ERR no" reaches the caller unshortened.
    void CheckReply(const std::string& line) override {
        if (!line.empty() && line[0] == '+') return;
        RaiseErrorText(line);
    }
};

}  // namespace

// A port after the colon counts only if it is all digits and its value lies between 1 and 65535;
// otherwise the service name decides. The value matters, not the number of digits: forty zeros and
// "25" give 25, while 65536 falls back to the 110 of pop3.
TEST(ClientSocket, ServerSettingGivesThePort) {
    // An empty error means that Open has to succeed, and only then is the port compared. Rows with
    // an error carry port 0, which is not looked at.
    struct Case {
        std::string server, service;
        int port;
        std::string error;
    } cases[] = {
        {"127.0.0.1:2525", "pop3", 2525, ""},
        {"127.0.0.1:002525", "pop3", 2525, ""},
        {"127.0.0.1:" + std::string(40, '0') + "25", "pop3", 25, ""},
        {"127.0.0.1:65535", "pop3", 65535, ""},
        {"127.0.0.1:65536", "pop3", 110, ""},
        {"127.0.0.1:" + std::string(40, '9'), "pop3", 110, ""},
        {"127.0.0.1:25x", "pop3", 110, ""},
        {"127.0.0.1", "pop3", 110, ""},
        {"127.0.0.1", "smtp", 25, ""},
        {"127.0.0.1:abc", "pop3", 110, ""},
        {"127.0.0.1:0", "pop3", 110, ""},
        {"127.0.0.1:70000", "pop3", 110, ""},
        {"127.0.0.1", "no-such-service", 4242, ""},
        {"127.0.0.1:", "", 0, "Service name is required"},
        {"", "pop3", 0, "Server property is required"},
    };
    for (const Case& c : cases) {
        LineClient s;
        EventLog log;
        log.watch(s);
        s.Server = c.server;
        s.ServiceName = c.service;
        // No row names 4242 in its setting, so seeing it as the port shows that the service name
        // was unknown and the default was used.
        s.DefaultPort = 4242;
        std::string error = failureOf<ESocketError>([&] { s.Open(); });
        EXPECT_EQ(error, c.error) << c.server;
        if (c.error.empty()) {
            EXPECT_EQ(s.Port(), c.port) << c.server;
            // Connected is already true after Open alone, although ConnectSocket has not run. It
            // tells that the client is open, not that a server answered.
            EXPECT_TRUE(s.Connected());
        } else {
            // The failure comes before any socket exists, so no closing or closed event follows
            // the error.
            EXPECT_EQ(log.events, (std::vector<std::string>{"open", "error:" + c.error}));
            EXPECT_FALSE(s.Connected());
        }
    }
}

TEST(ClientSocket, ACancelBeforeThePortIsFoundStopsOnlyALookUp) {
    // The port of the server setting is taken first, then the service name is checked, and only
    // then does a cancel stop the service look-up.
    struct Case {
        std::string server, service, error;
    } cases[] = {
        {"127.0.0.1:2525", "pop3", ""},
        {"127.0.0.1", "", "Service name is required"},
        {"127.0.0.1", "pop3", "Operation has been canceled"},
    };
    for (const Case& c : cases) {
        LineClient s;
        s.Server = c.server;
        s.ServiceName = c.service;
        // OnOpen fires inside Open before the port is settled, so the cancel lands at the same
        // point on every run and needs no timing.
        s.OnOpen = [&](void*) { s.Cancel(); };
        std::string error;
        try {
            // The rows fail with different exception types, ESocketError for the missing service
            // name and ECanceledError for the cancel, so the common base is caught and only the
            // text is compared.
            s.Open();
        } catch (const plat::Exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.server << " " << c.service;
        if (c.error.empty()) {
            EXPECT_EQ(s.Port(), 2525);
            // The cancel still stands: the connection never starts.
            EXPECT_THROW(s.ConnectSocket(), ECanceledError);
        }
    }
}

TEST(ClientSocket, NamesAreLookedUpAndDottedAddressesAreNot) {
    FakeLookup lookup;
    LineClient s;
    s.ServiceName = "pop3";
    // The port in the setting makes a service look-up unnecessary, and nothing has to listen on
    // port 1 because this test never connects.
    s.Server = "127.0.0.1:1";
    s.Open();
    EXPECT_TRUE(lookup.hosts.empty());
    EXPECT_EQ(s.HostAddressText(), "");
    s.Close();
    s.Server = "mail.example:1";
    s.Open();
    // The recorded name shows that ":1" was cut off before the host was looked up.
    EXPECT_EQ(lookup.hosts, std::vector<std::string>{"mail.example"});
    EXPECT_EQ(s.HostAddressText(), "127.0.0.1");
    EXPECT_FALSE(s.LocalHostName().empty());
}

TEST(ClientSocket, FailedLookUpsGiveTheWinsockTexts) {
    // The fake look-up fails with the given code, which has to return in brackets before the text.
    // The setting used below names port 25, so the host look-up is the step that fails.
    for (auto [code, text] : {std::pair{11001, "[11001] Host not found"},
                              std::pair{11002, "[11002] Non-Authoritative Host not found"}}) {
        FakeLookup lookup(code);
        LineClient s;
        EventLog log;
        log.watch(s);
        s.Server = "nowhere.example:25";
        EXPECT_EQ(failureOf<ESocketError>([&] { s.Open(); }), text);
        EXPECT_EQ(log.events, (std::vector<std::string>{"open", std::string("error:") + text}));
    }
}

// No FakeLookup is created here, so the machine's own resolver answers and has to map localhost to
// the IPv4 loopback address.
TEST(ClientSocket, TheSystemLookUpFindsLocalhost) {
    LineClient s;
    s.Server = "localhost:1";
    s.Open();
    EXPECT_EQ(s.HostAddressText(), "127.0.0.1");
}

TEST(ClientSocket, CancelAndTimeOutEndAHangingLookUp) {
    FastTicks ticks;
    {
        FakeLookup lookup;
        LineClient s;
        EventLog log;
        log.watch(s);
        s.Server = "hang:25";
        // Open does not return while the look-up hangs, so the cancel has to be arranged before
        // the call.
        later(30, [&] { s.Cancel(); });
        EXPECT_EQ(failureOf<ECanceledError>([&] { s.Open(); }), "Operation has been canceled");
        // No socket existed: no close events; the look-up was abandoned.
        EXPECT_EQ(log.events, (std::vector<std::string>{"open", "cancel", "error:Operation has been canceled"}));
        EXPECT_EQ(lookup.cancels, 1);
    }
    {
        FakeLookup lookup;
        LineClient s;
        EventLog log;
        log.watch(s);
        s.Server = "hang:25";
        s.TimeOut = 3;
        EXPECT_EQ(failureOf<ETimedOutError>([&] { s.Open(); }), "Operation timed out");
        // A time-out logs no cancel event. As in the block above, closing and closed are absent
        // too, unlike a time-out on a connected client.
        EXPECT_EQ(log.events, (std::vector<std::string>{"open", "error:Operation timed out"}));
        EXPECT_EQ(lookup.cancels, 1);
    }
}

TEST(ClientSocket, ARefusedConnection) {
    LineClient s;
    EventLog log;
    log.watch(s);
    s.Server = "127.0.0.1:" + std::to_string(mailservers::refusedPort());
    // Open succeeds although nobody listens, since a dotted address with a port needs no contact
    // with the server. The refusal shows only in ConnectSocket.
    s.Open();
    EXPECT_EQ(failureOf<ESocketError>([&] { s.ConnectSocket(); }), "[10061] Connection refused");
    EXPECT_EQ(log.count("error:[10061] Connection refused"), 1);
    EXPECT_TRUE(s.Connected());  // only a time-out or a cancel closes
}

TEST(ClientSocket, ReadsLinesAndJudgesThem) {
    ScriptedServer server;
    // Three lines arrive in one send, so ReadLine has to keep what follows the first LF for the
    // next calls. They also end in three ways: CR LF, a bare LF, and a doubled CR before the LF.
    server.send("+OK one\r\n+OK two\n+OK three\r\r\n").send("-ERR no\r\n").send("-ERR again\r\n");
    server.start();
    LineClient s;
    s.Server = server.address();
    s.connect();
    EXPECT_EQ(s.ReadLine(), "+OK one");
    EXPECT_EQ(s.ReadLine(), "+OK two");
    EXPECT_EQ(s.ReadLine(), "+OK three");
    EventLog log;
    log.watch(s);
    EXPECT_EQ(failureOf<ESocketError>([&] { s.ReadLine(); }), "-ERR no");
    // A handler that changes the text changes the exception's text.
    s.OnError = [](void*, std::string& m) { m = "changed: " + m; };
    EXPECT_EQ(failureOf<ESocketError>([&] { s.ReadLine(); }), "changed: -ERR again");
    // The second refusal is missing here because the handler assigned above took the place of the
    // log's own.
    EXPECT_EQ(log.events, std::vector<std::string>{"error:-ERR no"});
    EXPECT_TRUE(s.Connected());
}

TEST(ClientSocket, TheEndOfInputBeforeALineEndIsAnError) {
    // Whether the server closes at once or in the middle of a line, the result is the same error.
    // The partial "+OK par" is never handed out as a line.
    for (std::string sent : {"", "+OK par"}) {
        ScriptedServer server;
        server.send(sent).close();
        server.start();
        LineClient s;
        s.Server = server.address();
        s.connect();
        EXPECT_EQ(failureOf<ESocketError>([&] { s.ReadLine(); }), "[10054] Connection reset by peer")
            << sent;
    }
}

TEST(ClientSocket, ASilentServerTimesOutAndIsClosedOnce) {
    FastTicks ticks;
    ScriptedServer server;
    // Bytes do arrive, but without an LF the line stays incomplete, so having received something
    // does not save the read from the time-out.
    server.send("+OK part of a line").silence();
    server.start();
    LineClient s;
    EventLog log;
    s.Server = server.address();
    s.connect();
    s.TimeOut = 5;  // for the read only: the connect takes what it takes
    log.watch(s);
    EXPECT_EQ(failureOf<ETimedOutError>([&] { s.ReadLine(); }), "Operation timed out");
    EXPECT_EQ(log.events, (std::vector<std::string>{"error:Operation timed out", "closing", "closed"}));
    EXPECT_FALSE(s.Connected());
}

TEST(ClientSocket, CancelEndsAReadAndAWrite) {
    ScriptedServer server;
    server.silence();
    server.start();
    LineClient s;
    EventLog log;
    s.Server = server.address();
    s.connect();
    log.watch(s);
    later(30, [&] { s.Cancel(); });
    EXPECT_EQ(failureOf<ECanceledError>([&] { s.ReadLine(); }), "Operation has been canceled");
    // After a cancel the socket is closed first and the error reported last; after a time-out the
    // error comes before closing. Handlers that rely on this order would notice a change.
    EXPECT_EQ(log.events, (std::vector<std::string>{"cancel", "closing", "closed",
                                                    "error:Operation has been canceled"}));
    // Once cancelled, the next operation ends the same way, not with a socket error.
    EXPECT_THROW(s.WriteLine("NOOP"), ECanceledError);
}

TEST(ClientSocket, CommandLinesThatCannotBeSentAreRefusedWhole) {
    ScriptedServer server;
    server.readLine();
    server.start();
    LineClient s;
    EventLog log;
    s.Server = server.address();
    s.connect();
    log.watch(s);
    // The explicit length 8 keeps the NUL and the "b" behind it, where a plain literal would end
    // at the NUL. The last row has 5 + 249 = 254 characters, which CR LF brings to 256, one more
    // than the limit of 255.
    for (std::string bad : {std::string("PASS se\r\ncret"), std::string("PASS a\nb"),
                            std::string("PASS a\0b", 8), "PASS " + std::string(249, 'p')}) {
        std::string text = failureOf<ESocketError>([&] { s.WriteLine(bad); });
        EXPECT_FALSE(text.empty());
        // The refused command may hold a password, so the error text must not quote it.
        EXPECT_EQ(text.find("PASS"), std::string::npos) << text;
    }
    EXPECT_EQ(log.events.size(), 4u);
    s.WriteLine("PASS " + std::string(248, 'p'));  // 255 with CR LF
    s.Close();
    // The received lines are read only after the script has finished. The single line found there
    // proves that no part of a refused command was sent.
    ASSERT_TRUE(server.waitDone());
    EXPECT_EQ(server.receivedLines(), std::vector<std::string>{"PASS " + std::string(248, 'p')});
}

TEST(ClientSocket, WritingWithoutAConnectionFails) {
    LineClient s;
    EXPECT_EQ(failureOf<ESocketError>([&] { s.WriteLine("QUIT"); }), "[10038] Socket operation on non-socket");
    // A code without a text of its own falls back to its bare number, without brackets.
    EXPECT_EQ(SocketErrorText(12345), "Error #12345");
    EXPECT_EQ(SocketErrorText(10000), "[0] No Error");
}

namespace {
// A listener whose queue is full: a further connection attempt gets no answer.
struct FullListener {
    int listener = -1;
    // These sockets must stay open as long as the listener is in use, because closing them could
    // free room in the queue.
    std::vector<int> queued;
    uint16_t port = 0;
    FullListener() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so bind picks a free one, and getsockname below reads it back into
        // the same structure.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 0);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // Nothing ever accepts. Linux still admits a connection with a backlog of 0, so several
        // attempts are made to use up the room.
        for (int i = 0; i < 3; ++i) {
            // A blocking connect that finds no room would hold up this constructor, hence
            // SOCK_NONBLOCK.
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            queued.push_back(fd);
        }
        // The queue is full once one of them is established (it is then writable).
        std::vector<pollfd> wait;
        for (int fd : queued) wait.push_back(pollfd{fd, POLLOUT, 0});
        ::poll(wait.data(), wait.size(), 10000);
    }
    ~FullListener() {
        for (int fd : queued) ::close(fd);
        ::close(listener);
    }
};
}  // namespace

TEST(ClientSocket, TimeOutAndCancelWhileConnecting) {
    FastTicks ticks;
    FullListener full;
    {
        LineClient s;
        EventLog log;
        s.Server = "127.0.0.1:" + std::to_string(full.port);
        s.TimeOut = 5;
        s.Open();
        // Watching starts after Open, so the expected list has no "open" event.
        log.watch(s);
        EXPECT_THROW(s.ConnectSocket(), ETimedOutError);
        EXPECT_EQ(log.events, (std::vector<std::string>{"error:Operation timed out", "closing", "closed"}));
    }
    {
        LineClient s;
        s.Server = "127.0.0.1:" + std::to_string(full.port);
        s.Open();
        later(30, [&] { s.Cancel(); });
        EXPECT_THROW(s.ConnectSocket(), ECanceledError);
        EXPECT_FALSE(s.Connected());
    }
}
