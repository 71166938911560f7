// The POP3 clients: the multi-line reader as a table, then against dovecot and the scripted
// server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mspop3.h"
#include "nettest.h"

using namespace mail;
using namespace nettest;
using mailservers::Pop3Server;
using mailservers::ScriptedServer;

namespace {

// Expects text with bare LF line ends; a CR LF already in it would come out with two CRs.
std::string crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Binary mode matters, because the tests compare line ends byte for byte. A file that cannot be
// opened reads as an empty string.
std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The POP3 client with its ceiling of one reply open to the test.
class TestPOP : public TmsRemotePOP {
public:
    using TmsCustomPOP::MaxReply;
};

// A client that keeps what it fetched and records its events.
struct Client {
    TestPOP pop;
    std::vector<std::string> saved;
    std::vector<std::string> events;
    std::vector<int> progress;
    // The handlers capture this object's address, so a Client has to stay where it was built. A
    // test may replace a handler afterwards, but then its entries no longer appear in the lists
    // here.
    explicit Client(const std::string& server, const std::string& password = "secret") {
        pop.Server = server;
        pop.UserName = "alice";
        pop.Password = password;
        pop.OnUserMessageSave = [this](void*, int i, std::string& data) {
            saved.push_back(data);
            events.push_back("save " + std::to_string(i));
        };
        pop.OnRetrieving = [this](void*, int i) { events.push_back("retrieving " + std::to_string(i)); };
        pop.OnRetrieved = [this](void*, int i) { events.push_back("retrieved " + std::to_string(i)); };
        pop.OnDeleting = [this](void*, int i) { events.push_back("deleting " + std::to_string(i)); };
        pop.OnError = [this](void*, std::string& m) { events.push_back("error " + m); };
        pop.OnProgress = [this](void*, int p) { progress.push_back(p); };
    }
    // Works on the list as it is now, so UpdateInfo has to run first. With an empty list it does
    // nothing.
    void markAll(bool retrieve, bool del) {
        for (int i = 0; i < pop.RemoteInfo.Count(); ++i) {
            pop.RemoteInfo.GetItem(i).SetRetrieve(retrieve);
            pop.RemoteInfo.GetItem(i).SetDelete(del);
        }
    }
};

// The scripted log-in with `count` messages.
ScriptedServer& loginScript(ScriptedServer& s, int count) {
    // The greeting goes out unasked; the three replies answer the user name, the password and the
    // request for the message count. The total size of 100 is a fixed filler, whatever sizes the
    // listing gives later. Returning the server lets a test chain the rest of its session.
    return s.send("+OK ready\r\n").reply("+OK\r\n").reply("+OK logged in\r\n")
        .reply("+OK " + std::to_string(count) + " 100\r\n");
}

}  // namespace

// A dot that opens a line is dropped, and the start of the reply counts as the start of a line. So
// "..x" gives ".x", and ".\rb" gives "\rb" because the line turns out not to be the terminator. A
// line ended by a lone LF counts too, and a NUL comes out as a blank.
TEST(Pop3DataReader, TerminatorAndDotsInPiecesOfAnySize) {
    struct Case {
        std::string wire, data;
    } cases[] = {
        {".\r\n", ""},  // an empty reply ends at once
        {"a\r\n.\r\n", "a\r\n"},
        {"..x\r\n.\r\n", ".x\r\n"},
        {"a\r\n..\r\n.\r\n", "a\r\n.\r\n"},
        {"x.\r\ny\r\n.\r\n", "x.\r\ny\r\n"},
        {"a\r\n.\rb\r\n.\r\n", "a\r\n\rb\r\n"},
        {std::string("n\0l\r\n.\r\n", 8), "n l\r\n"},
        {"\r\n.\r\n", "\r\n"},
        {"a\n.\r\n", "a\n"},
    };
    for (const Case& c : cases) {
        // The extra bytes stand for a following reply that is already in the buffer. They must be
        // left for the next read.
        const std::string wire = c.wire + "+OK next";
        // Every way of cutting the bytes into three pieces.
        for (std::size_t a = 0; a <= wire.size(); ++a)
            for (std::size_t b = a; b <= wire.size(); ++b) {
                // The reader remembers between calls how far into a line end or terminator it is,
                // so each way of cutting needs a fresh one.
                Pop3DataReader r;
                std::string out;
                std::size_t taken = r.feed(wire.data(), a, out);
                taken += r.feed(wire.data() + a, b - a, out);
                taken += r.feed(wire.data() + b, wire.size() - b, out);
                ASSERT_TRUE(r.done()) << c.wire << " cut " << a << "," << b;
                EXPECT_EQ(out, c.data) << c.wire << " cut " << a << "," << b;
                // The counts of the three calls must add up to the reply alone. A larger sum would
                // mean that the start of the next reply was swallowed.
                EXPECT_EQ(taken, c.wire.size()) << c.wire << " cut " << a << "," << b;
            }
    }
    Pop3DataReader r;
    std::string out;
    r.feed("a\r\n.", 5, out);
    EXPECT_FALSE(r.done());
}

