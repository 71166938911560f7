// Converts every game of a PGN file move by move through the move library's exports
// and times it side by side with pgn-extract checking the same file.  Both are timed
// by processor time (the figure that counts; elapsed time is shown beside it), best of
// a few runs taken in turns.
//
//   movelib_pgn_bench FILE.pgn [--pgn-extract PATH] [--repeat N]
//
// A game is converted as the main program does it: a reset with two empty texts, then
// one call per SAN token; a rejected token ends the game.  The library's time covers
// reading the file, cutting it into tokens and converting; pgn-extract's the run of
// "pgn-extract -r -s FILE" (it reads, checks every move and reports errors only).
#include "vldpgn.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Counts {
    long games = 0;
    long plies = 0;
    long rejected = 0;
    std::string examples; // the first rejected tokens
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_result(const char *token)
{
    if (token[0] != '0' && token[0] != '1' && token[0] != '*')
        return false;
    return !std::strcmp(token, "1-0") || !std::strcmp(token, "0-1") || !std::strcmp(token, "1/2-1/2")
        || !std::strcmp(token, "*");
}

// converts the games of a PGN text (cut into tokens in place)
Counts convert(std::string &text)
{
    Counts counts;
    bool in_game = false;  // a reset has been made for the current game
    bool stopped = false;  // the current game hit a rejected move
    bool in_tags = false;
    int comment = 0;       // depth of { } and ( )
    char *p = text.data();
    char *end = p + text.size();
    bool line_start = true;
    while (p < end) {
        if (line_start && *p == '[') {
            // a tag line; the first one after movetext begins a new game
            if (!in_tags) {
                in_tags = true;
                in_game = false;
            }
            while (p < end && *p != '\n')
                ++p;
            continue;
        }
        if (*p == '\n') {
            line_start = true;
            ++p;
            continue;
        }
        line_start = false;
        if (is_blank(*p)) {
            ++p;
            continue;
        }
        if (*p == ';') {
            while (p < end && *p != '\n')
                ++p;
            continue;
        }
        if (*p == '{' || *p == '(') {
            ++comment;
            ++p;
            continue;
        }
        if (*p == '}' || *p == ')') {
            if (comment > 0)
                --comment;
            ++p;
            continue;
        }
        char *token = p;
        while (p < end && !is_blank(*p) && *p != '{' && *p != '(' && *p != ')' && *p != '}')
            ++p;
        const char saved = p < end ? *p : '\0';
        if (p < end)
            *p = '\0';
        if (comment == 0) {
            in_tags = false;
            if (!in_game) {
                VLDPGN2MOVE("", "");
                in_game = true;
                stopped = false;
                ++counts.games;
            }
            // a move number, possibly glued to the move ("12." "12..." "12.e4")
            char *san = token;
            while (*san >= '0' && *san <= '9')
                ++san;
            if (san != token && *san == '.') {
                while (*san == '.')
                    ++san;
            } else {
                san = token;
            }
            if (*san == '\0' || *san == '$') {
                // nothing but a number, or an annotation glyph
            } else if (is_result(san)) {
                in_game = false;
            } else if (!stopped) {
                if (VLDPGN2MOVE(nullptr, san) == 0) {
                    stopped = true;
                    if (++counts.rejected <= 5)
                        counts.examples += std::string(counts.examples.empty() ? " " : ", ") + "game "
                            + std::to_string(counts.games) + " \"" + san + "\" (error "
                            + std::to_string(VLDGETSKEVERRNO()) + ")";
                } else {
                    ++counts.plies;
                }
            }
        }
        if (p < end)
            *p = saved;
    }
    return counts;
}

struct Timing {
    double cpu = 1e30;  // best processor time (user and system) of the runs
    double wall = 1e30; // best elapsed time
    void take(double cpu_seconds, double wall_seconds)
    {
        cpu = std::min(cpu, cpu_seconds);
        wall = std::min(wall, wall_seconds);
    }
};

double now_wall()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double now_cpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// one conversion of the whole file, reading it afresh
bool run_library(const std::string &file, Counts &counts, Timing &timing)
{
    const double wall = now_wall();
    const double cpu = now_cpu();
    FILE *in = std::fopen(file.c_str(), "rb");
    if (!in)
        return false;
    std::string text;
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        text.append(chunk, n);
    std::fclose(in);
    counts = convert(text);
    timing.take(now_cpu() - cpu, now_wall() - wall);
    return true;
}

// one run of "pgn-extract -r -s FILE", its output in `report`
bool run_pgn_extract(const std::string &program, const std::string &file, std::string &report, Timing &timing)
{
    char log_name[] = "/tmp/movelib_bench_XXXXXX";
    const int log = mkstemp(log_name);
    if (log < 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    const char *argv[] = {program.c_str(), "-r", "-s", file.c_str(), nullptr};
    const double wall = now_wall();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    const bool ok = spawned == 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
    const double elapsed = now_wall() - wall;
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
    std::ifstream in(log_name);
    report.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    close(log);
    unlink(log_name);
    /* pgn-extract counts the games as it goes ("Games: 1000" and so on): keep the last */
    for (char &c : report)
        if (c == '\r')
            c = '\n';
    while (!report.empty() && is_blank(report.back()))
        report.pop_back();
    report = report.substr(report.find_last_of('\n') == std::string::npos ? 0 : report.find_last_of('\n') + 1);
    if (ok)
        timing.take(cpu, elapsed);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.pgn [--pgn-extract PATH] [--repeat N]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    std::string pgn_extract = "/usr/games/pgn-extract";
    int repeat = 3;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--pgn-extract"))
            pgn_extract = argv[i + 1];
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }

    // the two take turns, so that a change in the machine's load hits both alike
    Counts counts;
    Timing library;
    Timing extract;
    std::string report;
    for (int run = 0; run < repeat; ++run) {
        if (!run_library(file, counts, library)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        if (!run_pgn_extract(pgn_extract, file, report, extract)) {
            std::fprintf(stderr, "%s -r -s %s failed: %s\n", pgn_extract.c_str(), file.c_str(), report.c_str());
            return 1;
        }
    }

    const double games = static_cast<double>(counts.games);
    std::printf("PGN file     : %s, %ld games, %ld plies; best of %d runs each\n", file.c_str(), counts.games,
                counts.plies, repeat);
    std::printf("vldpgn16     : %7.3f s processor time %9.0f games/s %6.2f M plies/s; %7.3f s elapsed %9.0f games/s\n",
                library.cpu, games / library.cpu, counts.plies / library.cpu / 1e6, library.wall, games / library.wall);
    std::printf("pgn-extract  : %7.3f s processor time %9.0f games/s %6.2f M plies/s; %7.3f s elapsed %9.0f games/s\n",
                extract.cpu, games / extract.cpu, counts.plies / extract.cpu / 1e6, extract.wall, games / extract.wall);
    std::printf("ratio        : the library converts %.1f times as fast as pgn-extract checks (processor time; "
                "%.1f elapsed)\n",
                extract.cpu / library.cpu, extract.wall / library.wall);
    std::printf("rejected     : %ld games stopped at a rejected move%s%s\n", counts.rejected,
                counts.rejected ? ":" : "", counts.examples.c_str());
    if (!report.empty())
        std::printf("pgn-extract  : \"%s\"\n", report.c_str());
    return 0;
}
