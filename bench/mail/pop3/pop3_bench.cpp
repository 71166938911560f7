// Retrieval of 1,000 messages of about 20 KB from a local dovecot, by four clients in turn:
//  - ours: UpdateInfo (one session: log-in, STAT, LIST and TOP of every message, QUIT), then
//    TransferData with every message marked for retrieval (a second session: log-in, STAT, per
//    message the LIST and TOP re-read, then LIST and RETR, QUIT);
//  - dialogue: a minimal client (blocking socket, large reads, one command at a time) sending
//    the same commands in the same two sessions: the floor of that dialogue;
//  - retr: a minimal client that logs in and sends RETR per message, one session (the floor of
//    POP3 itself);
//  - fetchmail at its fastest honest setting, delivering to /dev/null.
// A round runs every client once, in an order that changes from round to round, so that none
// always meets the server first or right after the same other. Ratios are taken between runs of
// the same round and printed as min, median and max over the rounds.
//
// The figures:
//  - whole: from the first connect to the answer of the last QUIT, log-ins and the listing
//    pass included (fetchmail: its whole process run). This is the figure to compare clients by;
//    ours should stand within 1.5 times the dialogue client.
//  - transfer: the second session from its first command after STAT to the answer of its QUIT
//    (ours: from OnTransferringData to the end of TransferData; retr: from its first RETR).
//    fetchmail's cannot be seen from outside, so it has none.
//
// Usage: pop3_bench [messages [rounds]]        (1000 messages, 7 rounds by default)
// Built with the project (build/bench/pop3_bench); it starts its own dovecot on 127.0.0.1.
#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "benchmail.h"
#include "mailservers.h"
#include "mspop3.h"

using namespace benchmail;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double whole = 0;     // seconds, first connect to the last QUIT's answer
    double transfer = 0;  // seconds of the transfer window; 0 when it cannot be seen
};

// A status line or the first line of a multi-line reply must begin with "+".
void expectOk(const std::string& reply, const char* what) {
    if (reply.empty() || reply[0] != '+')
        throw std::runtime_error(std::string(what) + ": " + reply.substr(0, reply.find('\r')));
}

void login(BlockingClient& c) {
    expectOk(c.line(), "greeting");
    c.put("USER alice\r\n");
    expectOk(c.line(), "USER");
    c.put("PASS secret\r\n");
    expectOk(c.line(), "PASS");
}

std::string command(BlockingClient& c, const std::string& line) {
    c.put(line + "\r\n");
    std::string reply = c.line();
    expectOk(reply, line.c_str());
    return reply;
}

std::size_t multiLine(BlockingClient& c, const std::string& line) {
    c.put(line + "\r\n");
    std::string reply = c.until("\r\n.\r\n");
    expectOk(reply, line.c_str());
    return reply.size();
}

class Clients {
public:
    Clients(mailservers::Pop3Server& server, int count) : server_(server), count_(count) {}

    // Answers the bytes of the RETR replies (ours: the bytes saved) through `bytes`.
    Run ours(std::size_t& bytes) {
        mail::TmsRemotePOP pop;
        pop.Server = server_.address();
        pop.UserName = "alice";
        pop.Password = "secret";
        int saved = 0;
        bytes = 0;
        pop.OnUserMessageSave = [&](void*, int, std::string& data) {
            bytes += data.size();
            ++saved;
        };
        Clock::time_point transferStart;
        pop.OnTransferringData = [&](void*) { transferStart = Clock::now(); };
        const auto t0 = Clock::now();
        pop.UpdateInfo();
        for (int i = 0; i < pop.RemoteInfo.Count(); ++i) pop.RemoteInfo.GetItem(i).SetRetrieve(true);
        pop.TransferData();
        const auto t1 = Clock::now();
        if (saved != count_)
            throw std::runtime_error("ours saved " + std::to_string(saved) + " of " + std::to_string(count_));
        return {seconds(t1 - t0), seconds(t1 - transferStart)};
    }

    Run dialogue(std::size_t& bytes) {
        bytes = 0;
        const auto t0 = Clock::now();
        {
            BlockingClient c(server_.port(), true);
            login(c);
            command(c, "STAT");
            for (int i = 1; i <= count_; ++i) {
                command(c, "LIST " + std::to_string(i));
                multiLine(c, "TOP " + std::to_string(i) + " 1");
            }
            command(c, "QUIT");
        }
        Clock::time_point t1, t2;
        {
            BlockingClient c(server_.port(), true);
            login(c);
            command(c, "STAT");
            t1 = Clock::now();
            for (int i = 1; i <= count_; ++i) {
                const std::string n = std::to_string(i);
                command(c, "LIST " + n);
                multiLine(c, "TOP " + n + " 1");
                command(c, "LIST " + n);
                bytes += multiLine(c, "RETR " + n);
            }
            command(c, "QUIT");
            t2 = Clock::now();
        }
        return {seconds(t2 - t0), seconds(t2 - t1)};
    }

    Run retr(std::size_t& bytes) {
        bytes = 0;
        const auto t0 = Clock::now();
        Clock::time_point t1, t2;
        {
            BlockingClient c(server_.port(), true);
            login(c);
            t1 = Clock::now();
            for (int i = 1; i <= count_; ++i) bytes += multiLine(c, "RETR " + std::to_string(i));
            command(c, "QUIT");
            t2 = Clock::now();
        }
        return {seconds(t2 - t0), seconds(t2 - t1)};
    }

