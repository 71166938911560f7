// The harness itself: each server comes up, speaks, and shows what it was given.
#include "mailservers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace mailservers;

namespace {

// A blocking line client for the checks below.
class Wire {
public:
    // A failed connect closes the socket and leaves fd_ at -1, which is what ok() reports, so a
    // test can check it before talking to the server.
    explicit Wire(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::close(fd_), fd_ = -1;
    }
    ~Wire() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // MSG_NOSIGNAL keeps a server that has already closed from killing the test process with
    // SIGPIPE; the result is dropped, so a failed send shows up as a short or empty answer in the
    // next read.
    void put(const std::string& s) { (void)::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
    // Reads until the data received ends with `end` (or 5 s pass).
    std::string until(const std::string& end) {
        // One recv may bring several replies at once, so buf_ outlives the call and is searched
        // before anything is read from the socket.
        while (buf_.find(end) == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            // The limit applies to each wait for data, so it starts anew after every chunk.
            if (::poll(&p, 1, 5000) <= 0) break;
            char b[4096];
            ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) break;
            buf_.append(b, size_t(n));
        }
        size_t at = buf_.find(end);
        // Returns everything through the first `end` and keeps the rest for the next call. After a
        // timeout, an error or a close, it returns whatever is left, possibly "".
        std::string out = buf_.substr(0, at == std::string::npos ? buf_.size() : at + end.size());
        buf_.erase(0, out.size());
        return out;
    }
    std::string line() { return until("\r\n"); }

private:
    int fd_ = -1;
    std::string buf_;
};

// Binary, so that line ends are compared as stored; a file that can't be opened gives "", just as
// an empty one does.
std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(MailServers, Pop3ServesDeliveredMessagesInOrder) {
    Pop3Server pop({{"alice", "secret"}, {"bob", "pw"}});
    pop.deliver("alice", "Subject: one\n\nfirst\n");
    pop.deliver("alice", "Subject: two\n\n.dotted\n");
    Wire w(pop.port());
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.line().substr(0, 3), "+OK");
    w.put("USER alice\r\nPASS secret\r\nSTAT\r\n");
    // Three commands went out in one write, so their replies are taken in order: USER here, then
    // PASS, then STAT.
    w.line();
    EXPECT_EQ(w.line().substr(0, 3), "+OK");
    // 12+2+2+5+2 = 23 bytes for the first message and 12+2+2+7+2 = 25 for the second make 48.
    EXPECT_EQ(w.line(), "+OK 2 48\r\n");  // sizes count CR LF
    w.put("RETR 2\r\n");
    // The 25 octets leave out the dot that POP3 puts before a line starting with one, though it is
    // seen on the wire as "..dotted".
    EXPECT_EQ(w.until("\r\n.\r\n"), "+OK 25 octets\r\nSubject: two\r\n\r\n..dotted\r\n.\r\n");
    w.put("DELE 1\r\nQUIT\r\n");
    // Both replies must be read before looking at the Maildir, because POP3 removes messages
    // marked by DELE only at QUIT.
    w.line();
    w.line();
    auto files = pop.messageFiles("alice");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fileBytes(files[0]), "Subject: two\n\n.dotted\n");
}

TEST(MailServers, SmtpRecordsEnvelopesAndHelo) {
    SmtpServer smtp;
    Wire w(smtp.port());
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.line().substr(0, 3), "220");
    w.put("HELO client\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\nRCPT TO:<c@z>\r\nDATA\r\n");
    // Five commands, five replies: HELO, MAIL, two RCPT and the go-ahead for DATA.
    for (int i = 0; i < 5; ++i) w.line();
    w.put("Subject: s\r\n\r\n..x\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(w.line().substr(0, 3), "250");
    w.line();
    auto env = smtp.envelopes();
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0].mailFrom, "a@x");
    EXPECT_EQ(env[0].rcptTos, (std::vector<std::string>{"b@y", "c@z"}));
    EXPECT_EQ(env[0].content, "Subject: s\r\n\r\n.x\r\n");
    EXPECT_EQ(smtp.helos(), std::vector<std::string>{"client"});
}

TEST(MailServers, SmtpCanRefuseHeloOrARecipient) {
    {
        SmtpServer smtp(SmtpServer::Mode::Record, {.rejectHelo = true});
        Wire w(smtp.port());
        w.line();
        w.put("HELO client\r\n");
        EXPECT_EQ(w.line().substr(0, 3), "550");
    }
    SmtpServer smtp(SmtpServer::Mode::Record, {.refuseRecipient = "nobody@y"});
    Wire w(smtp.port());
    w.line();
    w.put("HELO client\r\nMAIL FROM:<a@x>\r\nRCPT TO:<nobody@y>\r\nRCPT TO:<b@y>\r\n");
    // Skips the HELO and MAIL replies, so the next two lines answer the two recipients in turn.
    w.line();
    w.line();
    EXPECT_EQ(w.line(), "550 No such user here\r\n");
    EXPECT_EQ(w.line().substr(0, 3), "250");
}

