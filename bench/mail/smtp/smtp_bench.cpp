// Sending 1,000 messages of about 20 KB (a text of chess words, some lines beginning with a
// dot, and a 4.5 KB attachment) to a local aiosmtpd that discards them, by four clients in turn:
//  - send: ours as the program sends, over one connection (Connect, one Send per message,
//    Disconnect): each Send writes the message with the message writer into a temporary file,
//    then sends the envelope and that file;
//  - transmit: ours with the same messages already written (each message's bytes as the writer
//    gives them, made once before the rounds), passed on as Send passes its file;
//  - minimal: a minimal client (blocking socket, one command at a time) over one connection,
//    sending those same bytes with the same dot transparency: the floor, aiosmtpd's own speed;
//  - msmtp: one process per message, for the first of those messages (100 by default); its time
//    is scaled to the whole count.
// A round runs every client once, in an order that changes from round to round, so that none
// always meets the server first or right after the same other. Ratios are taken between runs of
// the same round and printed as min, median and max over the rounds; "send / minimal" is the
// figure to compare by.
//
// Usage: smtp_bench [messages [rounds [msmtp-messages]]]   (1000, 7 and 100 by default)
// Built with the project (build/bench/smtp_bench); it starts its own aiosmtpd on 127.0.0.1.
#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "benchmail.h"
#include "mailservers.h"
#include "mscoding.h"
#include "msmsg.h"
#include "mssmtp.h"

using namespace benchmail;
using Clock = std::chrono::steady_clock;

namespace {

// Ours, with bytes already written: the step of Send after the writer.
class RawSMTP : public mail::TmsSMTP {
public:
    void sendBytes(const std::string& bytes) {
        std::istringstream data(bytes);
        Transmit("one@example.org", {"two@example.org"}, data);
    }
};

// Message i of the sample (benchmail.h) as the program holds a message to send: its text as
// the body, its base64 part as an attachment file written into `folder`.
std::unique_ptr<mail::TmsMessage> makeMessage(int i, const std::filesystem::path& folder) {
    const std::string sample = sampleMessage(i);
    const std::string textStart = "charset=us-ascii\n\n", attStart = "base64\n\n";
    const std::size_t text = sample.find(textStart) + textStart.size();
    const std::size_t textEnd = sample.find("--b1\n", text);
    const std::size_t att = sample.find(attStart, textEnd) + attStart.size();
    const std::size_t attEnd = sample.find("--b1--", att);

    auto m = std::make_unique<mail::TmsMessage>();
    m->Sender.Name = "Player One";
    m->Sender.Address = "one@example.org";
    m->Recipients.AddAddress("two@example.org", "Player Two");
    m->Subject = "Game " + std::to_string(i);
    std::istringstream lines(sample.substr(text, textEnd - text));
    for (std::string line; std::getline(lines, line);) m->Body.push_back(line);
    std::string bytes;
    std::istringstream b64(sample.substr(att, attEnd - att));
    for (std::string line; std::getline(b64, line);) mail::Base64DecodeLineTo(line, 255, bytes);
    const auto file = folder / ("game" + std::to_string(i) + ".vld");
    std::ofstream(file, std::ios::binary) << bytes;
    m->Attachments.AddFile(file.string());
    return m;
}

void expectReply(BlockingClient& c, const char* what, char first = '2') {
    const std::string reply = c.line();
    if (reply.empty() || reply[0] != first)
        throw std::runtime_error(std::string(what) + ": " + reply.substr(0, reply.find('\r')));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const int msmtpCount = std::min(count, argc > 3 ? std::atoi(argv[3]) : 100);
    if (count < 1 || rounds < 1 || msmtpCount < 0) {
        std::fprintf(stderr, "usage: smtp_bench [messages [rounds [msmtp-messages]]]\n");
        return 2;
    }
    mailservers::SmtpServer server(mailservers::SmtpServer::Mode::Discard);
    mailservers::ScratchDir scratch;
    std::vector<std::unique_ptr<mail::TmsMessage>> messages;
    std::vector<std::string> written;  // each message as the writer gives it
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        messages.push_back(makeMessage(i, scratch.path()));
        written.push_back(mail::EncodeMessage(*messages.back()));
        total += written.back().size();
    }
    std::printf("messages: %d, %.1f MB as written; %d rounds\n", count, double(total) / 1e6, rounds);