// --- against dovecot ---------------------------------------------------------------------

TEST(Pop3Dovecot, ListsFetchesAndDeletes) {
    Pop3Server server;
    // Lines with leading dots, among them a dot alone, have to be escaped on the wire. They come
    // back intact only if the client undoes exactly that.
    const std::string first = "From: a@x\nSubject: one\n\nbody line\n.dot line\n..two dots\n.\nend\n";
    const std::string empty;
    // Each body line starts with a dot, so the escaping is undone tens of thousands of times and
    // across the borders of many reads.
    std::string big = "Subject: big\n\n";
    while (big.size() < 3 * 1024 * 1024) big += ".line of a large message with a leading dot\n";
    server.deliver("alice", first);
    server.deliver("alice", empty);
    server.deliver("alice", big);

    Client c(server.address());
    std::vector<std::string> listing;
    c.pop.OnUpdatingInfo = [&](void*) { listing.push_back("updating"); };
    c.pop.OnNextInfoUpdated = [&](void*, int i) { listing.push_back(std::to_string(i)); };
    // The state is recorded inside the event: the listing has closed its connection before it
    // reports the end, so the transfer below has to log in again.
    c.pop.OnInfoUpdated = [&](void*) { listing.push_back("updated " + std::to_string(c.pop.Connected())); };
    c.pop.UpdateInfo();
    EXPECT_EQ(listing, (std::vector<std::string>{"updating", "0", "1", "2", "updated 0"}));
    EXPECT_EQ(c.pop.MessageCount, 3);
    // Sizes count CR LF line ends, so the files with bare LF are converted before measuring. The
    // empty message adds nothing.
    EXPECT_EQ(c.pop.MailboxSize, std::int32_t(crlf(first).size() + crlf(big).size()));
    ASSERT_EQ(c.pop.RemoteInfo.Count(), 3);
    EXPECT_EQ(c.pop.RemoteInfo.GetItem(0).Size, std::int32_t(crlf(first).size()));
    // The preview holds the header lines, the separating empty line and one line of the body, not
    // the whole message.
    EXPECT_EQ(c.pop.RemoteInfo.GetItem(0).Headers,
              (std::vector<std::string>{"From: a@x", "Subject: one", "", "body line"}));
    EXPECT_EQ(c.pop.RemoteInfo.GetItem(1).Size, 0);
    EXPECT_EQ(c.pop.RemoteInfo.GetItem(1).Headers, std::vector<std::string>{""});
    EXPECT_EQ(c.pop.RemoteInfo.GetItem(2).Size, std::int32_t(crlf(big).size()));

    c.markAll(true, false);
    // Two of the three are marked for deletion, so the third shows that fetching alone leaves a
    // message on the server.
    c.pop.RemoteInfo.GetItem(0).SetDelete(true);
    c.pop.RemoteInfo.GetItem(1).SetDelete(true);
    c.pop.TransferData();
    ASSERT_EQ(c.saved.size(), 3u);
    EXPECT_EQ(c.saved[0], crlf(first));  // each LF as CR LF, the leading dots as in the file
    EXPECT_EQ(c.saved[1], "\r\n");  // dovecot ends every message with a line end
    EXPECT_EQ(c.saved[2], crlf(big));
    // The order is what protects the mail: a message is saved and reported as retrieved before its
    // deletion is asked for.
    EXPECT_EQ(c.events, (std::vector<std::string>{"retrieving 0", "save 0", "retrieved 0", "deleting 0",
                                                  "retrieving 1", "save 1", "retrieved 1", "deleting 1",
                                                  "retrieving 2", "save 2", "retrieved 2"}));
    // Progress of the large message: multiples of ten going up, 0 after every message.
    ASSERT_FALSE(c.progress.empty());
    EXPECT_EQ(c.progress.back(), 0);
    EXPECT_TRUE(std::count(c.progress.begin(), c.progress.end(), 90) > 0) << ::testing::PrintToString(c.progress);
    for (int p : c.progress) EXPECT_TRUE(p % 10 == 0 && p >= 0 && p <= 100) << p;
    EXPECT_FALSE(c.pop.Connected());
    // DELE then QUIT removed the two files; the third stays.
    auto files = server.messageFiles("alice");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fileBytes(files[0]), big);
}

