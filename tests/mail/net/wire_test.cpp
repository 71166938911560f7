// Reply reading, reply classification, dot transparency and envelope checks as tables.
#include <gtest/gtest.h>

#include "agsocket.h"
#include "msmsg.h"
#include "mssmtp.h"

using namespace mail;

namespace {

// Feeds the input to a line reader in pieces of `step` bytes; answers the line and what was
// left after it.
std::pair<std::string, std::string> readLine(const std::string& input, std::size_t step) {
    // feed answers how many bytes it used, which is fewer than offered when the line ends inside a
    // piece. For "+OK ready\r\nnext" offered whole, it uses 11 of 15 and "next" is left. The loop
    // relies on progress with each call until the line is complete.
    ReplyLineReader r;
    std::size_t at = 0;
    while (!r.complete() && at < input.size()) {
        std::size_t n = std::min(step, input.size() - at);
        at += r.feed(input.data() + at, n);
    }
    return {r.complete() ? r.line() : "<incomplete>", input.substr(at)};
}

}  // namespace

TEST(ReplyLineReader, LinesEndAtLfAndLoseTheirLineEnds) {
    const std::string longLine(300, 'x');
    struct Case {
        std::string input, line, rest;
    } cases[] = {
        {"+OK ready\r\nnext", "+OK ready", "next"},
        {"+OK ready\nnext", "+OK ready", "next"},
        {"250 ok\r\r\n", "250 ok", ""},
        {"\r\n", "", ""},
        {"no end", "<incomplete>", ""},
        // Over-long: 255 characters kept, the rest up to the LF dropped, the next line intact.
        {longLine + "\r\n250 next\r\n", std::string(255, 'x'), "250 next\r\n"},
    };
    // With step 3 the fourth piece of "+OK ready\r\nnext" is CR, LF and "n", so the reader must
    // stop after two bytes. Step 1000 offers every input whole.
    for (const Case& c : cases)
        for (std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
            auto [line, rest] = readLine(c.input, step);
            EXPECT_EQ(line, c.line) << c.input.substr(0, 20) << " step " << step;
            EXPECT_EQ(rest, c.rest) << c.input.substr(0, 20) << " step " << step;
        }
}

TEST(SmtpReplies, ClassificationAndFinalLines) {
    // How each line is judged for the completion of a command and for the go-ahead after DATA.
    using enum SmtpLine;
    // final depends on the form of the line, not on success: three digits without a following
    // hyphen. "550" is final though rejected, while "25" and "2xy" are rejected without being
    // final.
    struct Case {
        const char* line;
        SmtpLine completion, goAhead;
        bool final;
    } cases[] = {
        {"220 mail.example ESMTP", Accepted, Accepted, true},
        {"250-first", Continuation, Continuation, false},
        {"354-more", Continuation, Continuation, false},
        {"550-more follows", Continuation, Continuation, false},
        {"250 ", Accepted, Accepted, true},
        {"250", Accepted, Accepted, true},
        {"354 go ahead", Rejected, Accepted, true},
        {"354", Rejected, Accepted, true},
        {"334 auth", Rejected, Rejected, true},
        {"421 closing", Rejected, Rejected, true},
        {"550 no such user", Rejected, Rejected, true},
        {"550", Rejected, Rejected, true},
        {"25", Rejected, Rejected, false},
        {"35", Rejected, Rejected, false},
        {"", Rejected, Rejected, false},
        {"2xy", Rejected, Rejected, false},
    };
    for (const Case& c : cases) {
        // The step matters for 354 alone in this table: it is rejected as the completion of a
        // command but accepted as the go-ahead. A 250 is accepted for both.
        EXPECT_EQ(ClassifySmtpLine(c.line, SmtpStep::Completion), c.completion) << '"' << c.line << '"';
        EXPECT_EQ(ClassifySmtpLine(c.line, SmtpStep::GoAhead), c.goAhead) << '"' << c.line << '"';
        EXPECT_EQ(IsFinalSmtpLine(c.line), c.final) << '"' << c.line << '"';
    }
}

TEST(SmtpDataStuffer, LineEndsAndDots) {
    // Each CR LF, lone CR or lone LF leaves as CR LF, and a dot that starts a line is doubled. In
    // "a\r.b" the lone CR ends the line, so the dot after it becomes two, while the dot in
    // "x.\r\ny" stays single.
    struct Case {
        std::string in, wire;
    } cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {".", ".."},
        {".x\r\n..\r\n.\r\n", "..x\r\n...\r\n..\r\n"},
        {"a\n.b\n", "a\r\n..b\r\n"},
        {"a\r.b", "a\r\n..b"},
        {"a\r\r\n.", "a\r\n\r\n.."},
        {"x.\r\ny", "x.\r\ny"},
        {"\n.\n", "\r\n..\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Whole, and split at every position: the state carries across pieces.
        for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
            // A fresh stuffer for each cut starts at the beginning of a line, which is why "."
            // alone becomes "..". Both calls append to the same output, and a cut between CR and
            // LF must still give one line end.
            SmtpDataStuffer s;
            std::string out;
            s.feed(c.in.data(), cut, out);
            s.feed(c.in.data() + cut, c.in.size() - cut, out);
            EXPECT_EQ(out, c.wire) << '"' << c.in << "\" cut at " << cut;
        }
    }
}

TEST(EnvelopeAddress, TrimmedAndChecked) {
    EXPECT_EQ(TrimEnvelopeAddress("  a@b.c\t "), "a@b.c");
    EXPECT_EQ(TrimEnvelopeAddress("   "), "");
    // 250 letters and the four characters of "@b.c" make 254, the longest address accepted; the
    // row with one more "x" is refused.
    const std::string ok254 = std::string(250, 'a') + "@b.c";
    struct Case {
        std::string address;
        bool ok;
    } cases[] = {
        {"a@b.c", true},
        {ok254, true},
        {ok254 + "x", false},
        {"", false},
        {"a@b.c>\r\nRCPT TO:<x@y", false},
        {"a\n@b", false},
        {std::string("a\0b@c", 5), false},
        {"a<b@c", false},
        {"a>b@c", false},
        {"a b@c", false},
        {"a\tb@c", false},
        {"a\x7f@c", false},
        {"\xe9t\xe9@example.org", true},  // bytes above 127 are the server's to judge
    };
    for (const Case& c : cases) {
        std::string fault = EnvelopeAddressFault(c.address);
        EXPECT_EQ(fault.empty(), c.ok) << c.address.substr(0, 30) << ": " << fault;
        // The fault text must not carry a CR, LF or NUL over from the address. The length 3 is
        // needed so that the NUL belongs to the searched set.
        EXPECT_EQ(fault.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << fault;
    }
    EXPECT_THROW(CheckEnvelopeAddress("a b@c"), EMessageError);
    // A domain without a dot is enough to pass.
    EXPECT_NO_THROW(CheckEnvelopeAddress("a@c"));
}
