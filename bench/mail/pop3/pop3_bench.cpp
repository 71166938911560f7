// Retrieval of 1,000 messages of about 20 KB from a local dovecot, in one run each:
//  - our client: the listing pass (UpdateInfo) timed apart, then the transfer of every message
//    (TransferData: per message the re-read LIST and TOP, LIST, RETR), timed from the first
//    message's LIST to QUIT;
//  - fetchmail at its fastest honest setting, delivering to /dev/null;
//  - a minimal client of our own: blocking socket, large reads, RETR only (the floor).
// Usage: pop3_bench [messages]
#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "benchmail.h"
#include "mailservers.h"
#include "mspop3.h"

using namespace benchmail;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    mailservers::Pop3Server server;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        std::string m = sampleMessage(i);
        total += m.size();
        server.deliver("alice", m);
    }
    std::printf("maildrop: %d messages, %.1f MB\n", count, double(total) / 1e6);

    // Warm-up: dovecot moves new/ to cur/ and builds its index at the first session.
    {
        BlockingClient w(server.port(), false);
        w.line();
        w.put("USER alice\r\nPASS secret\r\nSTAT\r\nQUIT\r\n");
        for (int i = 0; i < 4; ++i) w.line();
    }

    // Our client.
    mail::TmsRemotePOP pop;
    pop.Server = server.address();
    pop.UserName = "alice";
    pop.Password = "secret";
    std::size_t received = 0;
    int saved = 0;
    pop.OnUserMessageSave = [&](void*, int, std::string& data) {
        received += data.size();
        ++saved;
    };
    Clock::time_point firstList;
    pop.OnTransferringData = [&](void*) { firstList = Clock::now(); };
    auto t0 = Clock::now();
    pop.UpdateInfo();
    auto t1 = Clock::now();
    for (int i = 0; i < pop.RemoteInfo.Count(); ++i) pop.RemoteInfo.GetItem(i).SetRetrieve(true);
    pop.TransferData();
    auto t2 = Clock::now();
    if (saved != count) std::printf("ERROR: our client saved %d of %d\n", saved, count);
    const double listing = seconds(t1 - t0), ours = seconds(t2 - firstList);
    std::printf("ours:     listing (UpdateInfo) %.3f s; transfer (LIST+TOP re-read, LIST, RETR; to QUIT) %.3f s"
                " (%.1f MB/s); whole TransferData %.3f s\n",
                listing, ours, double(received) / 1e6 / ours, seconds(t2 - t1));

    // fetchmail.
    mailservers::ScratchDir scratch;
    const std::filesystem::path rc = scratch.path() / "fetchmailrc";
    {
        std::ofstream f(rc);
        f << "set no bouncemail\n"
          << "poll 127.0.0.1 service " << server.port() << " protocol pop3 auth password\n"
          << "  user \"alice\" password \"secret\"\n"
          << "  options keep fetchall sslproto '' fetchsizelimit 0 bsmtp /dev/null\n";
    }
    std::filesystem::permissions(rc, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    double fetchmail = -1;
    if (std::filesystem::exists("/usr/bin/fetchmail")) {
        setenv("HOME", scratch.path().c_str(), 1);
        auto f0 = Clock::now();
        int code = run({"/usr/bin/fetchmail", "-f", rc.string(), "-i", (scratch.path() / "ids").string(),
                        "--pidfile", (scratch.path() / "pid").string(), "--nosyslog"},
                       "", (scratch.path() / "fetchmail.log").string());
        fetchmail = seconds(Clock::now() - f0);
        std::printf("fetchmail: %.3f s (exit %d)\n", fetchmail, code);
    } else {
        std::printf("fetchmail: not installed\n");
    }

    // The minimal client.
    auto m0 = Clock::now();
    std::size_t minimalBytes = 0;
    {
        BlockingClient c(server.port(), true);
        c.line();
        c.put("USER alice\r\n");
        c.line();
        c.put("PASS secret\r\n");
        c.line();
        for (int i = 1; i <= count; ++i) {
            c.put("RETR " + std::to_string(i) + "\r\n");
            minimalBytes += c.until("\r\n.\r\n").size();
        }
        c.put("QUIT\r\n");
        c.line();
    }
    const double minimal = seconds(Clock::now() - m0);
    std::printf("minimal:  %.3f s (%.1f MB/s)\n", minimal, double(minimalBytes) / 1e6 / minimal);
    if (fetchmail > 0)
        std::printf("ratios: fetchmail / ours = %.2f; ours / minimal = %.2f; fetchmail / minimal = %.2f\n",
                    fetchmail / ours, ours / minimal, fetchmail / minimal);
    return 0;
}