TEST(Pop3Dovecot, DefaultSaveWritesFilesAndAWrongPasswordIsRefused) {
    Pop3Server server;
    server.deliver("alice", "Subject: s\n\nx\n");
    mailservers::ScratchDir dir;
    {
        Client c(server.address());
        // Without a handler the client saves by itself, into the message directory, as msg_ and
        // the index counted from 0.
        c.pop.OnUserMessageSave = nullptr;
        c.pop.SetMessageDirectory(dir.path().string());
        c.pop.UpdateInfo();
        c.markAll(true, false);
        c.pop.TransferData();
        EXPECT_EQ(fileBytes(dir.path() / "msg_0.eml"), "Subject: s\r\n\r\nx\r\n");
    }
    Client wrong(server.address(), "wrong");
    // The server's own line becomes both the exception text and the text of OnError, and the next
    // check shows that it is reported once.
    EXPECT_EQ(failureOf<ESocketError>([&] { wrong.pop.UpdateInfo(); }), "-ERR [AUTH] Authentication failed.");
    EXPECT_EQ(wrong.events, std::vector<std::string>{"error -ERR [AUTH] Authentication failed."});
    // The connection window's Disconnect after the failure says QUIT and closes.
    wrong.pop.Disconnect();
    EXPECT_FALSE(wrong.pop.Connected());
}

// --- on the scripted wire -------------------------------------------------------------------

TEST(Pop3Scripted, AFailedSaveKeepsTheServerCopyAndTheTransferGoesOn) {
    // The server answers in script order, so one command more or less would shift the replies that
    // follow. There are two sessions because the listing and the transfer log in separately.
    ScriptedServer s;
    loginScript(s, 2)
        // listing
        .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: a\r\n.\r\n")
        .reply("+OK 2 10\r\n").reply("+OK\r\nSubject: b\r\n.\r\n")
        .reply("+OK bye\r\n").acceptNext();
    loginScript(s, 2)
        // message 1: re-read, fetch (the save fails), no DELE
        .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: a\r\n.\r\n")
        .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: a\r\nbody\r\n.\r\n")
        // message 2: re-read, fetch, re-read, DELE
        .reply("+OK 2 10\r\n").reply("+OK\r\nSubject: b\r\n.\r\n")
        .reply("+OK 2 10\r\n").reply("+OK\r\nSubject: b\r\n.\r\n")
        .reply("+OK 2 10\r\n").reply("+OK\r\nSubject: b\r\n.\r\n")
        .reply("+OK deleted\r\n").reply("+OK bye\r\n");
    s.start();
    Client c(s.address());
    // Takes the place of the Client's own handler, so no "save" entries appear among the events. A
    // FileError thrown here is how a full disk shows itself: the transfer reports it, leaves out
    // "retrieved" and the deletion, and goes on with message 2.
    c.pop.OnUserMessageSave = [&](void*, int i, std::string& data) {
        if (i == 0) throw plat::FileError("Disk full");
        c.saved.push_back(data);
    };
    c.pop.UpdateInfo();
    c.markAll(true, true);
    c.pop.TransferData();
    EXPECT_EQ(c.events, (std::vector<std::string>{
                            "retrieving 0", "error Message 1 was not saved and stays on the server: Disk full",
                            "retrieving 1", "retrieved 1", "deleting 1"}));
    EXPECT_EQ(c.saved, std::vector<std::string>{"Subject: b\r\n"});
    // The received lines are read after the script has finished, so the last commands are not
    // missed.
    ASSERT_TRUE(s.waitDone());
    std::vector<std::string> sent = s.receivedLines();
    // Numbers on the wire start at 1 and indexes in the events at 0: "DELE 1" would belong to
    // index 0, whose save failed.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DELE 1"), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DELE 2"), 1);
    // One log-in for the listing and one for the transfer.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "PASS secret"), 2);
    EXPECT_EQ(s.failure(), "");
}