    // fetchmail at its fastest honest setting: no bounces, keep, every message, no size
    // limit, delivery to /dev/null. False when it is not installed.
    bool fetchmailReady() {
        if (!std::filesystem::exists("/usr/bin/fetchmail")) return false;
        rc_ = scratch_.path() / "fetchmailrc";
        std::ofstream f(rc_);
        f << "set no bouncemail\n"
          << "poll 127.0.0.1 service " << server_.port() << " protocol pop3 auth password\n"
          << "  user \"alice\" password \"secret\"\n"
          << "  options keep fetchall sslproto '' fetchsizelimit 0 bsmtp /dev/null\n";
        f.close();
        std::filesystem::permissions(rc_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        setenv("HOME", scratch_.path().c_str(), 1);
        return true;
    }

    Run fetchmail(std::size_t& bytes) {
        bytes = 0;
        const auto t0 = Clock::now();
        const int code = run({"/usr/bin/fetchmail", "-f", rc_.string(), "-i", (scratch_.path() / "ids").string(),
                              "--pidfile", (scratch_.path() / "pid").string(), "--nosyslog"},
                             "", (scratch_.path() / "fetchmail.log").string());
        const auto t1 = Clock::now();
        if (code != 0) throw std::runtime_error("fetchmail exited with " + std::to_string(code));
        return {seconds(t1 - t0), 0};
    }

private:
    mailservers::Pop3Server& server_;
    int count_;
    mailservers::ScratchDir scratch_;
    std::filesystem::path rc_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (count < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: pop3_bench [messages [rounds]]\n");
        return 2;
    }
    mailservers::Pop3Server server;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        std::string m = sampleMessage(i);
        total += m.size();
        server.deliver("alice", m);
    }
    std::printf("maildrop: %d messages, %.1f MB; %d rounds\n", count, double(total) / 1e6, rounds);

    // Warm-up: dovecot moves new/ to cur/ and builds its index at the first session.
    {
        BlockingClient w(server.port(), false);
        login(w);
        command(w, "STAT");
        command(w, "QUIT");
    }

    Clients clients(server, count);
    struct Client {
        const char* name;
        std::function<Run(std::size_t&)> run;
        std::vector<Run> runs;
    };
    std::vector<Client> all = {
        {"ours", [&](std::size_t& b) { return clients.ours(b); }, {}},
        {"dialogue", [&](std::size_t& b) { return clients.dialogue(b); }, {}},
        {"retr", [&](std::size_t& b) { return clients.retr(b); }, {}},
    };
    const bool withFetchmail = clients.fetchmailReady();
    if (withFetchmail)
        all.push_back({"fetchmail", [&](std::size_t& b) { return clients.fetchmail(b); }, {}});
    else
        std::printf("fetchmail: not installed, left out\n");
    enum { Ours, Dialogue, Retr, Fetchmail };

    std::size_t retrBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d:", r + 1);
        for (int k : roundOrder(r, int(all.size()))) {
            std::size_t bytes = 0;
            Run run;
            try {
                run = all[k].run(bytes);
            } catch (const std::exception& e) {
                std::printf("\nERROR: %s: %s\n", all[k].name, e.what());
                return 1;
            }
            // The two minimal clients must have received the same RETR replies, every time.
            if (k == Dialogue || k == Retr) {
                if (retrBytes == 0) retrBytes = bytes;
                if (bytes != retrBytes) {
                    std::printf("\nERROR: %s received %zu bytes of RETR replies, expected %zu\n", all[k].name,
                                bytes, retrBytes);
                    return 1;
                }
            }
            all[k].runs.push_back(run);
            std::printf(" %s %.3f s", all[k].name, run.whole);
        }
        std::printf("\n");
    }

    auto column = [&](int k, double Run::*field) {
        std::vector<double> v;
        for (const Run& run : all[k].runs) v.push_back(run.*field);
        return v;
    };
    auto ratio = [&](int a, int b, double Run::*field) {
        std::vector<double> v;
        for (int r = 0; r < rounds; ++r) v.push_back(all[a].runs[r].*field / all[b].runs[r].*field);
        return v;
    };
    std::printf("\n");
    printSpreadHeading("whole session, connect to QUIT (seconds)");
    for (int k = 0; k < int(all.size()); ++k) printSpread(all[k].name, column(k, &Run::whole), "%.3f");
    printSpreadHeading("transfer window (seconds)");
    for (int k : {Ours, Dialogue, Retr}) printSpread(all[k].name, column(k, &Run::transfer), "%.3f");
    printSpreadHeading("ratios of runs in the same round");
    printSpread("whole: ours / dialogue", ratio(Ours, Dialogue, &Run::whole), "%.2f");
    printSpread("whole: ours / retr", ratio(Ours, Retr, &Run::whole), "%.2f");
    if (withFetchmail) {
        printSpread("whole: fetchmail / ours", ratio(Fetchmail, Ours, &Run::whole), "%.2f");
        printSpread("whole: fetchmail / retr", ratio(Fetchmail, Retr, &Run::whole), "%.2f");
    }
    printSpread("transfer: ours / dialogue", ratio(Ours, Dialogue, &Run::transfer), "%.2f");
    printSpread("transfer: ours / retr", ratio(Ours, Retr, &Run::transfer), "%.2f");
    return 0;
}