TEST(MailServers, SmtpCanAnswerMailAndQuitLate) {
    // Only a lower bound is checked: a loaded machine makes the answers later, never earlier.
    SmtpServer smtp(SmtpServer::Mode::Record, {.slowMailMs = 300, .slowQuitMs = 200});
    Wire w(smtp.port());
    ASSERT_TRUE(w.ok());
    w.line();
    w.put("HELO client\r\n");
    w.line();
    using clock = std::chrono::steady_clock;
    // The clock starts after the HELO reply has been read, so only the MAIL exchange is measured.
    auto t0 = clock::now();
    w.put("MAIL FROM:<a@x>\r\n");
    EXPECT_EQ(w.line(), "250 OK\r\n");
    EXPECT_GE(clock::now() - t0, std::chrono::milliseconds(300));
    w.put("RCPT TO:<b@y>\r\nDATA\r\n");
    w.line();
    w.line();
    w.put("Subject: s\r\n\r\nx\r\n.\r\n");
    EXPECT_EQ(w.line().substr(0, 3), "250");
    EXPECT_TRUE(std::filesystem::exists(smtp.recordFolder() / "1.data"));
    t0 = clock::now();
    w.put("QUIT\r\n");
    EXPECT_EQ(w.line(), "221 Bye\r\n");
    EXPECT_GE(clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(smtp.envelopes().size(), 1u);
}

TEST(MailServers, SmtpDeliversToThePop3Maildirs) {
    Pop3Server pop;
    // Declared after pop and so destroyed before it: the Maildirs it delivers into live in pop's
    // scratch folder.
    SmtpServer smtp(SmtpServer::Mode::Deliver, pop.mailRoot());
    {
        Wire w(smtp.port());
        w.line();
        w.put("HELO c\r\nMAIL FROM:<a@x>\r\nRCPT TO:<nobody@here>\r\n");
        w.line();
        w.line();
        EXPECT_EQ(w.line().substr(0, 3), "550");
        // The refused recipient doesn't end the transaction, so another RCPT follows without a new
        // MAIL.
        w.put("RCPT TO:<alice@here>\r\nDATA\r\n");
        w.line();
        w.line();
        w.put("Subject: road\r\n\r\nbody\r\n.\r\n");
        EXPECT_EQ(w.line().substr(0, 3), "250");
    }
    Wire p(pop.port());
    p.line();
    p.put("USER alice\r\nPASS secret\r\nRETR 1\r\n");
    p.line();
    p.line();
    // 13+2+2+4+2 = 23 octets, so the delivery must add no header of its own.
    EXPECT_EQ(p.until("\r\n.\r\n"), "+OK 23 octets\r\nSubject: road\r\n\r\nbody\r\n.\r\n");
}

TEST(MailServers, ScriptedServerPlaysAndRecords) {
    ScriptedServer s;
    // "-ERR" and " two" leave as separate writes 20 ms apart, which makes the client join a line
    // that arrives in pieces.
    s.send("+OK hi\r\n").reply("+OK one\r\n").send("-ERR").pause(std::chrono::milliseconds(20))
        .send(" two\r\n").close();
    s.start();
    Wire w(s.port());
    EXPECT_EQ(w.line(), "+OK hi\r\n");
    w.put("CMD 1\r\n");
    EXPECT_EQ(w.line(), "+OK one\r\n");
    EXPECT_EQ(w.line(), "-ERR two\r\n");
    EXPECT_EQ(w.until("never"), "");  // closed
    ASSERT_TRUE(s.waitDone());
    EXPECT_EQ(s.receivedLines(), std::vector<std::string>{"CMD 1"});
    EXPECT_EQ(s.failure(), "");
}

TEST(MailServers, ScriptedServerStreamsUntilTheClientGoes) {
    ScriptedServer s;
    // 12 bytes of a 5-byte unit are two whole units and "ab", so the cut falls inside a unit and
    // "tail" follows directly.
    s.send("+OK\r\n").stream("abc\r\n", 12).send("tail\r\n").acceptNext().stream("x", std::uint64_t(1) << 40);
    s.start();
    {
        Wire w(s.port());
        EXPECT_EQ(w.until("tail\r\n"), "+OK\r\nabc\r\nabc\r\nabtail\r\n");
    }
    {
        // A client that reads a little and goes away ends the endless stream, with no failure.
        Wire w(s.port());
        EXPECT_EQ(w.until("xxxx"), "xxxx");
    }
    ASSERT_TRUE(s.waitDone());
    EXPECT_EQ(s.failure(), "");
    // 12 bytes from the first stream and at least the 4 read above exceed the lower bound; the
    // upper one, 1 GiB of the 1 TiB asked for, shows that the stream was cut short.
    EXPECT_GE(s.streamed(), 14u);
    EXPECT_LT(s.streamed(), std::uint64_t(1) << 30);
}