TEST(Pop3Scripted, ARenumberedMaildropIsNeverFetchedOrDeletedUnderAStaleNumber) {
    ScriptedServer s;
    loginScript(s, 1)
        .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: listed\r\n.\r\n")
        .reply("+OK bye\r\n").acceptNext();
    // Another client removed the listed message: number 1 is now another one.
    loginScript(s, 1)
        .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: another\r\n.\r\n")
        .reply("+OK bye\r\n");
    s.start();
    Client c(s.address());
    c.pop.UpdateInfo();
    c.markAll(true, true);
    c.pop.TransferData();
    // Before it acts on a message, the transfer reads its size and headers again and compares them
    // with the listed ones. Both sizes are 10 here, so the subject alone gives the change away.
    // The mismatch is reported and skipped, without an exception.
    EXPECT_EQ(c.events, std::vector<std::string>{
                            "error Message 1 on the server is no longer the one listed; it was skipped"});
    ASSERT_TRUE(s.waitDone());
    for (const std::string& line : s.receivedLines()) {
        // A result of 0 from rfind with position 0 means that the line starts with that word.
        EXPECT_NE(line.rfind("RETR", 0), 0u) << line;
        EXPECT_NE(line.rfind("DELE", 0), 0u) << line;
    }
}

TEST(Pop3Scripted, TerminatorSplitOverReads) {
    ScriptedServer s;
    // The five bytes of CR LF, dot, CR LF go out in four sends with pauses between them, so they
    // most likely reach the client in separate reads. The reader has to recognise the end from
    // pieces that mean nothing by themselves.
    loginScript(s, 1)
        .reply("+OK 1 10\r\n").readLine()
        .send("+OK\r\nSubject: x\r\n\r\nbody\r").pause(std::chrono::milliseconds(30))
        .send("\n.").pause(std::chrono::milliseconds(30)).send("\r").pause(std::chrono::milliseconds(30))
        .send("\n").reply("+OK bye\r\n");
    s.start();
    Client c(s.address());
    c.pop.UpdateInfo();
    ASSERT_EQ(c.pop.RemoteInfo.Count(), 1);
    EXPECT_EQ(c.pop.RemoteInfo.GetItem(0).Headers, (std::vector<std::string>{"Subject: x", "", "body"}));
    EXPECT_EQ(s.failure(), "");
}

TEST(Pop3Scripted, DataCutOffFailsAtOnce) {
    ScriptedServer s;
    // The connection closes after a complete line but before the terminator, so what has arrived
    // must not pass for a whole message.
    loginScript(s, 1).reply("+OK 1 10\r\n").reply("+OK\r\nSubject: x\r\n").close();
    s.start();
    Client c(s.address());
    c.pop.TimeOut = 30;  // would take half a minute if the end went unnoticed
    EXPECT_EQ(failureOf<ESocketError>([&] { c.pop.UpdateInfo(); }), "[10054] Connection reset by peer");
}

