// Sending 1,000 messages of about 20 KB to a local aiosmtpd that discards them, in one run each:
//  - our client over one connection, the encoded bytes as Send passes them on (Transmit), and
//    whole Send calls that also encode the message (a text body and a small attachment);
//  - msmtp, one process per message;
//  - a minimal client of our own over one connection (the floor: aiosmtpd's own speed).
// Usage: smtp_bench [messages] [msmtp-messages]
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "benchmail.h"
#include "mailservers.h"
#include "msmsg.h"
#include "mssmtp.h"

using namespace benchmail;
using Clock = std::chrono::steady_clock;

namespace {

std::string crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class RawSMTP : public mail::TmsSMTP {
public:
    void sendBytes(const std::string& bytes) {
        std::istringstream data(bytes);
        Transmit("one@example.org", {"two@example.org"}, data);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int msmtpCount = argc > 2 ? std::atoi(argv[2]) : count;
    mailservers::SmtpServer server(mailservers::SmtpServer::Mode::Discard);
    std::vector<std::string> messages;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        messages.push_back(crlf(sampleMessage(i)));
        total += messages.back().size();
    }
    std::printf("messages: %d, %.1f MB\n", count, double(total) / 1e6);

    // The minimal client: one connection, every command answered before the next.
    auto runMinimal = [&] {
        auto m0 = Clock::now();
        BlockingClient c(server.port(), true);
        c.line();
        c.put("HELO bench\r\n");
        c.line();
        for (const std::string& m : messages) {
            c.put("MAIL FROM:<one@example.org>\r\n");
            c.line();
            c.put("RCPT TO:<two@example.org>\r\n");
            c.line();
            c.put("DATA\r\n");
            c.line();
            std::string data;
            mail::SmtpDataStuffer().feed(m.data(), m.size(), data);
            c.put(data + "\r\n.\r\n");
            c.line();
        }
        c.put("QUIT\r\n");
        c.line();
        return seconds(Clock::now() - m0);
    };
    // Our client with the encoded bytes.
    auto runOurs = [&] {
        RawSMTP smtp;
        smtp.Server = server.address();
        auto t0 = Clock::now();
        smtp.Connect();
        for (const std::string& m : messages) smtp.sendBytes(m);
        smtp.Disconnect();
        return seconds(Clock::now() - t0);
    };
    // Each twice, in turn, the better time counting: neither meets the server cold.
    double minimal = runMinimal(), ours = runOurs();
    minimal = std::min(minimal, runMinimal());
    ours = std::min(ours, runOurs());
    std::printf("minimal:  %.3f s (best of 2)\n", minimal);
    std::printf("ours:     %.3f s (Transmit of the encoded bytes, one connection, best of 2)\n", ours);

    // Whole Send calls: encoding into the temporary file included.
    {
        mailservers::ScratchDir scratch;
        const auto attachment = scratch.path() / "game.vld";
        {
            std::ofstream f(attachment, std::ios::binary);
            for (int i = 0; i < 4000; ++i) f << char(i * 7);
        }
        mail::TmsMessage message;
        message.Sender.Address = "one@example.org";
        message.Recipients.AddAddress("two@example.org", "Two");
        message.Subject = "Game";
        std::istringstream text(sampleMessage(0));
        for (std::string line; std::getline(text, line);) message.Body.push_back(line);
        message.Attachments.AddFile(attachment.string());
        mail::TmsSMTP smtp;
        smtp.Server = server.address();
        smtp.MailMessage = &message;
        auto t0 = Clock::now();
        smtp.Connect();
        for (int i = 0; i < count; ++i) smtp.Send();
        smtp.Disconnect();
        std::printf("ours:     %.3f s (Send with the message writer, %zu bytes each)\n",
                    seconds(Clock::now() - t0), mail::EncodeMessage(message).size());
    }

    // msmtp, one process per message.
    double msmtp = -1;
    if (std::filesystem::exists("/usr/bin/msmtp") && msmtpCount > 0) {
        mailservers::ScratchDir scratch;
        std::vector<std::string> files;
        for (int i = 0; i < msmtpCount; ++i) {
            files.push_back((scratch.path() / ("m" + std::to_string(i))).string());
            std::ofstream(files.back(), std::ios::binary) << sampleMessage(i);
        }
        const std::string log = (scratch.path() / "msmtp.log").string();
        int failures = 0;
        auto t0 = Clock::now();
        for (const std::string& f : files)
            failures += run({"/usr/bin/msmtp", "-C", "/dev/null", "--host=127.0.0.1",
                             "--port=" + std::to_string(server.port()), "--auth=off", "--tls=off",
                             "--from=one@example.org", "two@example.org"},
                            f, log) != 0;
        msmtp = seconds(Clock::now() - t0) * double(count) / double(msmtpCount);
        std::printf("msmtp:    %.3f s for %d messages (%d failed)%s\n", msmtp, count, failures,
                    msmtpCount != count ? " (extrapolated)" : "");
    }
    std::printf("ratios: ours / minimal = %.2f", ours / minimal);
    if (msmtp > 0) std::printf("; msmtp / minimal = %.2f; msmtp / ours = %.2f", msmtp / minimal, msmtp / ours);
    std::printf("\n");
    return 0;
}
