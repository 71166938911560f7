// The move library through its three exports, linked against libvldpgn16.so:
// the worked examples, the SAN verdict table and malformed FEN texts.
#include "vldpgn.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// main-program square index of a name such as "e4"
int idx(const char *name) { return (name[1] - '1') * 10 + (name[0] - 'a'); }

// Packs the four answer bytes with the lowest first: square left, square reached, flags, and the
// last byte. pack(14, 34, 0, 24) is 14 + 34 * 256 + 24 * 2^24 = 0x1800220E, the answer for e2-e4.
// The arguments must lie in 0..255, since a larger or negative value would spill into the bytes
// above it.
uint32_t pack(int from, int to, int flags, int last)
{
    return static_cast<uint32_t>(from) | static_cast<uint32_t>(to) << 8
        | static_cast<uint32_t>(flags) << 16 | static_cast<uint32_t>(last) << 24;
}

// Undoes pack() for failure messages, so a mismatch shows squares and flags instead of one large
// number.
std::string describe(uint32_t packed)
{
    // The longest text, "bytes 255 255 0xFF 255", takes 22 characters and its zero, so 64 leaves
    // ample room.
    char text[64];
    std::snprintf(text, sizeof text, "bytes %u %u 0x%02X %u", packed & 0xFF, (packed >> 8) & 0xFF,
                  (packed >> 16) & 0xFF, packed >> 24);
    return text;
}

// Puts the kept position back to the start. That position outlives a call and a test, so a test
// that passes no FEN of its own must begin here or it plays on whatever the test before left
// behind. The function returns void because ASSERT_EQ needs that, and a failing assertion leaves
// this helper, not the calling test.
void reset()
{
    ASSERT_EQ(VLDPGN2MOVE("", ""), SKEV_POSITION_SET);
}

// The full six-field text. The tests also pass it with a move in the same call, which makes them
// independent of the kept position.
constexpr const char *kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

} // namespace

// Runs first in this program: the first call creates the position whatever it is given.
TEST(VldpgnExports, FirstCallWithTwoEmptyTextsSetsThePosition)
{
    // Null counts as an empty text here. GoogleTest runs the tests of a suite in the order they
    // are defined, so this is the creating call as long as the run is neither shuffled nor
    // filtered.
    EXPECT_EQ(VLDPGN2MOVE(nullptr, nullptr), SKEV_POSITION_SET);
    EXPECT_EQ(VLDGETSKEVERRNO(), 0);
}

TEST(VldpgnExports, Version)
{
    // The same number twice, in hexadecimal and in decimal: 65536 + 256 = 65792.
    EXPECT_EQ(VLDPGNVERSION(), 0x00010100u);
    EXPECT_EQ(VLDPGNVERSION(), 65792u);
}