TEST(Pop3Scripted, AReplyThatNeverEndsIsAbandonedAtTheCeiling) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    const std::string error = "The server's reply is longer than 1 MiB and was abandoned; the connection was closed";
    const std::string endless = "Subject: more\r\nand more and more\r\n";
    {
        // Retrieving: the messages stored before stay stored; nothing is stored or deleted for
        // this one, and the deletions are never committed.
        ScriptedServer s;
        // The first session is the listing and runs normally, so that the transfer finds two
        // marked messages to work on.
        loginScript(s, 2)
            .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: a\r\n.\r\n")
            .reply("+OK 2 10\r\n").reply("+OK\r\nSubject: b\r\n.\r\n")
            .reply("+OK bye\r\n").acceptNext();
        // Message 1 goes through completely: read again, fetched, read again, deleted. Message 2
        // is read again and then answered by a stream that does not end within the ceiling.
        loginScript(s, 2)
            .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: a\r\n.\r\n")
            .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: a\r\nbody\r\n.\r\n")
            .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: a\r\n.\r\n")
            .reply("+OK deleted\r\n")
            .reply("+OK 2 10\r\n").reply("+OK\r\nSubject: b\r\n.\r\n")
            .reply("+OK 2 10\r\n").reply("+OK\r\n").stream(endless, 128 * MiB).close();
        s.start();
        Client c(s.address());
        // The lowered ceiling keeps the test quick. It is set before the listing, and it also sets
        // the number in the error text.
        c.pop.MaxReply = 1 * MiB;
        c.pop.UpdateInfo();
        c.markAll(true, true);
        EXPECT_EQ(failureOf<ESocketError>([&] { c.pop.TransferData(); }), error);
        EXPECT_FALSE(c.pop.Connected());
        EXPECT_EQ(c.saved, std::vector<std::string>{"Subject: a\r\nbody\r\n"});
        EXPECT_EQ(c.events, (std::vector<std::string>{"retrieving 0", "save 0", "retrieved 0", "deleting 0",
                                                      "retrieving 1", "error " + error}));
        // The progress display returns to 0 after a failure too, so it does not stay at a half-way
        // mark.
        EXPECT_EQ(c.progress.back(), 0);
        ASSERT_TRUE(s.waitDone());
        // The client stopped taking data long before the stream's end (what the socket buffers
        // hold, up to some 36 MiB here, comes on top of the ceiling).
        EXPECT_LT(s.streamed(), 48 * MiB);
        auto lines = s.receivedLines();
        // The second session ends with the fetch. In POP3 the server carries out deletions at
        // QUIT, so without one message 1 stays there although its DELE was accepted; it has been
        // saved already, so it then exists in both places.
        EXPECT_EQ(lines.back(), "RETR 2");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 1);  // the listing's only
    }
    {
        // Listing: the items listed before stay listed.
        ScriptedServer s;
        loginScript(s, 2)
            .reply("+OK 1 10\r\n").reply("+OK\r\nSubject: a\r\n.\r\n")
            .reply("+OK 2 10\r\n").reply("+OK\r\n").stream(endless, 128 * MiB).close();
        s.start();
        Client c(s.address());
        c.pop.MaxReply = 1 * MiB;
        EXPECT_EQ(failureOf<ESocketError>([&] { c.pop.UpdateInfo(); }), error);
        EXPECT_FALSE(c.pop.Connected());
        // The item is added once its headers are complete, so the message that broke off leaves no
        // half-filled entry.
        ASSERT_EQ(c.pop.RemoteInfo.Count(), 1);
        EXPECT_EQ(c.pop.RemoteInfo.GetItem(0).Headers, std::vector<std::string>{"Subject: a"});
        ASSERT_TRUE(s.waitDone());
        EXPECT_LT(s.streamed(), 48 * MiB);
    }
}

TEST(Pop3Scripted, TheCeilingOfAReplyIs64MiB) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    ScriptedServer s;
    // The stream offers four times the ceiling, so the end of the data cannot be what stops the
    // client.
    loginScript(s, 1).reply("+OK 1 10\r\n").reply("+OK\r\n").stream("Subject: more\r\n", 256 * MiB).close();
    s.start();
    Client c(s.address());
    EXPECT_EQ(failureOf<ESocketError>([&] { c.pop.UpdateInfo(); }),
              "The server's reply is longer than 64 MiB and was abandoned; the connection was closed");
    ASSERT_TRUE(s.waitDone());
    // Both bounds are needed: the lower one shows that the client did not give up early, the upper
    // one that it stopped soon after the ceiling, with room for what the socket buffers hold.
    EXPECT_GT(s.streamed(), 64 * MiB);
    EXPECT_LT(s.streamed(), 128 * MiB);
}