    auto runSend = [&] {
        mail::TmsSMTP smtp;
        smtp.Server = server.address();
        const auto t0 = Clock::now();
        smtp.Connect();
        for (auto& m : messages) {
            smtp.MailMessage = m.get();
            smtp.Send();
        }
        smtp.Disconnect();
        return seconds(Clock::now() - t0);
    };
    auto runTransmit = [&] {
        RawSMTP smtp;
        smtp.Server = server.address();
        const auto t0 = Clock::now();
        smtp.Connect();
        for (const std::string& m : written) smtp.sendBytes(m);
        smtp.Disconnect();
        return seconds(Clock::now() - t0);
    };
    auto runMinimal = [&] {
        const auto t0 = Clock::now();
        {
            BlockingClient c(server.port(), true);
            expectReply(c, "greeting");
            c.put("HELO bench\r\n");
            expectReply(c, "HELO");
            std::string data;
            for (const std::string& m : written) {
                c.put("MAIL FROM:<one@example.org>\r\n");
                expectReply(c, "MAIL FROM");
                c.put("RCPT TO:<two@example.org>\r\n");
                expectReply(c, "RCPT TO");
                c.put("DATA\r\n");
                expectReply(c, "DATA", '3');
                data.clear();
                mail::SmtpDataStuffer().feed(m.data(), m.size(), data);
                data += "\r\n.\r\n";
                c.put(data);
                expectReply(c, "end of data");
            }
            c.put("QUIT\r\n");
            expectReply(c, "QUIT");
        }
        return seconds(Clock::now() - t0);
    };
    std::vector<std::string> msmtpFiles;
    const std::string msmtpLog = (scratch.path() / "msmtp.log").string();
    auto runMsmtp = [&] {
        int failures = 0;
        const auto t0 = Clock::now();
        for (const std::string& f : msmtpFiles)
            failures += run({"/usr/bin/msmtp", "-C", "/dev/null", "--host=127.0.0.1",
                             "--port=" + std::to_string(server.port()), "--auth=off", "--tls=off",
                             "--from=one@example.org", "two@example.org"},
                            f, msmtpLog) != 0;
        const double t = seconds(Clock::now() - t0);
        if (failures) throw std::runtime_error(std::to_string(failures) + " msmtp runs failed; see " + msmtpLog);
        return t * double(count) / double(msmtpFiles.size());
    };

    struct Client {
        const char* name;
        std::function<double()> run;
        std::vector<double> times;
    };
    std::vector<Client> all = {{"send", runSend, {}}, {"transmit", runTransmit, {}}, {"minimal", runMinimal, {}}};
    enum { Send, Transmit, Minimal, Msmtp };
    const bool withMsmtp = std::filesystem::exists("/usr/bin/msmtp") && msmtpCount > 0;
    if (withMsmtp) {
        for (int i = 0; i < msmtpCount; ++i) {
            msmtpFiles.push_back((scratch.path() / ("m" + std::to_string(i))).string());
            std::ofstream(msmtpFiles.back(), std::ios::binary) << written[std::size_t(i)];
        }
        all.push_back({"msmtp", runMsmtp, {}});
        std::printf("msmtp: %d messages per round, time scaled to %d\n", msmtpCount, count);
    } else {
        std::printf("msmtp: not installed or not asked for, left out\n");
    }

    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d:", r + 1);
        for (int k : roundOrder(r, int(all.size()))) {
            double t = 0;
            try {
                t = all[k].run();
            } catch (const std::exception& e) {
                std::printf("\nERROR: %s: %s\n", all[k].name, e.what());
                return 1;
            }
            all[k].times.push_back(t);
            std::printf(" %s %.3f s", all[k].name, t);
        }
        std::printf("\n");
    }

    auto ratio = [&](int a, int b) {
        std::vector<double> v;
        for (int r = 0; r < rounds; ++r) v.push_back(all[a].times[r] / all[b].times[r]);
        return v;
    };
    std::printf("\n");
    printSpreadHeading("all messages (seconds)");
    for (const Client& c : all) printSpread(c.name, c.times, "%.3f");
    printSpreadHeading("ratios of runs in the same round");
    printSpread("send / minimal", ratio(Send, Minimal), "%.2f");
    printSpread("transmit / minimal", ratio(Transmit, Minimal), "%.2f");
    printSpread("send / transmit", ratio(Send, Transmit), "%.2f");
    if (withMsmtp) printSpread("msmtp / send", ratio(Msmtp, Send), "%.2f");
    return 0;
}
