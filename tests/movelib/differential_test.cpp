// Differential test of the move library against chess.js: random legal games played
// by random_games.js are fed to the library once move by move from the start (a reset,
// then SAN only) and once position by position (FEN plus SAN).  On every ply the
// played move (from, to, flags, promotion piece or passed square) and the resulting
// position (placement, side to move, castling rights, en-passant square) must agree.
//
//   movelib_differential_test --node NODE --script random_games.js --seed S --first K --games N
//
// Allowed difference, the library's documented behaviour:
//  - The en-passant square: the library keeps the square a two-square step passed over
//    whether or not a pawn can take there; chess.js writes it only when a capture is
//    legal.  The test compares the library with the passed square.
#include "skev.h"
#include "vldpgn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string node = "node";
    std::string script;
    int seed = 1;
    int first = 0;
    int games = 10;
} options;

struct Ply {
    std::string before, san, from, to, promotion, flags, after, ep;
};

struct Game {
    int number = 0;
    std::vector<Ply> plies;
};

std::vector<std::string> split(const std::string &line, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    return fields;
}

std::string shell_quoted(const std::string &text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// runs the generator and reads its games; false when it did not run to its end
bool load_games(std::vector<Game> &games, std::string &error)
{
    const std::string command = shell_quoted(options.node) + " " + shell_quoted(options.script) + " --seed "
        + std::to_string(options.seed) + " --first " + std::to_string(options.first) + " --games "
        + std::to_string(options.games);
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        error = "cannot start " + command;
        return false;
    }
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        line += buffer;
        if (line.empty() || line.back() != '\n')
            continue;
        line.pop_back();
        const std::vector<std::string> f = split(line, '\t');
        if (!f.empty() && f[0] == "G" && f.size() == 2) {
            games.push_back(Game{std::stoi(f[1]), {}});
        } else if (!f.empty() && f[0] == "P" && f.size() == 9 && !games.empty()) {
            games.back().plies.push_back(Ply{f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
        } else {
            error = "unexpected line from the generator: " + line;
            pclose(pipe);
            return false;
        }
        line.clear();
    }
    const int status = pclose(pipe);
    if (status != 0) {
        error = command + " failed with status " + std::to_string(status)
            + " (is node installed and tests/node_modules filled by npm ci?)";
        return false;
    }
    return true;
}

int index_of(const std::string &square) { return (square[1] - '1') * 10 + (square[0] - 'a'); }

uint32_t expected_packed(const Ply &ply)
{
    uint32_t flags = 0;
    for (const char c : ply.flags) {
        switch (c) {
        case 'c': flags |= SKEV_MOVE_CAPTURE; break;
        case 'e': flags |= SKEV_MOVE_EP | SKEV_MOVE_CAPTURE; break;
        case 'p': flags |= SKEV_MOVE_PROMOTION; break;
        case 'k': flags |= SKEV_MOVE_SHORT_CASTLE; break;
        case 'q': flags |= SKEV_MOVE_LONG_CASTLE; break;
        default: break;
        }
    }
    uint32_t last = 0;
    if (ply.promotion != "-")
        last = std::string("??qbnr").find(ply.promotion[0]);
    else if (ply.flags.find('b') != std::string::npos)
        last = static_cast<uint32_t>(index_of(ply.ep));
    return static_cast<uint32_t>(index_of(ply.from)) | static_cast<uint32_t>(index_of(ply.to)) << 8
        | flags << 16 | last << 24;
}

// the position after the ply as the library writes it: FEN without counters, with the
// square a two-square step passed over
std::string expected_position(const Ply &ply)
{
    const std::vector<std::string> f = split(ply.after, ' ');
    return f.at(0) + " " + f.at(1) + " " + f.at(2) + " " + ply.ep;
}

// SAN naming a whole square of departure ("Qh4e1"), needed with three like pieces
bool names_file_and_rank(const std::string &san)
{
    return san.size() >= 5 && std::strchr("KQRBN", san[0]) && san[1] >= 'a' && san[1] <= 'h'
        && san[2] >= '1' && san[2] <= '8';
}

std::string bytes(uint32_t packed)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u %u 0x%02X %u", packed & 0xFF, (packed >> 8) & 0xFF,
                  (packed >> 16) & 0xFF, packed >> 24);
    return text;
}

struct Tally {
    long plies = 0;
    long file_and_rank = 0;
    long failures = 0;
};

// checks one ply's answer; false on a disagreement (reported)
bool check_ply(const Game &game, size_t ply_index, const char *mode, uint32_t packed, Tally &tally)
{
    const Ply &ply = game.plies[ply_index];
    const int error = VLDGETSKEVERRNO();
    const char *fen = position_to_fen(vldpgn_kept_position());
    const std::string got_position = fen ? fen : "(invalid)";
    const uint32_t want = expected_packed(ply);
    const std::string want_position = expected_position(ply);
    if (packed == want && error == 0 && got_position == want_position) {
        ++tally.plies;
        return true;
    }
    if (++tally.failures <= 12) {
        ADD_FAILURE() << mode << ": game " << game.number << " ply " << ply_index + 1 << " \""
                      << ply.san << "\" from " << ply.before << "\n  library: " << bytes(packed)
                      << " error " << error << " -> " << got_position << "\n  chess.js: "
                      << bytes(want) << " -> " << want_position;
    }
    return false;
}

class Differential : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        loaded = load_games(games, error);
        load_error = error;
    }
    void SetUp() override
    {
        ASSERT_TRUE(loaded) << load_error;
        ASSERT_EQ(static_cast<int>(games.size()), options.games);
    }
    static inline std::vector<Game> games;
    static inline bool loaded = false;
    static inline std::string load_error;
};

TEST_F(Differential, MoveByMoveFromTheStart)
{
    Tally tally;
    for (const Game &game : games) {
        ASSERT_EQ(VLDPGN2MOVE("", ""), SKEV_POSITION_SET);
        for (size_t i = 0; i < game.plies.size(); ++i) {
            const Ply &ply = game.plies[i];
            const uint32_t packed = VLDPGN2MOVE("", ply.san.c_str());
            if (names_file_and_rank(ply.san))
                ++tally.file_and_rank;
            if (!check_ply(game, i, "move by move", packed, tally))
                break; // the rest of this game would follow from the fault
        }
    }
    EXPECT_EQ(tally.failures, 0);
    std::printf("move by move: %zu games, %ld plies agree, %ld with file and rank\n", games.size(),
                tally.plies, tally.file_and_rank);
}

TEST_F(Differential, PositionByPosition)
{
    Tally tally;
    for (const Game &game : games) {
        for (size_t i = 0; i < game.plies.size(); ++i) {
            const Ply &ply = game.plies[i];
            const uint32_t packed = VLDPGN2MOVE(ply.before.c_str(), ply.san.c_str());
            if (names_file_and_rank(ply.san))
                ++tally.file_and_rank;
            check_ply(game, i, "position by position", packed, tally);
        }
    }
    EXPECT_EQ(tally.failures, 0);
    std::printf("position by position: %zu games, %ld plies agree, %ld with file and rank\n",
                games.size(), tally.plies, tally.file_and_rank);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--node")
            options.node = value;
        else if (key == "--script")
            options.script = value;
        else if (key == "--seed")
            options.seed = std::stoi(value);
        else if (key == "--first")
            options.first = std::stoi(value);
        else if (key == "--games")
            options.games = std::stoi(value);
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
