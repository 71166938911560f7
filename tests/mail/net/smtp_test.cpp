// The SMTP client against aiosmtpd (with the harness's recording handler) and on the scripted
// server's wire, where the pieces and the exact bytes can be seen.
#include <gtest/gtest.h>

#include <sstream>

#include "msmsg.h"
#include "mspop3.h"
#include "mssmtp.h"
#include "nettest.h"

using namespace mail;
using namespace nettest;
using mailservers::ScriptedServer;
using mailservers::SmtpServer;

namespace {

// Sends raw message bytes as the encoded message.
class WireSMTP : public TmsSMTP {
public:
    // Transmit takes the envelope and a stream, so a test can choose the exact data bytes, bare
    // line ends and leading dots included, without building a TmsMessage.
    void sendBytes(const std::string& from, const std::vector<std::string>& to, const std::string& bytes) {
        std::istringstream data(bytes);
        Transmit(from, to, data);
    }
};

// Puts the client's events into one list as they fire, so a test can compare their order and their
// number at once. The handlers hold a pointer to the recorder, so it must stay where it is while
// the client can still fire.
struct Recorder {
    std::vector<std::string> events;
    void watch(TmsSMTP& s) {
        s.OnOpen = [this](void*) { events.push_back("open"); };
        s.OnClosing = [this](void*) { events.push_back("closing"); };
        s.OnClosed = [this](void*) { events.push_back("closed"); };
        s.OnCancel = [this](void*) { events.push_back("cancel"); };
        s.OnError = [this](void*, std::string& m) { events.push_back("error " + m); };
        s.OnSending = [this](void*) { events.push_back("sending"); };
        s.OnMailSent = [this](void*) { events.push_back("sent"); };
        // Progress goes in as the bare number, so "0" and "100" stand between the named events.
        s.OnProgress = [this](void*, int p) { events.push_back(std::to_string(p)); };
    }
};

// The bytes the wire must carry for `data` whose lines all end in CR LF.
std::string stuffed(const std::string& data) {
    std::string out;
    // The first byte counts as a line start too, so ".x\r\n" becomes "..x\r\n". After that only an
    // LF starts a line, which is why the input may hold no bare CR or LF that the client would
    // turn into CR LF.
    bool lineStart = true;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (lineStart && data[i] == '.') out += '.';
        out += data[i];
        lineStart = data[i] == '\n';
    }
    return out;
}

// The opening of a script: the server speaks first with 220, then answers the HELO line. The
// script is returned so that the steps of a test can be chained on.
ScriptedServer& greeting(ScriptedServer& s) { return s.send("220 ready\r\n").reply("250 hello\r\n"); }

// One message to one recipient, then QUIT.
ScriptedServer& oneMessage(ScriptedServer& s) {
    // The replies answer MAIL, RCPT and DATA in turn; the server then reads up to the end mark
    // before it accepts, and 221 answers QUIT. A message with two recipients would need one more
    // reply, or the 354 would come too early.
    return s.reply("250 ok\r\n").reply("250 ok\r\n").reply("354 go\r\n").readUntil("\r\n.\r\n")
        .send("250 accepted\r\n").reply("221 bye\r\n");
}

}  // namespace

// Two messages go over one connection, to show that the envelope keeps the order of the recipients
// and that the sent event waits for Disconnect.
TEST(SmtpAiosmtpd, EnvelopeOrderAndTheDataAsReceived) {
    SmtpServer server;
    WireSMTP smtp;
    Recorder r;
    r.watch(smtp);
    smtp.Server = server.address();
    smtp.Connect();
    const std::string first = "Subject: one\r\n\r\nbody\nbare LF\rbare CR\r\n";
    // The address lists are only an envelope here: the data names no recipient, so the server can
    // know the four of them from the RCPT commands alone.
    smtp.sendBytes("me@here", {"to1@x", "to2@x", "cc@y", "bcc@z"}, first);
    smtp.sendBytes("me@here", {"to1@x"}, "Subject: two\r\n\r\nsecond");
    smtp.Disconnect();
    auto env = server.envelopes();
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(env[0].mailFrom, "me@here");
    EXPECT_EQ(env[0].rcptTos, (std::vector<std::string>{"to1@x", "to2@x", "cc@y", "bcc@z"}));
    // Bare CR and LF went out as CR LF; then the one CR LF of the empty line before ".".
    EXPECT_EQ(env[0].content, "Subject: one\r\n\r\nbody\r\nbare LF\r\nbare CR\r\n\r\n");
    // This data had no line end of its own, so the CR LF sent ahead of the final "." ends its last
    // line and no empty line is added.
    EXPECT_EQ(env[1].content, "Subject: two\r\n\r\nsecond\r\n");
    // One HELO serves both messages, since the greeting belongs to the connection and not to the
    // message.
    EXPECT_EQ(server.helos(), std::vector<std::string>{smtp.LocalHostName()});
    // Each message is small enough for one piece, so it reports 100 at once and then goes back to
    // 0. The single "sent" comes at Disconnect, after both messages, and is followed by one more 0
    // before the socket closes.
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "sending", "100", "0", "sending", "100", "0",
                                                  "sent", "0", "closing", "closed"}));
}

