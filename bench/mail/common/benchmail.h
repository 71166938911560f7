// Shared pieces of the mail benchmarks: the sample messages, a wall clock, a blocking line
// client (the minimal clients that set the floor), running a program, and the rounds in which
// the clients take turns (their order, and min, median and max of what they measured).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace benchmail {

inline double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The order in which `clients` clients run in round `round`: rotated by one each round, and
// reversed in the second run of rotations, so that over 2 x clients rounds each one runs first
// twice and none always runs right after the same other one.
inline std::vector<int> roundOrder(int round, int clients) {
    std::vector<int> order;
    for (int k = 0; k < clients; ++k) order.push_back((round + k) % clients);
    if ((round / clients) % 2 == 1) std::reverse(order.begin(), order.end());
    return order;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

// Min, median and max of the samples (the median of an even count is the mean of the middle
// two); all zero for none.
inline Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

// One line "label  min  median  max" with the format given for each figure ("%.3f s").
inline void printSpread(const char* label, const std::vector<double>& v, const char* format) {
    const Spread s = spread(v);
    std::printf("  %-44s", label);
    for (double x : {s.min, s.median, s.max}) {
        char cell[32];
        std::snprintf(cell, sizeof cell, format, x);
        std::printf(" %10s", cell);
    }
    std::printf("\n");
}

inline void printSpreadHeading(const char* title) {
    std::printf("%-46s %10s %10s %10s\n", title, "min", "median", "max");
}

// Message i of the sample maildrop: about 20 KB, a text part and a small base64 attachment,
// LF line ends (as files on this system have them).
inline std::string sampleMessage(int i) {
    std::mt19937 rng(1234u + unsigned(i));
    std::string m = "From: Player One <one@example.org>\nTo: Player Two <two@example.org>\n"
                    "Subject: Game " + std::to_string(i) + "\nMime-Version: 1.0\n"
                    "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\n"
                    "Content-Type: text/plain; charset=us-ascii\n\n";
    static const char* words[] = {"pawn", "knight", "bishop", "rook", "queen", "king", "e4", "d5",
                                  "castles", "check", "opening", "the", "move", "and", "."};
    while (m.size() < 14000) {
        std::string line;
        while (line.size() < 64) line += std::string(words[rng() % 15]) + " ";
        if (rng() % 20 == 0) line = "." + line;  // lines that begin with a dot
        m += line + "\n";
    }
    m += "--b1\nContent-Type: application/octet-stream; name=\"game.vld\"\n"
         "Content-Transfer-Encoding: base64\n\n";
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int l = 0; l < 80; ++l) {
        std::string line;
        for (int k = 0; k < 76; ++k) line += b64[rng() % 64];
        m += line + "\n";
    }
    m += "--b1--\n";
    return m;
}

// A blocking client with large reads.
class BlockingClient {
public:
    explicit BlockingClient(uint16_t port, bool noDelay) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (noDelay) {
            int one = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect failed");
    }
    ~BlockingClient() { ::close(fd_); }
    void put(const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            off += size_t(n);
        }
    }
    // Reads until the bytes received end with `end`; returns them (and drops them).
    std::string until(const std::string& end) {
        for (;;) {
            size_t at = buf_.find(end, scanned_ > end.size() ? scanned_ - end.size() : 0);
            if (at != std::string::npos) {
                std::string out = buf_.substr(0, at + end.size());
                buf_.erase(0, at + end.size());
                scanned_ = 0;
                return out;
            }
            scanned_ = buf_.size();
            char b[65536];
            ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) throw std::runtime_error("connection ended");
            buf_.append(b, size_t(n));
        }
    }
    std::string line() { return until("\r\n"); }

private:
    int fd_ = -1;
    std::string buf_;
    size_t scanned_ = 0;
};

// Runs a program (no shell), waits for it; answers its exit code.
inline int run(const std::vector<std::string>& args, const std::string& stdinFile = "",
               const std::string& outFile = "/dev/null") {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace benchmail