TEST(VldpgnExports, WorkedExamplesGiveTheirBytes)
{
    // The four bytes are listed in the order pack() takes them: from, to, flags, last.
    struct Case {
        const char *fen;
        const char *san;
        std::array<int, 4> bytes;
    };
    // Squares count ten to a rank from a1 = 0, so e2 is 1 * 10 + 4 = 14 and e8 is 74. The last
    // byte is the passed square after a two-square pawn step (24 is e3) or the promotion code (2
    // queen, 4 knight), and 0 otherwise. The en-passant row has 0x05, the en-passant bit 0x01
    // together with the capture bit 0x04.
    const Case cases[] = {
        {kStart, "e4", {14, 34, 0, 24}},
        {kStart, "Nf3", {6, 25, 0, 0}},
        {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "O-O", {4, 6, 0x10, 0}},
        {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1", "O-O-O", {74, 72, 0x20, 0}},
        {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=Q", {64, 74, 0x02, 2}},
        {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "exd8=N", {64, 73, 0x06, 4}},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", {44, 53, 0x05, 0}},
    };
    for (const Case &c : cases) {
        // FEN and move go in together, so a row starts from its own position and the order of the
        // rows does not matter.
        const uint32_t packed = VLDPGN2MOVE(c.fen, c.san);
        EXPECT_EQ(packed, pack(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]))
            << c.san << ": " << describe(packed);
        // A non-zero answer must come with error number 0.
        EXPECT_EQ(VLDGETSKEVERRNO(), 0) << c.san;
    }
}

TEST(VldpgnExports, ResetAndMovesFromTheStart)
{
    reset();
    // An empty position text means that the move is played on the kept position.
    EXPECT_EQ(VLDPGN2MOVE("", "e4"), pack(14, 34, 0, 24));
    // Null does the same as the empty text. Black's step from e7 (64) to e5 (44) passes e6, hence
    // the 54.
    EXPECT_EQ(VLDPGN2MOVE(nullptr, "e5"), pack(64, 44, 0, 54));
    // A knight move passes no square, so the last byte falls back to 0 after two moves that filled
    // it.
    EXPECT_EQ(VLDPGN2MOVE("", "Nf3"), pack(6, 25, 0, 0));
    // a reset with two empty texts puts the start back: e4 is White's again
    reset();
    // After 1.e4 e5 2.Nf3 it was Black's turn with the e-pawn gone from e2, so this move can match
    // only if both the board and the side to move were restored.
    EXPECT_EQ(VLDPGN2MOVE("", "e4"), pack(14, 34, 0, 24));
}

TEST(VldpgnExports, FenWithoutMoveSetsThePosition)
{
    // Without a move text the FEN is just stored, and the answer is the set-position value instead
    // of a packed move.
    EXPECT_EQ(VLDPGN2MOVE("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", ""), SKEV_POSITION_SET);
    EXPECT_EQ(VLDGETSKEVERRNO(), 0);
    EXPECT_EQ(VLDPGN2MOVE("", "e4"), pack(14, 34, 0, 24));
    // Black's king answers from e8 (74) to d7 (63), which shows that White's move before it handed
    // over the turn.
    EXPECT_EQ(VLDPGN2MOVE("", "Kd7"), pack(74, 63, 0, 0));
}

TEST(VldpgnExports, UnmatchedMoveFailsAndKeepsThePosition)
{
    reset();
    // No white pawn reaches e5 in one move from the start. The text is well formed, so the refusal
    // means that no generated move matches.
    EXPECT_EQ(VLDPGN2MOVE("", "e5"), 0u);
    EXPECT_EQ(VLDGETSKEVERRNO(), 2);
    EXPECT_EQ(VLDGETSKEVERRNO(), 2) << "reading the number does not clear it";
    // White can still play e4, so the failed call changed neither the board nor the side to move,
    // and this success sets the error number back to 0.
    EXPECT_EQ(VLDPGN2MOVE("", "e4"), pack(14, 34, 0, 24));
    EXPECT_EQ(VLDGETSKEVERRNO(), 0);
}

TEST(VldpgnExports, FailedSetupRefusesMovesUntilReset)
{
    // The side letter "x" is neither w nor b, which gives error 3.
    EXPECT_EQ(VLDPGN2MOVE("4k3/8/8/8/8/8/8/4K3 x - - 0 1", ""), 0u);
    EXPECT_EQ(VLDGETSKEVERRNO(), 3);
    EXPECT_EQ(VLDPGN2MOVE("", "e4"), 0u);
    EXPECT_EQ(VLDGETSKEVERRNO(), 3);
    // Ke2 would be a legal move for the kings named in the text. The refusal therefore comes from
    // the failed set-up itself and not from the board.
    EXPECT_EQ(VLDPGN2MOVE("", "Ke2"), 0u);
    EXPECT_EQ(VLDGETSKEVERRNO(), 3);
    reset();
    EXPECT_EQ(VLDPGN2MOVE("", "e4"), pack(14, 34, 0, 24));
    // a good set-up heals it as well
    EXPECT_EQ(VLDPGN2MOVE("8/8/8/8/8/8/8/8 w - - 0 1", ""), 0u);
    EXPECT_EQ(VLDGETSKEVERRNO(), 5);
    // A FEN in the same call replaces the refused position before the move is matched: e1 (4) to
    // d2 (13).
    EXPECT_EQ(VLDPGN2MOVE("4k3/8/8/8/8/8/8/4K3 w - - 0 1", "Kd2"), pack(4, 13, 0, 0));
}

TEST(VldpgnExports, KingCaptureCarriesItsFlagAndBreaksTheNextMove)
{
    // Black left the king attacked: the capture is generated and flagged 0x40
    EXPECT_EQ(VLDPGN2MOVE("4k3/8/8/8/8/8/8/4RK2 w - - 0 1", "Rxe8"), pack(4, 74, 0x44, 0));
    EXPECT_EQ(VLDPGN2MOVE("", "Kd7"), 0u);
    EXPECT_EQ(VLDGETSKEVERRNO(), 5) << "one king less fails the validity test";
}

// The texts are only read: a move and a FEN text on a read-only page that ends right
// behind their terminating zero (the next page is inaccessible) are taken as they are.
TEST(VldpgnExports, ReadOnlyTextsAreNotWritten)
{
    // Protection works on whole pages, so the texts must be placed relative to the real page size.
    const long page = sysconf(_SC_PAGESIZE);
    // Two adjoining pages: the first holds the text, the second is the barrier behind it.
    auto *base = static_cast<char *>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    // With no access at all on the second page, reading one byte past a text's zero ends the
    // program at once instead of going unnoticed.
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    // Copies a text so that its zero is the very last byte of the first page: "e4 \t " has five
    // characters and a zero, so it starts six bytes before the barrier. The page is opened for the
    // copy and closed for writing again afterwards. A new text overwrites the end of the one
    // before, so an earlier pointer must not be used after the next call.
    auto place = [&](const char *text) {
        mprotect(base, page, PROT_READ | PROT_WRITE);
        const size_t n = std::strlen(text) + 1;
        char *at = base + page - n;
        std::memcpy(at, text, n);
        mprotect(base, page, PROT_READ);
        return at;
    };
    // The fields are parted by a tab and by two blanks, so splitting them has to work without
    // writing zeros into the text.
    const char *fen = place("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\tw  KQkq - 0 1");
    EXPECT_EQ(VLDPGN2MOVE(fen, ""), SKEV_POSITION_SET);
    const char *san = place("e4 \t ");
    // The FEN text has been partly overwritten by now, so the move must be matched on the position
    // already taken from it.
    EXPECT_EQ(VLDPGN2MOVE(nullptr, san), pack(14, 34, 0, 24));
    EXPECT_STREQ(san, "e4 \t ");
    // The text stops right behind "=", where a promotion letter is expected. The matcher must stop
    // at the zero, as the byte after it cannot be read.
    const char *bad = place("e8=");
    EXPECT_EQ(VLDPGN2MOVE("", bad), 0u);
    EXPECT_EQ(VLDGETSKEVERRNO(), 5);
    munmap(base, 2 * page);
}

// ---- SAN tokens and the library's verdicts -----------------------------------------

namespace {

// One SAN text on one position with its verdict. A null in from marks a rejected text, for which
// flags and last are ignored; an accepted one ignores error, as its number must be 0.
struct SanCase {
    const char *what;
    const char *fen;
    const char *san;
    const char *from; // accepted: the move played; null: rejected
    const char *to;
    // A sum of bits: 0x01 en passant, 0x02 promotion, 0x04 capture, 0x10 king-side castling, 0x20
    // queen-side castling, 0x40 king taken. A pawn that takes the king and promotes thus has 0x46.
    int flags;
    // The passed square's index for a two-square pawn step, the promotion code (2 queen, 3 bishop,
    // 4 knight, 5 rook) for a promotion, otherwise 0.
    int last;         // byte 3
    int error;        // rejected: the error number
};

// The squares between kings and rooks are empty and both sides hold their rights, so castling
// depends on the spelling alone.
constexpr const char *kCastle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
constexpr const char *kCastleBlack = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
// The same placement without rights. It separates the two spellings: "O-O-O" asks for the right
// and fails, while "Kc1" matches the generated king move and is accepted.
constexpr const char *kNoRights = "r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1";
// Both knights reach d2. The one on f3 is generated first and wins when the text does not choose.
constexpr const char *kKnights = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
// The king on e2 leaves the first rank open, so both rooks reach d1 and a file letter tells them
// apart.
constexpr const char *kRooksFile = "4k3/8/8/8/8/8/4K3/R6R w - - 0 1";
// Both rooks stand on the a-file and reach a3, so just a rank digit can tell them apart.
constexpr const char *kRooksRank = "4k3/8/8/R7/8/8/4K3/R7 w - - 0 1";
// The queens on h4, h1 and a1 all reach e1. File h fits two of them and rank 1 fits two, so the h1
// queen can be named only by file and rank together.
constexpr const char *kQueens = "K5k1/8/8/8/7Q/8/8/Q6Q w - - 0 1";
// The e4 pawn may take on d5 or step to e5, which shows that a pawn capture needs its file or rank
// in the text.
constexpr const char *kPawnTake = "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1";
// The pawn can promote by stepping to e8 or by taking the rook on d8, so both kinds of promotion
// come from one position.
constexpr const char *kPromote = "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1";
constexpr const char *kPromoteBlack = "4k3/8/8/8/8/8/3p4/K7 b - - 0 1";
constexpr const char *kEnPassant = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1";
// The en-passant square is given but no black pawn stands on d5, so the capture is not generated.
constexpr const char *kLonelyEp = "4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1";
// The rook on h1 pins the g1 knight to the king on e1. "Ne2" then passes over it and picks c3, yet
// "Nge2" names it outright and is accepted.
constexpr const char *kPinned = "4k3/8/8/8/8/2N5/8/4K1Nr w - - 0 1";
constexpr const char *kTakeOnF3 = "4k3/8/8/8/8/5p2/8/4K1N1 w - - 0 1";
constexpr const char *kMate = "6k1/5ppp/8/8/8/8/8/R3K3 w - - 0 1";

// Where several pieces fit, the first generated one is played, and generation runs from h8 down to
// a1, file by file. "Qhe1" therefore picks h4 over h1, and "Q1e1" picks h1 over a1. Among the
// rejected rows, 2 stands for a text that matches no move, 4 for a wrong square letter or digit,
// and 5 for a wrong piece or promotion letter.
const SanCase kSanCases[] = {
    // pawn moves and what the matcher leaves unread
    {"push", kStart, "e4", "e2", "e4", 0, idx("e3"), 0},
    {"piece letter P", kStart, "Pe4", "e2", "e4", 0, idx("e3"), 0},
    {"leading blank", kStart, " e4", "e2", "e4", 0, idx("e3"), 0},
    {"trailing blanks", kStart, "e4 \t\r\n", "e2", "e4", 0, idx("e3"), 0},
    {"single push", kStart, "e3", "e2", "e3", 0, 0, 0},
    {"check mark", kStart, "e4+", "e2", "e4", 0, idx("e3"), 0},
    {"annotation", kStart, "e4!?", "e2", "e4", 0, idx("e3"), 0},
    {"any tail", kStart, "e4abc", "e2", "e4", 0, idx("e3"), 0},
    {"knight", kStart, "Nf3", "g1", "f3", 0, 0, 0},
    {"x onto an empty square", kStart, "Nxf3", "g1", "f3", 0, 0, 0},
    {"capture without x", kTakeOnF3, "Nf3", "g1", "f3", 0x04, 0, 0},
    {"capture with x", kTakeOnF3, "Nxf3+", "g1", "f3", 0x04, 0, 0},
    {"mate mark", kMate, "Ra8#", "a1", "a8", 0, 0, 0},
    // castling spelled every way
    {"O-O", kCastle, "O-O", "e1", "g1", 0x10, 0, 0},
    {"0-0", kCastle, "0-0", "e1", "g1", 0x10, 0, 0},
    {"O-O+", kCastle, "O-O+", "e1", "g1", 0x10, 0, 0},
    {"O-O-O", kCastle, "O-O-O", "e1", "c1", 0x20, 0, 0},
    {"0-0-0", kCastle, "0-0-0", "e1", "c1", 0x20, 0, 0},
    {"O-O-O#", kCastle, "O-O-O#", "e1", "c1", 0x20, 0, 0},
    {"O-O-0 is king side", kCastle, "O-O-0", "e1", "g1", 0x10, 0, 0},
    {"black O-O", kCastleBlack, "O-O", "e8", "g8", 0x10, 0, 0},
    {"black 0-0-0", kCastleBlack, "0-0-0", "e8", "c8", 0x20, 0, 0},
    {"Kg1 castles", kCastle, "Kg1", "e1", "g1", 0x10, 0, 0},
    {"Kc1 castles without the right", kNoRights, "Kc1", "e1", "c1", 0x20, 0, 0},
    {"O-O without the right", kNoRights, "O-O", nullptr, nullptr, 0, 0, 2},
    {"O-O-O without the right", kNoRights, "0-0-0", nullptr, nullptr, 0, 0, 2},
    {"O-O with a piece between", "r3k2r/8/8/8/8/8/8/R3KB1R w KQkq - 0 1", "O-O", nullptr, nullptr, 0, 0, 2},
    {"O-O blocked at the start", kStart, "O-O", nullptr, nullptr, 0, 0, 2},
    {"O-O-O with a knight on b1", "r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", "O-O-O", nullptr, nullptr, 0, 0, 2},
    {"black takes en passant", "4k3/8/8/8/4Pp2/8/8/4K3 b - e3 0 1", "fxe3", "f4", "e3", 0x05, 0, 0},
    {"a promotion that takes the king", "3k4/4P3/8/8/8/8/8/4K3 w - - 0 1", "exd8=Q", "e7", "d8", 0x46, 2, 0},
    {"o-o", kCastle, "o-o", nullptr, nullptr, 0, 0, 2},
    {"OO", kCastle, "OO", nullptr, nullptr, 0, 0, 5},
    // disambiguation by file, rank and both
    {"first generated knight", kKnights, "Nd2", "f3", "d2", 0, 0, 0},
    {"by file", kKnights, "Nbd2", "b1", "d2", 0, 0, 0},
    {"by rank", kKnights, "N1d2", "b1", "d2", 0, 0, 0},
    {"by file with x", kKnights, "Nbxd2", "b1", "d2", 0, 0, 0},
    {"by the other file", kKnights, "Nfd2", "f3", "d2", 0, 0, 0},
    {"rook h1 first", kRooksFile, "Rd1", "h1", "d1", 0, 0, 0},
    {"rook by file", kRooksFile, "Rad1", "a1", "d1", 0, 0, 0},
    {"rook a5 first", kRooksRank, "Ra3", "a5", "a3", 0, 0, 0},
    {"rook by rank", kRooksRank, "R1a3", "a1", "a3", 0, 0, 0},
    {"first generated queen", kQueens, "Qe1", "h4", "e1", 0, 0, 0},
    {"queen by file", kQueens, "Qae1", "a1", "e1", 0, 0, 0},
    {"queen by file, first of two", kQueens, "Qhe1", "h4", "e1", 0, 0, 0},
    {"queen by rank, first of two", kQueens, "Q1e1", "h1", "e1", 0, 0, 0},
    {"queen by rank", kQueens, "Q4e1", "h4", "e1", 0, 0, 0},
    {"file and rank", kQueens, "Qh4e1", "h4", "e1", 0, 0, 0},
    {"file and rank with x", kQueens, "Qh4xe1", "h4", "e1", 0, 0, 0},
    {"file and rank of the second queen", kQueens, "Qh1e1", "h1", "e1", 0, 0, 0},
    {"file and rank of no queen", kQueens, "Qa4e1", nullptr, nullptr, 0, 0, 2},
    {"file and bad rank", kQueens, "Qh9e1", nullptr, nullptr, 0, 0, 2},
    {"from and to", kStart, "Ng1f3", "g1", "f3", 0, 0, 0},
    {"three before the square", kQueens, "Qh4ae1", nullptr, nullptr, 0, 0, 2},
    {"long algebraic", kStart, "e2e4", nullptr, nullptr, 0, 0, 2},
    {"bad disambiguation", kKnights, "Nid2", nullptr, nullptr, 0, 0, 4},
    {"pinned rival left out", kPinned, "Ne2", "c3", "e2", 0, 0, 0},
    {"pinned rival named", kPinned, "Nge2", "g1", "e2", 0, 0, 0},
    // pawn captures
    {"capture", kPawnTake, "exd5", "e4", "d5", 0x04, 0, 0},
    {"capture without x", kPawnTake, "ed5", "e4", "d5", 0x04, 0, 0},
    {"capture by rank", kPawnTake, "4d5", "e4", "d5", 0x04, 0, 0},
    {"x without file", kPawnTake, "xd5", nullptr, nullptr, 0, 0, 2},
    {"Pxd5 is a push", kPawnTake, "Pxd5", nullptr, nullptr, 0, 0, 2},
    {"en passant", kEnPassant, "exd6", "e5", "d6", 0x05, 0, 0},
    {"en passant e.p.", kEnPassant, "exd6e.p.", "e5", "d6", 0x05, 0, 0},
    {"en passant with nobody to take", kLonelyEp, "exd6", nullptr, nullptr, 0, 0, 2},
    // promotions with and without "="
    {"=Q", kPromote, "e8=Q", "e7", "e8", 0x02, 2, 0},
    {"=R", kPromote, "e8=R", "e7", "e8", 0x02, 5, 0},
    {"=B", kPromote, "e8=B", "e7", "e8", 0x02, 3, 0},
    {"=N+", kPromote, "e8=N+", "e7", "e8", 0x02, 4, 0},
    {"bare is a queen", kPromote, "e8", "e7", "e8", 0x02, 2, 0},
    {"bare with check", kPromote, "e8+", "e7", "e8", 0x02, 2, 0},
    {"without = knight", kPromote, "e8N", "e7", "e8", 0x02, 4, 0},
    {"without = rook", kPromote, "e8R", "e7", "e8", 0x02, 5, 0},
    {"without = bishop", kPromote, "e8B#", "e7", "e8", 0x02, 3, 0},
    {"without = queen", kPromote, "e8Q", "e7", "e8", 0x02, 2, 0},
    {"parenthesised stays a queen", kPromote, "e8(N)", "e7", "e8", 0x02, 2, 0},
    {"capture =N", kPromote, "exd8=N", "e7", "d8", 0x06, 4, 0},
    {"capture without =", kPromote, "exd8R", "e7", "d8", 0x06, 5, 0},
    {"capture bare", kPromote, "exd8", "e7", "d8", 0x06, 2, 0},
    {"black =Q", kPromoteBlack, "d1=Q", "d2", "d1", 0x02, 2, 0},
    {"black without =", kPromoteBlack, "d1N", "d2", "d1", 0x02, 4, 0},
    {"=K", kPromote, "e8=K", nullptr, nullptr, 0, 0, 5},
    {"= at the end", kPromote, "e8=", nullptr, nullptr, 0, 0, 5},
    {"= before trailing blanks", kPromote, "e8= \t", nullptr, nullptr, 0, 0, 5},
    {"bare before trailing blanks", kPromote, "e8 ", "e7", "e8", 0x02, 2, 0},
    {"=q", kPromote, "e8=q", nullptr, nullptr, 0, 0, 5},
    {"= without square", kPromote, "=Q", nullptr, nullptr, 0, 0, 2},
    {"x behind =", kPromote, "e8=Qx", nullptr, nullptr, 0, 0, 2},
    // malformed tokens
    {"move number", kStart, "1.e4", nullptr, nullptr, 0, 0, 2},
    {"small piece letter", kStart, "nf3", nullptr, nullptr, 0, 0, 4},
    {"capital file", kStart, "NF3", nullptr, nullptr, 0, 0, 4},
    {"capital pawn file", kStart, "E4", nullptr, nullptr, 0, 0, 5},
    {"unknown piece", kStart, "Ab3", nullptr, nullptr, 0, 0, 5},
    {"off the board", kStart, "Qi9", nullptr, nullptr, 0, 0, 4},
    {"rank 9", kStart, "e9", nullptr, nullptr, 0, 0, 4},
    {"numeric annotation", kStart, "e4$1", nullptr, nullptr, 0, 0, 2},
    {"no such move", kStart, "e5", nullptr, nullptr, 0, 0, 2},
    {"result 1-0", kStart, "1-0", nullptr, nullptr, 0, 0, 2},
    {"result draw", kStart, "1/2-1/2", nullptr, nullptr, 0, 0, 2},
    {"result *", kStart, "*", nullptr, nullptr, 0, 0, 2},
    {"one letter", kStart, "e", nullptr, nullptr, 0, 0, 2},
    {"piece letter alone", kStart, "N", nullptr, nullptr, 0, 0, 2},
    {"blank", kStart, " ", nullptr, nullptr, 0, 0, 2},
    {"blanks", kStart, "\t \n", nullptr, nullptr, 0, 0, 2},
    {"x alone after piece", kStart, "Nx", nullptr, nullptr, 0, 0, 2},
    {"high bytes", kStart, "\xC3\xA9" "4", nullptr, nullptr, 0, 0, 2},
};

} // namespace

// Sets the position in one call and sends the move in the next, so the verdicts are tested on the
// kept position.
TEST(VldpgnExports, SanVerdicts)
{
    for (const SanCase &c : kSanCases) {
        SCOPED_TRACE(std::string(c.what) + ": \"" + c.san + "\"");
        // Setting up afresh keeps an accepted move of one row from reaching the next. ASSERT ends
        // the table on a refused FEN, because later answers would then say nothing about the SAN
        // text.
        ASSERT_EQ(VLDPGN2MOVE(c.fen, ""), SKEV_POSITION_SET) << c.fen;
        const uint32_t packed = VLDPGN2MOVE("", c.san);
        if (c.from) {
            EXPECT_EQ(packed, pack(idx(c.from), idx(c.to), c.flags, c.last)) << describe(packed);
            EXPECT_EQ(VLDGETSKEVERRNO(), 0);
        } else {
            // A rejected text must give 0 as well as its error number, because callers tell
            // failure by the 0.
            EXPECT_EQ(packed, 0u) << describe(packed);
            EXPECT_EQ(VLDGETSKEVERRNO(), c.error);
        }
    }
}

// The same tokens with the FEN in the same call give the same verdicts.
TEST(VldpgnExports, SanVerdictsWithFenInTheSameCall)
{
    // The whole table again with both texts in one call, where no separate set-up comes before the
    // move.
    for (const SanCase &c : kSanCases) {
        SCOPED_TRACE(std::string(c.what) + ": \"" + c.san + "\"");
        const uint32_t packed = VLDPGN2MOVE(c.fen, c.san);
        if (c.from)
            EXPECT_EQ(packed, pack(idx(c.from), idx(c.to), c.flags, c.last)) << describe(packed);
        else
            EXPECT_EQ(VLDGETSKEVERRNO(), c.error);
    }
}

// ---- malformed FEN texts -----------------------------------------------------------

TEST(VldpgnExports, FenVerdicts)
{
    // A position text with the number its set-up must leave, 0 standing for acceptance.
    struct Case {
        const char *what;
        const char *fen;
        int error; // 0: accepted
    };
    // Ranks are filled leniently but never beyond the h-file: "9" fills a whole rank, "08" counts
    // as eight and "7" leaves h empty, while "81" is refused with 3. Rights without rooks pass on
    // their own and fail with 2 once an en-passant square is given too. Piece counts are tested as
    // well: a queen on h4, eight pawns and eight pieces make seventeen white men, which gives 5.
    const Case cases[] = {
        {"start", kStart, 0},
        {"two fields", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 0},
        {"tabs and runs of blanks", "  rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\t\tw  KQkq \t-", 0},
        {"digit 9 fills the rank", "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 0},
        {"digit 0 leaves none", "rnbqkbnr/pppppppp/08/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 0},
        {"short rank", "rnbqkbnr/pppppppp/7/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 0},
        {"castling letters in any order", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w qkQK -", 0},
        {"rights without rooks", "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", 0},
        {"en passant with Black to move", "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", 0},
        {"blank only", " ", 2},
        {"one field", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", 2},
        {"six slashes", "rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w", 2},
        {"eight slashes", "rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w", 2},
        {"side W", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq -", 3},
        {"side white", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR white", 3},
        {"nine pieces", "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 3},
        {"digit after a full rank", "rnbqkbnr/pppppppp/81/8/8/8/PPPPPPPP/RNBQKBNR w", 3},
        {"letter x", "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 5},
        {"high byte", "rnbqkbnr/ppp\xE9pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 5},
        {"five castling letters", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqK -", 2},
        {"castling letter X", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KX -", 2},
        {"en passant for the wrong side", "4k3/8/8/8/4P3/8/8/4K3 w - e3 0 1", 2},
        {"en passant on rank 4", "4k3/8/8/8/4P3/8/8/4K3 b - e4 0 1", 2},
        {"en passant one letter", "4k3/8/8/8/4P3/8/8/4K3 b - e 0 1", 2},
        {"en passant three letters", "4k3/8/8/8/4P3/8/8/4K3 b - e33 0 1", 2},
        {"en passant off the board", "4k3/8/8/8/4P3/8/8/4K3 b - i3 0 1", 2},
        {"two white kings", "4k3/8/8/8/8/8/8/3KK3 w - - 0 1", 5},
        {"no black king", "8/8/8/8/8/8/8/4K3 w - - 0 1", 5},
        {"nine white pawns", "4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1", 5},
        {"ten white queens", "4k3/8/8/8/8/QQ6/QQQQQQQQ/4K3 w - - 0 1", 5},
        {"seventeen white pieces", "4k3/8/8/8/7Q/8/PPPPPPPP/RNBQKBNR w - - 0 1", 5},
        {"rights without rooks and en passant", "4k3/8/8/8/4P3/8/8/4K3 b K e3 0 1", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": \"" + c.fen + "\"");
        // Null as the move text stands for no move, so the answer concerns the FEN alone.
        const uint32_t packed = VLDPGN2MOVE(c.fen, nullptr);
        if (c.error == 0) {
            EXPECT_EQ(packed, SKEV_POSITION_SET);
            EXPECT_EQ(VLDGETSKEVERRNO(), 0);
        } else {
            EXPECT_EQ(packed, 0u);
            EXPECT_EQ(VLDGETSKEVERRNO(), c.error);
            // and a following move is refused with the colour error
            EXPECT_EQ(VLDPGN2MOVE(nullptr, "Kd2"), 0u);
            // The number is 3 whatever the set-up reported: a text refused with 2 or 5 also leaves
            // a position without a valid side to move.
            EXPECT_EQ(VLDGETSKEVERRNO(), 3);
        }
    }
}