TEST(SmtpAiosmtpd, LinesThatBeginWithADotArriveUnchanged) {
    SmtpServer server;
    WireSMTP smtp;
    smtp.Server = server.address();
    smtp.Connect();
    // Each body is put straight after the empty line of the header, so its first byte is at a line
    // start. A client that failed to double the dot would lose a character, or end the message
    // early on a line with "." alone.
    const std::vector<std::string> bodies = {
        ".", "..", "...", ".x", "..x", "a\r\n.\r\nb", ".\r\n.", "x\r\n.", ".\r\n", "=2E\r\n.end",
    };
    for (const std::string& body : bodies) smtp.sendBytes("me@here", {"you@there"}, "Subject: d\r\n\r\n" + body);
    smtp.Disconnect();
    auto env = server.envelopes();
    ASSERT_EQ(env.size(), bodies.size());
    // The server takes off the added dots, so the body must come back as it was given, plus the CR
    // LF that goes ahead of the end mark: ".\r\n" arrives as ".\r\n\r\n".
    for (std::size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(env[i].content, "Subject: d\r\n\r\n" + bodies[i] + "\r\n") << bodies[i];
}

TEST(SmtpAiosmtpd, ARefusedRecipientLeavesTheConnectionForTheNextMessage) {
    SmtpServer server(SmtpServer::Mode::Record, {.refuseRecipient = "nobody@there"});
    WireSMTP smtp;
    Recorder r;
    r.watch(smtp);
    smtp.Server = server.address();
    smtp.Connect();
    EXPECT_EQ(failureOf<ESocketError>([&] { smtp.sendBytes("me@here", {"ok@there", "nobody@there"}, "first"); }),
              "550 No such user here");
    smtp.sendBytes("you@here", {"you@there"}, "Subject: two\r\n\r\nsecond");
    smtp.Disconnect();
    // The second message went alone: nothing of the first one's envelope is left in it.
    auto env = server.envelopes();
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0].mailFrom, "you@here");
    EXPECT_EQ(env[0].rcptTos, std::vector<std::string>{"you@there"});
    EXPECT_EQ(env[0].content, "Subject: two\r\n\r\nsecond\r\n");
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "error 550 No such user here"), 1);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "sent"), 0);
}

TEST(SmtpAiosmtpd, ARejectedHeloIsFollowedByTheBareHelo) {
    SmtpServer server(SmtpServer::Mode::Record, {.rejectHelo = true});
    TmsSMTP smtp;
    Recorder r;
    r.watch(smtp);
    smtp.Server = server.address();
    // aiosmtpd answers the bare "HELO" with 501: that answer decides, with OnError this time.
    EXPECT_EQ(failureOf<ESocketError>([&] { smtp.Connect(); }), "501 Syntax: HELO hostname");
    // One error for two refused greetings: the refusal of HELO with the host name leaves no trace
    // in the events.
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "error 501 Syntax: HELO hostname"}));
    EXPECT_EQ(server.helos(), std::vector<std::string>{smtp.LocalHostName()});
    smtp.Disconnect();
}