TEST(Pop3Scripted, TimeOutAndCancelWhileReceiving) {
    FastTicks ticks;
    {
        ScriptedServer s;
        // The reply starts and then stalls without its terminator, so the client is caught in the
        // middle of receiving.
        loginScript(s, 1).reply("+OK 1 10\r\n").reply("+OK\r\nSubject: x\r\n").silence();
        s.start();
        Client c(s.address());
        c.pop.TimeOut = 5;
        EXPECT_THROW(c.pop.UpdateInfo(), ETimedOutError);
        EXPECT_FALSE(c.pop.Connected());
        EXPECT_EQ(c.events.back(), "error Operation timed out");
    }
    {
        ScriptedServer s;
        loginScript(s, 1).reply("+OK 1 10\r\n").reply("+OK\r\nSubject: x\r\n").silence();
        s.start();
        Client c(s.address());
        c.pop.OnNextInfoUpdated = [](void*, int) { FAIL() << "nothing is listed"; };
        // UpdateInfo does not return while it waits, but it keeps the event loop running. That is
        // how this timer can call Cancel during the wait.
        later(50, [&] { c.pop.Cancel(); });
        EXPECT_THROW(c.pop.UpdateInfo(), ECanceledError);
        // The message whose headers were still arriving is not entered in the list.
        EXPECT_EQ(c.pop.RemoteInfo.Count(), 0);
    }
}

TEST(Pop3Scripted, ChecksBeforeTheNetworkAndAnEmptyListOpensNothing) {
    TmsRemotePOP pop;
    std::vector<std::string> errors;
    pop.OnError = [&](void*, std::string& m) { errors.push_back(m); };
    // The texts expected below name missing properties, not a failed connection, which shows that
    // the checks come before this address is tried. The user name is checked before the password.
    pop.Server = "127.0.0.1:1";
    EXPECT_EQ(failureOf<ESocketError>([&] { pop.UpdateInfo(); }), "UserName property is required");
    pop.UserName = "u";
    EXPECT_EQ(failureOf<ESocketError>([&] { pop.UpdateInfo(); }), "Password property is required");
    EXPECT_EQ(errors.size(), 2u);
    bool opened = false;
    pop.OnOpen = [&](void*) { opened = true; };
    // With nothing listed the call returns before it opens a connection, and the password that is
    // still missing raises nothing either.
    pop.TransferData();
    EXPECT_FALSE(opened);
    pop.SetMessageDirectory("/tmp/x");
    EXPECT_EQ(pop.MessageDirectory(), "/tmp/x/");
    pop.SetMessageDirectory("");
    EXPECT_EQ(pop.MessageDirectory(), "");
}

TEST(Pop3Scripted, StatusRepliesAndFailedDeletes) {
    ScriptedServer s;
    // Three sessions follow one another: one with a total size that is not a number, one with a
    // size left out of the listing, and a transfer whose deletion is refused.
    s.send("+OK ready\r\n").reply("+OK\r\n").reply("+OK\r\n").reply("+OK 1 x\r\n")
        .reply("+OK bye\r\n").acceptNext();
    loginScript(s, 1).reply("+OK 1\r\n").reply("+OK\r\nSubject: x\r\n.\r\n").reply("+OK bye\r\n").acceptNext();
    loginScript(s, 1)
        .reply("+OK 1\r\n").reply("+OK\r\nSubject: x\r\n.\r\n")
        .reply("-ERR no such message\r\n")  // DELE refused: ignored
        .reply("+OK bye\r\n");
    s.start();
    Client c(s.address());
    // A size that is no number is the run time's conversion error, without OnError.
    EXPECT_THROW(c.pop.UpdateInfo(), plat::ConvertError);
    EXPECT_TRUE(c.events.empty());
    // The conversion error left the connection open, so it has to be ended here. This also uses up
    // the first session's last reply, and the next listing gets the second session.
    c.pop.Disconnect();
    c.pop.UpdateInfo();
    ASSERT_EQ(c.pop.RemoteInfo.Count(), 1);
    EXPECT_EQ(c.pop.RemoteInfo.GetItem(0).Size, 0);  // "LIST" without a size
    c.markAll(false, true);
    c.pop.TransferData();
    // A refused deletion reaches OnError but raises no exception, so TransferData returns
    // normally. Size 0 in the listing matches size 0 on the second look, so the message still
    // counts as the same one.
    EXPECT_EQ(c.events, (std::vector<std::string>{"deleting 0", "error -ERR no such message"}));
    EXPECT_EQ(s.failure(), "");
}

