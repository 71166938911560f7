// Converts every game of a PGN file move by move through the move library's exports
// and times it side by side with pgn-extract checking the same file.
//
//   movelib_pgn_bench FILE.pgn [--pgn-extract PATH] [--repeat N]
//
// A game is converted as the main program does it: a reset with two empty texts, then
// one call per SAN token; a rejected token ends the game.  The library's time covers
// reading the file, cutting it into tokens and converting; pgn-extract's the run of
// "pgn-extract -r -s FILE" (it reads, checks every move and reports errors only).
#include "vldpgn.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Counts {
    long games = 0;
    long plies = 0;
    long rejected = 0;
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
                    ++counts.rejected;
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

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string shell_quoted(const std::string &text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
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

    // the library: best of the runs, each reading the file afresh
    double library_time = 1e30;
    Counts counts;
    for (int run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        std::ostringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        counts = convert(text);
        library_time = std::min(library_time, seconds_since(start));
    }

    // pgn-extract checking the same file
    double extract_time = 1e30;
    std::string extract_report;
    for (int run = 0; run < repeat; ++run) {
        const std::string command = shell_quoted(pgn_extract) + " -r -s " + shell_quoted(file) + " 2>&1";
        const auto start = std::chrono::steady_clock::now();
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) {
            std::fprintf(stderr, "cannot start %s\n", command.c_str());
            return 1;
        }
        std::string output;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, n);
        const int status = pclose(pipe);
        extract_time = std::min(extract_time, seconds_since(start));
        if (status != 0) {
            std::fprintf(stderr, "%s failed:\n%s\n", command.c_str(), output.c_str());
            return 1;
        }
        extract_report = output;
    }
    while (!extract_report.empty() && is_blank(extract_report.back()))
        extract_report.pop_back();

    const double library_rate = counts.games / library_time;
    const double extract_rate = counts.games / extract_time;
    std::printf("PGN file     : %s, %ld games, %ld plies\n", file.c_str(), counts.games, counts.plies);
    std::printf("vldpgn16     : %8.3f s %10.0f games/s %8.2f M plies/s  (%ld games stopped at a rejected move)\n",
                library_time, library_rate, counts.plies / library_time / 1e6, counts.rejected);
    std::printf("pgn-extract  : %8.3f s %10.0f games/s  (-r -s, best of %d; it says \"%s\")\n", extract_time,
                extract_rate, repeat, extract_report.c_str());
    std::printf("ratio        : the library converts %.1f times as fast as pgn-extract checks\n",
                library_rate / extract_rate);
    return counts.rejected == 0 ? 0 : 1;
}