TEST(SmtpScripted, MultiLineGreetingBareCodesAndTheBareHelo) {
    ScriptedServer s;
    // The client must read on through the "220-" lines to "220 last". If it took the first line
    // for the whole reply, each later command would be matched with the reply before its own.
    s.send("220-first line\r\n220-second\r\n220 last\r\n")
        .reply("550-no\r\n550 not you\r\n")  // HELO host: rejected, silently
        .reply("250\r\n");                    // HELO: a bare code ends the reply
    // The steps for the message are added to the same script, which has to be whole before the
    // server starts.
    oneMessage(s);
    s.start();
    WireSMTP smtp;
    Recorder r;
    r.watch(smtp);
    smtp.Server = s.address();
    smtp.Connect();
    smtp.sendBytes("me@here", {"you@there"}, "x");
    smtp.Disconnect();
    // Wait until the script has run to its end before looking at what the server received.
    ASSERT_TRUE(s.waitDone());
    auto lines = s.receivedLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "HELO " + smtp.LocalHostName());
    EXPECT_EQ(lines[1], "HELO");
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "sent"), 1);
    // The refused first greeting was made good by the bare HELO, so no error event may be left
    // from it.
    EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(), [](auto& e) { return e.rfind("error", 0) == 0; }), 0);
}

TEST(SmtpScripted, DotsAndLineEndsAcrossThePieces) {
    // Line starts at offsets 2045 to 2049 of the data, around the end of the first 2047-byte piece.
    std::vector<std::string> datas;
    // With start - 2 letters and a CR LF in front, the dot stands at offset start. For 2047 that
    // is 2045 letters, CR at 2045, LF at 2046 and the dot as the first byte of the second piece,
    // where the client must still know that a line has just begun.
    for (std::size_t start = 2045; start <= 2049; ++start)
        for (std::string line : {".", ".x"}) datas.push_back(std::string(start - 2, 'a') + "\r\n" + line + "\r\nend\r\n");
    // A CR LF cut between the two pieces, and a bare-LF dot line inside a line.
    datas.push_back(std::string(2046, 'b') + "\r\n.c\r\n");
    // A bare LF also starts a line, so the dot after it has to be doubled once the LF has become
    // CR LF.
    datas.push_back("abc\n.\ndef\r\n");
    for (const std::string& data : datas) {
        ScriptedServer s;
        greeting(s);
        oneMessage(s);
        s.start();
        WireSMTP smtp;
        smtp.Server = s.address();
        smtp.Connect();
        smtp.sendBytes("me@here", {"you@there"}, data);
        smtp.Disconnect();
        ASSERT_TRUE(s.waitDone());
        std::string wire = s.received();
        // The 6 skips "DATA\r\n" itself, so the part compared runs from the first data byte up to
        // the QUIT command. The test data is in lower case and cannot be taken for either command.
        std::size_t begin = wire.find("DATA\r\n") + 6;
        std::size_t end = wire.find("QUIT\r\n");
        // stuffed() leaves line ends alone, so the one input with bare LFs has its expected bytes
        // written out.
        std::string expected = data == "abc\n.\ndef\r\n" ? "abc\r\n..\r\ndef\r\n" : stuffed(data);
        EXPECT_EQ(wire.substr(begin, end - begin), expected + "\r\n.\r\n") << data.substr(2040);
    }
}

TEST(SmtpScripted, ProgressOnFilePositions) {
    // The share is taken after each 2047-byte piece and rounded: 2047 of 5000 is 40.94, given as
    // 41, and 4094 of 5000 is 81.88, given as 82. The 4094 bytes are exactly two pieces, and there
    // 100 is reported twice before the 0.
    for (auto [size, expected] : {std::pair{std::size_t(5000), std::vector<std::string>{"41", "82", "100", "0"}},
                                  std::pair{std::size_t(4094), std::vector<std::string>{"50", "100", "100", "0"}}}) {
        ScriptedServer s;
        greeting(s);
        oneMessage(s);
        s.start();
        WireSMTP smtp;
        smtp.Server = s.address();
        smtp.Connect();
        std::vector<std::string> progress;
        smtp.OnProgress = [&](void*, int p) { progress.push_back(std::to_string(p)); };
        smtp.sendBytes("me@here", {"you@there"}, std::string(size, 'p'));
        // Compared before Disconnect, because closing after a sent message reports one more 0.
        EXPECT_EQ(progress, expected) << size;
        smtp.Disconnect();
    }
}