// The two marks are independent: setting or clearing one leaves the other as it was. With the
// retrieve mark alone, Flags is 1.
TEST(RemoteInfo, MarksAndTheList) {
    TmsRemoteInfo info;
    EXPECT_EQ(info.Add(std::make_unique<TmsRemoteInfoItem>()), 0);
    EXPECT_EQ(info.Add(std::make_unique<TmsRemoteInfoItem>()), 1);
    TmsRemoteInfoItem& item = info.GetItem(1);
    EXPECT_FALSE(item.GetRetrieve() || item.GetDelete());
    item.SetDelete(true);
    EXPECT_TRUE(item.GetDelete());
    EXPECT_FALSE(item.GetRetrieve());
    item.SetRetrieve(true);
    item.SetDelete(false);
    EXPECT_TRUE(item.GetRetrieve());
    EXPECT_EQ(item.Flags, 1);
    EXPECT_THROW(info.GetItem(2), EListError);
    EXPECT_THROW(info.GetItem(-1), EListError);
    info.Clear();
    EXPECT_EQ(info.Count(), 0);
    info.Clear();
}

TEST(Pop3Scripted, ALostConnectionDuringADeleteFailsTheNextCommand) {
    // The socket stays open after a lost connection, so the DELE passes; QUIT then fails, and
    // no deletion is committed.
    ScriptedServer s;
    loginScript(s, 1).reply("+OK 1 10\r\n").reply("+OK\r\nSubject: x\r\n.\r\n").reply("+OK bye\r\n").acceptNext();
    // The server takes the DELE line and closes without an answer.
    loginScript(s, 1).reply("+OK 1 10\r\n").reply("+OK\r\nSubject: x\r\n.\r\n").readLine().close();
    s.start();
    Client c(s.address());
    c.pop.UpdateInfo();
    c.markAll(false, true);
    EXPECT_EQ(failureOf<ESocketError>([&] { c.pop.TransferData(); }), "[10054] Connection reset by peer");
    EXPECT_FALSE(c.pop.Connected());
    // The same text stands twice because two commands fail in turn: the DELE, which is passed
    // over, and the QUIT, which ends the transfer with the exception.
    EXPECT_EQ(c.events, (std::vector<std::string>{"deleting 0", "error [10054] Connection reset by peer",
                                                  "error [10054] Connection reset by peer"}));
}

TEST(Pop3Scripted, ATimeOutOrCancelDuringADeleteEndsTheTransfer) {
    // The deletions are committed only by "QUIT": a DELE whose answer never comes must not be
    // followed by the transfer's end as if all went well.
    for (const bool cancel : {false, true}) {
        FastTicks ticks;
        ScriptedServer s;
        loginScript(s, 1).reply("+OK 1 10\r\n").reply("+OK\r\nSubject: x\r\n.\r\n").reply("+OK bye\r\n").acceptNext();
        // The deletion gets no answer while the connection stays open, so nothing but the time-out
        // or the cancel can end the wait.
        loginScript(s, 1).reply("+OK 1 10\r\n").reply("+OK\r\nSubject: x\r\n.\r\n").silence();
        s.start();
        Client c(s.address());
        c.pop.UpdateInfo();
        c.markAll(false, true);
        bool transferred = false;
        // This event stands for a finished transfer. It must stay silent here, or a caller would
        // take the deletion for done.
        c.pop.OnDataTransfered = [&](void*) { transferred = true; };
        // The limit is shortened, or the cancel scheduled, once the deletion begins. Done earlier,
        // either could strike during the log-in or the second look at the message and test another
        // wait.
        c.pop.OnDeleting = [&](void*, int) {
            if (cancel) later(50, [&] { c.pop.Cancel(); });
            else c.pop.TimeOut = 5;
        };
        if (cancel) EXPECT_THROW(c.pop.TransferData(), ECanceledError);
        else EXPECT_THROW(c.pop.TransferData(), ETimedOutError);
        EXPECT_FALSE(transferred) << (cancel ? "cancel" : "time-out");
        EXPECT_FALSE(c.pop.Connected());
    }
}