TEST(SmtpScripted, ServerFailures) {
    {
        // 421 then close: the reply is the error; Disconnect still closes.
        ScriptedServer s;
        greeting(s).reply("421 closing down\r\n").close();
        s.start();
        WireSMTP smtp;
        smtp.Server = s.address();
        smtp.Connect();
        EXPECT_EQ(failureOf<ESocketError>([&] { smtp.sendBytes("me@here", {"you@there"}, "x"); }),
                  "421 closing down");
        EXPECT_THROW(smtp.Disconnect(), ESocketError);
        EXPECT_FALSE(smtp.Connected());
        smtp.Disconnect();  // nothing left to do
    }
    {
        // A close after "." instead of the acceptance: the message was not sent.
        ScriptedServer s;
        greeting(s).reply("250 ok\r\n").reply("250 ok\r\n").reply("354 go\r\n").readUntil("\r\n.\r\n").close();
        s.start();
        WireSMTP smtp;
        Recorder r;
        r.watch(smtp);
        smtp.Server = s.address();
        smtp.Connect();
        EXPECT_EQ(failureOf<ESocketError>([&] { smtp.sendBytes("me@here", {"you@there"}, "x"); }),
                  "[10054] Connection reset by peer");
        EXPECT_ANY_THROW(smtp.Disconnect());
        EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "sent"), 0);
    }
    {
        // A rejected recipient ends the message; the connection serves the next one, and the
        // sent event stays away because one message failed.
        ScriptedServer s;
        greeting(s).reply("250 ok\r\n").reply("550 no such user\r\n").reply("250 reset\r\n");
        oneMessage(s);
        s.start();
        WireSMTP smtp;
        Recorder r;
        r.watch(smtp);
        smtp.Server = s.address();
        smtp.Connect();
        EXPECT_EQ(failureOf<ESocketError>([&] { smtp.sendBytes("me@here", {"nobody@there"}, "x"); }),
                  "550 no such user");
        smtp.sendBytes("me@here", {"you@there"}, "x");
        smtp.Disconnect();
        EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "sent"), 0);
        EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "error 550 no such user"), 1);
        ASSERT_TRUE(s.waitDone());
        auto lines = s.receivedLines();
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 5),
                  (std::vector<std::string>{"MAIL FROM:<me@here>", "RCPT TO:<nobody@there>", "RSET",
                                            "MAIL FROM:<me@here>"}));
    }
    {
        // A failing RSET hides nothing: the message's own error stands, and it alone is reported.
        ScriptedServer s;
        greeting(s).reply("250 ok\r\n").reply("550 no such user\r\n").reply("500 what?\r\n")
            .reply("221 bye\r\n");
        s.start();
        WireSMTP smtp;
        Recorder r;
        r.watch(smtp);
        smtp.Server = s.address();
        smtp.Connect();
        EXPECT_EQ(failureOf<ESocketError>([&] { smtp.sendBytes("me@here", {"nobody@there"}, "x"); }),
                  "550 no such user");
        smtp.Disconnect();
        EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(), [](auto& e) { return e.rfind("error", 0) == 0; }), 1)
            << ::testing::PrintToString(r.events);
    }
}

TEST(SmtpScripted, EachStepAcceptsOnlyItsReplies) {
    // The replies to MAIL FROM, RCPT TO, DATA and the end of the data, up to the one that
    // decides; a refused message is followed by RSET.
    struct Case {
        std::vector<std::string> replies;
        std::string error;
    } cases[] = {
        {{"250 ok", "250 ok", "354 go", "250 accepted"}, ""},
        {{"250 ok", "250 ok", "250 go", "250 accepted"}, ""},
        {{"250 ok", "250 ok", "354 go", "354 go"}, "354 go"},
        {{"250 ok", "250 ok", "354 go", "354"}, "354"},
        {{"250 ok", "354 go"}, "354 go"},
        {{"354 go"}, "354 go"},
        {{"250 ok", "250 ok", "354 go", "550 refused"}, "550 refused"},
        {{"250 ok", "250 ok", "450 later"}, "450 later"},
    };
    for (const Case& c : cases) {
        ScriptedServer s;
        greeting(s);
        for (std::size_t i = 0; i < c.replies.size(); ++i) {
            if (i == 3) s.readUntil("\r\n.\r\n").send(c.replies[i] + "\r\n");
            else s.reply(c.replies[i] + "\r\n");
        }
        if (!c.error.empty()) s.reply("250 reset\r\n");
        s.reply("221 bye\r\n");
        s.start();
        WireSMTP smtp;
        Recorder r;
        r.watch(smtp);
        smtp.Server = s.address();
        smtp.Connect();
        EXPECT_EQ(failureOf<ESocketError>([&] { smtp.sendBytes("me@here", {"you@there"}, "x"); }), c.error)
            << c.replies.back();
        smtp.Disconnect();
        EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "sent"), c.error.empty() ? 1 : 0) << c.replies.back();
        ASSERT_TRUE(s.waitDone());
        auto lines = s.receivedLines();
        EXPECT_EQ(lines.back(), "QUIT");
        EXPECT_EQ(lines[lines.size() - 2] == "RSET", !c.error.empty()) << c.replies.back();
        EXPECT_EQ(s.failure(), "") << c.replies.back();
    }
    {
        // The greeting, HELO and QUIT want a completion too.
        ScriptedServer s;
        s.send("354 hello\r\n").reply("221 bye\r\n");
        s.start();
        TmsSMTP smtp;
        smtp.Server = s.address();
        EXPECT_EQ(failureOf<ESocketError>([&] { smtp.Connect(); }), "354 hello");
        smtp.Disconnect();
    }
    {
        ScriptedServer s;
        s.send("220 ready\r\n").reply("354 hello\r\n").reply("354 again\r\n").reply("221 bye\r\n");
        s.start();
        TmsSMTP smtp;
        smtp.Server = s.address();
        EXPECT_EQ(failureOf<ESocketError>([&] { smtp.Connect(); }), "354 again");
        smtp.Disconnect();
    }
    {
        ScriptedServer s;
        greeting(s).reply("354 bye\r\n");
        s.start();
        TmsSMTP smtp;
        smtp.Server = s.address();
        smtp.Connect();
        EXPECT_EQ(failureOf<ESocketError>([&] { smtp.Disconnect(); }), "354 bye");
        EXPECT_FALSE(smtp.Connected());
    }
}

TEST(SmtpScripted, TimeOutAndCancelWhileTheServerStopsReading) {
    FastTicks ticks;
    // 32 MiB. Once the server stops reading, the buffers on both sides fill up and the client has
    // to wait in the middle of its write, which is the state under test.
    const std::string big(32 * 1024 * 1024, 'z');  // more than the socket buffers hold
    {
        ScriptedServer s;
        // The pause follows the 354, so the greeting and the envelope go through normally and the
        // stall falls in the data. It is long enough for the time-out or the cancel to come first.
        greeting(s).reply("250 ok\r\n").reply("250 ok\r\n").reply("354 go\r\n").pause(std::chrono::seconds(20));
        s.start();
        WireSMTP smtp;
        Recorder r;
        smtp.Server = s.address();
        smtp.Connect();
        // Short only for the transfer that stalls: the greeting and HELO take what they take.
        smtp.TimeOut = 5;
        // Watched from here on, so the events of the connection are not in the list.
        r.watch(smtp);
        EXPECT_THROW(smtp.sendBytes("me@here", {"you@there"}, big), ETimedOutError);
        EXPECT_FALSE(smtp.Connected());
        // Guards the step back from the end of the list in the next check.
        ASSERT_GE(r.events.size(), 3u);
        // Only the last three are compared, because the number of progress events before them
        // depends on how much the buffers took. On a time-out the error is reported first and the
        // socket closed after it.
        EXPECT_EQ(std::vector<std::string>(r.events.end() - 3, r.events.end()),
                  (std::vector<std::string>{"error Operation timed out", "closing", "closed"}));
    }
    {
        ScriptedServer s;
        greeting(s).reply("250 ok\r\n").reply("250 ok\r\n").reply("354 go\r\n").pause(std::chrono::seconds(20));
        s.start();
        WireSMTP smtp;
        Recorder r;
        smtp.Server = s.address();
        smtp.Connect();
        r.watch(smtp);
        // The cancel has to come from outside, as this thread is held in sendBytes until the
        // transfer ends.
        later(100, [&] { smtp.Cancel(); });
        EXPECT_THROW(smtp.sendBytes("me@here", {"you@there"}, big), ECanceledError);
        ASSERT_GE(r.events.size(), 5u);
        // The order differs from the time-out: a cancel closes the socket first, then progress
        // goes back to 0, and the error comes last.
        EXPECT_EQ(std::vector<std::string>(r.events.end() - 5, r.events.end()),
                  (std::vector<std::string>{"cancel", "closing", "closed", "0", "error Operation has been canceled"}));
    }
}

TEST(SmtpScripted, ConnectAndDisconnectFollowTheSocket) {
    TmsSMTP smtp;
    bool opened = false;
    smtp.OnOpen = [&](void*) { opened = true; };
    smtp.Disconnect();  // no socket: nothing, no QUIT
    EXPECT_FALSE(opened);
    EXPECT_EQ(failureOf<ESocketError>([&] { smtp.Send(); }), "MailMessage property must be assigned");

    ScriptedServer s;
    greeting(s).reply("500 what?\r\n").reply("250 reset\r\n").reply("221 bye\r\n");
    s.start();
    WireSMTP wire;
    wire.Server = s.address();
    wire.Connect();
    EXPECT_THROW(wire.sendBytes("me@here", {"a@b"}, "x"), ESocketError);
    // The socket stayed open: a second Connect neither opens nor greets again.
    bool reopened = false;
    wire.OnOpen = [&](void*) { reopened = true; };
    wire.Connect();
    EXPECT_FALSE(reopened);
    wire.Disconnect();
    ASSERT_TRUE(s.waitDone());
    auto lines = s.receivedLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("HELO", 0) == 0; }), 1);
    EXPECT_EQ(lines.back(), "QUIT");
}

// --- whole messages -----------------------------------------------------------------------

namespace {

// A message with the awkward cases in it: blanks around the sender, an empty entry among the
// copies, and body lines that begin with a dot.
mail::TmsMessage sample() {
    mail::TmsMessage m;
    m.Sender.Address = " me@here ";
    m.Sender.Name = "Me";
    m.Recipients.AddAddress("to1@x", "One");
    m.Recipients.AddAddress("to2@x", "");
    m.CC.AddAddress("  ", "");  // an empty line of the copies list
    m.CC.AddAddress("cc@y", "");
    m.BCC.AddAddress("bcc@z", "");
    m.Subject = "Game 12";
    m.Body = {"1. e4 e5", ".", ".dotted", "end"};
    return m;
}

}  // namespace

TEST(SmtpSend, TheEncodedMessageWithItsEnvelope) {
    SmtpServer server;
    mail::TmsMessage message = sample();
    TmsSMTP smtp;
    std::vector<std::string> events;
    smtp.OnPrepare = [&](void*) { events.push_back("prepare"); };
    smtp.OnSending = [&](void*) { events.push_back("sending"); };
    smtp.OnMailSent = [&](void*) { events.push_back("sent"); };
    smtp.Server = server.address();
    // The client is given a pointer, so the message must live until Send has returned.
    smtp.MailMessage = &message;
    smtp.Connect();
    smtp.Send();
    smtp.Disconnect();
    EXPECT_EQ(events, (std::vector<std::string>{"prepare", "sending", "sent"}));
    auto env = server.envelopes();
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0].mailFrom, "me@here");
    // The envelope runs through recipients, copies and blind copies in that order. The blank entry
    // of the copies is passed over, and the sender has lost its blanks.
    EXPECT_EQ(env[0].rcptTos, (std::vector<std::string>{"to1@x", "to2@x", "cc@y", "bcc@z"}));
    // The message is encoded a second time here, so this holds only while encoding an unchanged
    // message gives the same bytes again.
    EXPECT_EQ(env[0].content, mail::EncodeMessage(message) + "\r\n");
    // A blind copy is in the envelope but must not show in the text that the other recipients get.
    EXPECT_EQ(env[0].content.find("bcc@z"), std::string::npos);
}

TEST(SmtpSend, AnAddressThatCannotBeSentFailsOnlyItsMessage) {
    SmtpServer server;
    TmsSMTP smtp;
    std::vector<std::string> events;
    smtp.OnMailSent = [&](void*) { events.push_back("sent"); };
    smtp.OnError = [&](void*, std::string& m) { events.push_back("error " + m); };
    smtp.Server = server.address();
    smtp.Connect();
    struct Case {
        std::function<void(mail::TmsMessage&)> spoil;
        std::string error;
    } cases[] = {
        {[](mail::TmsMessage& m) { m.CC.AddAddress("x@y>\r\nRCPT TO:<victim@z", ""); }, "holds a blank"},
        {[](mail::TmsMessage& m) { m.BCC.AddAddress("two words@z", ""); }, "holds a blank"},
        {[](mail::TmsMessage& m) { m.Sender.Address = std::string(255, 's'); }, "longer than 254"},
        {[](mail::TmsMessage& m) { m.Sender.Address = " \t  "; }, "The address of sender is required"},
        {[](mail::TmsMessage& m) {
             m.Sender.Address = "   ";
             m.Recipients.Clear();
             m.CC.Clear();
             m.BCC.Clear();
         },
         "The address of sender is required"},
        {[](mail::TmsMessage& m) {
             m.Recipients.Clear();
             m.CC.Clear();
             m.BCC.Clear();
             m.CC.AddAddress(" ", "");
             m.CC.AddAddress("", "");
         },
         "At least one Recipient, CC or BCC must be entered"},
    };
    for (const Case& c : cases) {
        mail::TmsMessage m = sample();
        c.spoil(m);
        smtp.MailMessage = &m;
        std::string error = failureOf<mail::EMessageError>([&] { smtp.Send(); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    mail::TmsMessage good = sample();
    smtp.MailMessage = &good;
    smtp.Send();
    smtp.Disconnect();
    // Only the good message reached the server; nothing of the others was sent.
    auto env = server.envelopes();
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0].rcptTos.size(), 4u);
    EXPECT_TRUE(events.empty()) << events.front();  // no sent event: messages failed on it
}

// The message is in order, so Send gets as far as the socket and fails there.
TEST(SmtpSend, WithoutConnectTheFirstSendFails) {
    mail::TmsMessage message = sample();
    TmsSMTP smtp;
    smtp.MailMessage = &message;
    EXPECT_EQ(failureOf<ESocketError>([&] { smtp.Send(); }), "[10038] Socket operation on non-socket");
}

TEST(MailRoad, SentThroughAiosmtpdAndFetchedFromDovecot) {
    mailservers::Pop3Server pop;
    // Mail is delivered into the directory that the POP3 server reads, so that server must exist
    // first.
    SmtpServer smtp(SmtpServer::Mode::Deliver, pop.mailRoot());
    mail::TmsMessage message = sample();
    message.Recipients.Clear();
    message.CC.Clear();
    message.BCC.Clear();
    // The part before the "@" has to be the name of the mailbox that is fetched below.
    message.Recipients.AddAddress("alice@localhost", "Alice");
    TmsSMTP sender;
    sender.Server = smtp.address();
    sender.MailMessage = &message;
    sender.Connect();
    sender.Send();
    sender.Disconnect();

    TmsRemotePOP fetcher;
    fetcher.Server = pop.address();
    fetcher.UserName = "alice";
    fetcher.Password = "secret";
    fetcher.UpdateInfo();
    ASSERT_EQ(fetcher.RemoteInfo.Count(), 1);
    // UpdateInfo has filled the list; the marks for fetching and deleting must be set before
    // TransferData acts on them.
    fetcher.RemoteInfo.GetItem(0).SetRetrieve(true);
    fetcher.RemoteInfo.GetItem(0).SetDelete(true);
    mail::TmsMessage received;
    // The raw bytes arrive in this handler during TransferData, so it has to be in place before
    // the call.
    fetcher.OnUserMessageSave = [&](void*, int, std::string& bytes) { mail::DecodeMessage(bytes, received); };
    fetcher.TransferData();
    EXPECT_EQ(received.Subject, "Game 12");
    EXPECT_EQ(received.Sender.Address, "me@here");
    ASSERT_GE(received.Body.size(), 4u);
    // Only the first four lines are compared, as the CR LF sent ahead of the end mark can leave an
    // empty line after them. The dotted lines must have survived both protocols.
    EXPECT_EQ(std::vector<std::string>(received.Body.begin(), received.Body.begin() + 4), message.Body);
    EXPECT_TRUE(pop.messageFiles("alice").empty());
}

TEST(SmtpScripted, ACancelDuringTheGreetingIsNotTriedAgain) {
    // The bare "HELO" is only for a refused greeting; a cancel has closed the socket.
    ScriptedServer s;
    // The server greets and then stays silent, so the client is waiting for the answer to HELO
    // when the cancel comes.
    s.send("220 ready\r\n").silence();
    s.start();
    WireSMTP smtp;
    Recorder r;
    r.watch(smtp);
    smtp.Server = s.address();
    later(100, [&] { smtp.Cancel(); });
    EXPECT_THROW(smtp.Connect(), ECanceledError);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "error Operation has been canceled"), 1)
        << ::testing::PrintToString(r.events);
    ASSERT_TRUE(s.waitDone());
    auto lines = s.receivedLines();
    // A second try would also begin with "HELO" and make this 2.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("HELO", 0) == 0; }), 1);
}
