// The move library's own routines (linked statically): squares, generation order,
// playing moves, the validity test, the list bound, the allocation and the dumps.
#include "skev.h"
#include "vldpgn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The record comes from a C-style allocation, so it must go back through std::free; the default
// deleter would call delete on it.
struct PositionDeleter {
    void operator()(position_t *p) const { std::free(p); }
};
using Position = std::unique_ptr<position_t, PositionDeleter>;

// Builds a position of its own for a test, apart from the one the exports keep. The set-up also
// generates the move list, so callers can read moves and move_count at once. EXPECT is used
// because ASSERT cannot stand in a function that returns a value; after a failure the refused
// position is still returned.
Position from_fen(const char *fen)
{
    Position pos(create_position());
    EXPECT_TRUE(pos);
    EXPECT_EQ(setup_position(pos.get(), SKEV_SETUP_FEN, fen), 0) << fen << " error " << skev_errno;
    return pos;
}

std::string name(int square)
{
    const char *n = square_to_name(square);
    return n ? n : "??";
}

// the generated list as "e2e4 g1f3 ..." (promotions with their letter)
std::string move_list(const position_t *pos, int first = 0, int count = -1)
{
    // A negative count means up to the end of the list. Otherwise the window is first to first +
    // count, cut at move_count, so a list that is too short shows up as a shorter text and unused
    // slots are not read.
    std::string out;
    const int end = count < 0 ? pos->move_count : first + count;
    for (int i = first; i < end && i < pos->move_count; ++i) {
        const move_t &m = pos->moves[i];
        if (!out.empty())
            out += ' ';
        out += name(m.from) + name(m.to);
        // For a promotion extra holds the piece number: 2 gives Q, 3 gives B, 4 gives N and
        // anything else R. For other moves it may hold a passed square, so the flag has to be
        // tested first.
        if (m.flags & MOVE_PROMOTION)
            out += " QBNR"[m.extra == 2 ? 1 : m.extra == 3 ? 2 : m.extra == 4 ? 3 : 4];
    }
    return out;
}

// Looks a move up in the current list without playing it; a negative result means it was not
// generated.
int index_of(const position_t *pos, const char *from, const char *to)
{
    return find_move(pos, square_from_name(from), square_from_name(to), 0);
}

// Plays a generated move by its squares and hands the turn to the other side, so successive calls
// must alternate colours. A failing ASSERT leaves this helper only, and the test goes on.
void play(position_t *pos, const char *from, const char *to)
{
    ASSERT_EQ(play_move(pos, square_from_name(from), square_from_name(to), 0), 0)
        << from << to << " error " << skev_errno;
}

// Four fields without the move counters, the form in which position_to_fen writes a position.
constexpr const char *kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

} // namespace

TEST(MovelibSquares, ConversionAndNames)
{
    // Two numberings meet here. The library counts 10 * file + rank from 1, so e1 is 51; the
    // exports count 10 * (rank - 1) + (file - 1), so the same square is 4.
    EXPECT_EQ(square_to_index(51), 4);  // e1
    EXPECT_EQ(square_to_index(58), 74); // e8
    EXPECT_EQ(square_to_index(11), 0);  // a1
    EXPECT_EQ(square_to_index(81), 7);  // h1
    EXPECT_EQ(square_to_index(18), 70); // a8
    EXPECT_EQ(square_to_index(88), 77); // h8
    EXPECT_EQ(square_from_name("a1"), 11);
    EXPECT_EQ(square_from_name("h8"), 88);
    // Two characters are read and the rest is ignored, so a check mark behind the square does no
    // harm.
    EXPECT_EQ(square_from_name("e4+"), 54);
    EXPECT_EQ(square_from_name("i1"), -1);
    EXPECT_EQ(skev_errno, 4);
    EXPECT_EQ(square_from_name("a9"), -1);
    EXPECT_EQ(square_from_name(""), -1);
    EXPECT_EQ(name(54), "e4");
    // 19 would be the ninth rank of the a-file.
    EXPECT_EQ(square_to_name(19), nullptr);
    EXPECT_EQ(skev_errno, 4);

    EXPECT_TRUE(is_board_square(11));
    // A successful test also clears the number that the failed call above left behind.
    EXPECT_EQ(skev_errno, 0);
    // Values right beside the board in each direction and farther out: 10 and 19 are ranks 0 and 9
    // of the a-file, 90 and 99 lie on a ninth file, and 109 is h8 (88) plus a knight's step of 21.
    for (const int off : {0, 10, 19, 20, 89, 90, 99, -21, 109})
        EXPECT_FALSE(is_board_square(off)) << off;
    EXPECT_EQ(skev_errno, 4);
    // The colour is the side to move, the one that could take. Black takes on rank 3 (53 is e3)
    // and White on rank 6 (86 is h6).
    EXPECT_TRUE(is_ep_square(SKEV_BLACK, 53));
    EXPECT_TRUE(is_ep_square(SKEV_WHITE, 86));
    EXPECT_FALSE(is_ep_square(SKEV_WHITE, 53));
    EXPECT_FALSE(is_ep_square(SKEV_BLACK, 54));
    // The rank fits but the file is the ninth, so looking at the last digit alone would not be
    // enough.
    EXPECT_FALSE(is_ep_square(SKEV_BLACK, 93));
}

// The order is part of the behaviour, since an ambiguous SAN text takes the first match; changing
// it would change which piece is played.
TEST(MovelibGenerator, InitialPositionOrder)
{
    Position pos = from_fen(kStart);
    EXPECT_EQ(pos->move_count, 20);
    // The board is scanned from h8 down, so the g1 knight (71) comes before the one on b1 (21).
    // From 71 the step +12 gives h3 (83) before -8 gives f3 (63). A pawn's single step precedes
    // its double step.
    EXPECT_EQ(move_list(pos.get()),
              "g1h3 g1f3 b1c3 b1a3 h2h3 h2h4 g2g3 g2g4 f2f3 f2f4 e2e3 e2e4 "
              "d2d3 d2d4 c2c3 c2c4 b2b3 b2b4 a2a3 a2a4");
    EXPECT_EQ(pos->king_square, 51);
    EXPECT_EQ(pos->enemy_king_square, 58);
    // Counting from 0, slot 11 is e2e4, and 53 is e3.
    EXPECT_EQ(pos->moves[11].extra, 53) << "a two-square step carries the passed square";
    // The list has 20 moves, so slot 20 is the first unused one.
    EXPECT_EQ(pos->moves[20].piece, -1) << "slots past the count hold the empty value";
    EXPECT_EQ(pos->moves[20].extra, -1);
    // The piece lists cover the side to move alone; the whole board has four knights and sixteen
    // pawns.
    EXPECT_EQ(pos->knights.count, 2);
    EXPECT_EQ(pos->pawns.count, 8);
}

TEST(MovelibGenerator, DirectionOrderOfEachPiece)
{
    // king: castling candidates, then +1 -1 +9 -9 +10 -10 +11 -11
    Position king = from_fen("4k3/8/8/8/8/8/8/R3K2R w - - 0 1");
    // From e1 (51) the steps +1, -9, +10, -10 and +11 stay on the board: e2 (52), d2 (42), f1
    // (61), d1 (41) and f2 (62). The window of seven ends before the rook moves begin.
    EXPECT_EQ(move_list(king.get(), 0, 7), "e1g1 e1c1 e1e2 e1d2 e1f1 e1d1 e1f2");
    // queen: +9 -9 +11 -11 +1 -1 +10 -10
    Position queen = from_fen("k7/8/8/8/3Q4/8/8/7K w - - 0 1");
    // The king on h1 can go to h2, g2 and g1, so the queen's moves start at slot 3.
    const int first_queen = 3; // after the three king steps
    // On an open board the queen on d4 has 13 diagonal and 14 straight moves, 27 together, the
    // number the size of the move list is reckoned with.
    EXPECT_EQ(move_list(queen.get(), first_queen, 27),
              "d4e3 d4f2 d4g1 d4c5 d4b6 d4a7 d4e5 d4f6 d4g7 d4h8 d4c3 d4b2 d4a1 "
              "d4d5 d4d6 d4d7 d4d8 d4d3 d4d2 d4d1 d4e4 d4f4 d4g4 d4h4 d4c4 d4b4 d4a4");
    // knight: +8 +12 +19 +21 -8 -12 -19 -21
    Position knight = from_fen("k7/8/8/8/3N4/8/8/7K w - - 0 1");
    // From d4 (44) the steps lead to 52, 56, 63, 65, 36, 32, 25 and 23, which is the order of the
    // text below.
    EXPECT_EQ(move_list(knight.get(), 3, 8), "d4e2 d4e6 d4f3 d4f5 d4c6 d4c2 d4b5 d4b3");
    // a pawn: both diagonals, push; promotions queen, rook, bishop, knight
    Position pawn = from_fen("3r3k/4P3/8/8/8/8/8/K7 w - - 0 1");
    // Slots 0 to 2 are the king's moves from a1. f8 is empty, so of the two diagonals just d8
    // gives captures.
    EXPECT_EQ(move_list(pawn.get(), 3), "e7d8Q e7d8R e7d8B e7d8N e7e8Q e7e8R e7e8B e7e8N");
    // 0x06 is promotion 0x02 with capture 0x04. The four captures fill slots 3 to 6, and the
    // pushes from slot 7 carry 0x02 alone.
    EXPECT_EQ(pawn->moves[3].flags, 0x06);
    EXPECT_EQ(pawn->moves[6].flags, 0x06);
    EXPECT_EQ(pawn->moves[7].flags, 0x02);
    // kinds in the order king, queens, rooks, bishops, knights, pawns; each from h8 down
    Position kinds = from_fen("k7/8/8/8/8/8/P7/NBRQK2R w - - 0 1");
    // Collects one letter for each run of moves by the same kind of piece, so a kind that turned
    // up again later would add a letter and fail the comparison. The piece numbers run king,
    // queen, bishop, knight, rook, pawn, which is not the order of generation.
    std::string pieces;
    for (int i = 0; i < kinds->move_count; ++i)
        if (pieces.empty() || pieces.back() != "?KQBNRP"[kinds->moves[i].piece])
            pieces += "?KQBNRP"[kinds->moves[i].piece];
    EXPECT_EQ(pieces, "KQRBNP");
    EXPECT_EQ(name(kinds->moves[kinds->move_count - 1].from), "a2");
}

TEST(MovelibGenerator, CastlingCandidatesIgnoreRightsAndAttacks)
{
    // no rights, the king in check and f1 attacked: the candidate is still generated
    Position pos = from_fen("4kr2/8/8/8/8/8/8/4K2R w - - 0 1");
    // Slot 0 is read next, so an empty list must end the test here.
    ASSERT_GT(pos->move_count, 0);
    // The king stands on e1 with its rook on h1 and nothing between them, which is enough for a
    // candidate although the rook on f8 attacks f1. It comes before the ordinary king steps.
    EXPECT_EQ(pos->moves[0].from, 51);
    EXPECT_EQ(pos->moves[0].to, 71);
    EXPECT_EQ(pos->moves[0].flags, MOVE_SHORT_CASTLE);
    // none without the rook, or off the king's square
    Position no_rook = from_fen("4k3/8/8/8/8/8/8/4K2B w - - 0 1");
    // A bishop stands on h1, so the corner is occupied but not by a rook.
    EXPECT_LT(index_of(no_rook.get(), "e1", "g1"), 0);
    // The text grants the right, yet the king is on d1; a shift by two files must not be taken for
    // castling there.
    Position moved = from_fen("4k3/8/8/8/8/8/8/3K3R w K - 0 1");
    EXPECT_LT(index_of(moved.get(), "d1", "f1"), 0);
}

TEST(MovelibGenerator, KingCaptureFlag)
{
    // The e-file is open and White is to move, so the rook on e1 attacks the king on e8 and the
    // capture appears in the list.
    Position pos = from_fen("4k3/8/8/8/8/8/8/4RK2 w - - 0 1");
    const int i = index_of(pos.get(), "e1", "e8");
    ASSERT_GE(i, 0);
    // The king capture bit comes on top of the ordinary capture bit, so code that tests for
    // captures sees this move too.
    EXPECT_EQ(pos->moves[i].flags, MOVE_CAPTURE | MOVE_KING_CAPTURE);
}

TEST(MovelibGenerator, EnPassantNeedsThePawnBehind)
{
    Position with_pawn = from_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    const int i = index_of(with_pawn.get(), "e5", "d6");
    ASSERT_GE(i, 0);
    // The target square d6 is empty and the pawn taken stands on d5, so the capture bit has to be
    // set along with the en-passant bit.
    EXPECT_EQ(with_pawn->moves[i].flags, MOVE_EP | MOVE_CAPTURE);
    // a knight, not a pawn, stands behind the square: no en-passant capture
    Position with_knight = from_fen("4k3/8/8/3nP3/8/8/8/4K3 w - d6 0 1");
    EXPECT_LT(index_of(with_knight.get(), "e5", "d6"), 0);
}

TEST(MovelibPlay, EnPassantSquareFollowsTwoSquareSteps)
{
    Position pos = from_fen(kStart);
    play(pos.get(), "e2", "e4");
    // e2 to e4 passes e3, which is 53.
    EXPECT_EQ(pos->ep_field, 53);
    EXPECT_EQ(pos->color, SKEV_BLACK);
    play(pos.get(), "d7", "d5");
    // Black's step replaces White's square with its own: d6 is 46.
    EXPECT_EQ(pos->ep_field, 46);
    play(pos.get(), "e4", "e5");
    // 0 stands for no square. A single step clears it, so a chance to take en passant lasts for
    // one move.
    EXPECT_EQ(pos->ep_field, 0);
    play(pos.get(), "f7", "f5");
    play(pos.get(), "e5", "f6");
    // The pawn taken has left f5, not the target square f6, and the capture leaves no passed
    // square behind.
    EXPECT_STREQ(position_to_fen(pos.get()), "rnbqkbnr/ppp1p1pp/5P2/3p4/8/8/PPPP1PPP/RNBQKBNR b KQkq -");
}

TEST(MovelibPlay, CastlingMovesTheRookAndRightsFollowKingAndRooks)
{
    Position pos = from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    // Castling is given by the king's squares alone; the rook's step from h1 to f1 follows from
    // the move's flag.
    play(pos.get(), "e1", "g1");
    EXPECT_STREQ(position_to_fen(pos.get()), "r3k2r/8/8/8/8/8/8/R4RK1 b kq -");
    // On the other wing the rook goes from a8 to d8.
    play(pos.get(), "e8", "c8");
    EXPECT_STREQ(position_to_fen(pos.get()), "2kr3r/8/8/8/8/8/8/R4RK1 w - -");

    Position rooks = from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    play(rooks.get(), "a1", "a2");
    // A rook that leaves its corner costs the right of that side of the board and no other.
    EXPECT_EQ(rooks->white_castle, SKEV_CASTLE_SHORT);
    play(rooks.get(), "h8", "h7");
    EXPECT_EQ(rooks->black_castle, SKEV_CASTLE_LONG);
    // a king that goes and comes back has lost both rights
    Position king = from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    play(king.get(), "e1", "e2");
    play(king.get(), "e8", "e7");
    play(king.get(), "e2", "e1");
    // The king stands on e1 again, so rights worked out from the placement alone would wrongly
    // come back; they have to be kept as state.
    EXPECT_EQ(king->white_castle, 0);
    EXPECT_EQ(king->black_castle, 0);
    EXPECT_EQ(index_of(king.get(), "e7", "e8") >= 0, true);
}

// A capture on a rook's corner gives up that corner's right; without it the side has
// rights but no rook, and the validity test refuses the next move after a double step.
TEST(MovelibPlay, CaptureOnACornerClearsItsRight)
{
    // Runs through the exports because the trouble would show on a later call. Black's bishops on
    // b2 and g2 each attack a corner where a white rook stands.
    ASSERT_EQ(VLDPGN2MOVE("4k3/p7/8/8/8/8/1b2P1b1/R3K2R b KQ - 0 1", ""), SKEV_POSITION_SET);
    // e4 sets the en-passant square after both rooks are gone. A right left over from either
    // corner would make the position invalid, and the next move, a5, would be refused.
    for (const char *san : {"Bxa1", "e3", "Bxh1", "e4", "a5", "Kd2"}) {
        EXPECT_NE(VLDPGN2MOVE("", san), 0u) << san << " error " << VLDGETSKEVERRNO();
    }
    EXPECT_STREQ(position_to_fen(vldpgn_kept_position()), "4k3/8/8/p7/4P3/8/3K4/b6b b - -");

    Position pos = from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    // One capture costs two rights: White's rook has left a1, and Black's has been taken on a8.
    // Each side keeps its king side.
    play(pos.get(), "a1", "a8");
    EXPECT_EQ(pos->white_castle, SKEV_CASTLE_SHORT);
    EXPECT_EQ(pos->black_castle, SKEV_CASTLE_SHORT);
}

TEST(MovelibPlay, PromotionAndEnPassantOnTheBoard)
{
    Position pos = from_fen("3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1");
    // 56 is e6, one square short of the pawn. The refusal leaves the position alone, as the next
    // line plays the promotion from e7 (57) to d8 (48).
    ASSERT_EQ(play_move(pos.get(), 56, 58, SKEV_KNIGHT), -1) << "no piece on e6";
    ASSERT_EQ(play_move(pos.get(), 57, 48, SKEV_KNIGHT), 0);
    EXPECT_STREQ(position_to_fen(pos.get()), "3N3k/8/8/8/8/8/8/4K3 b - -");

    Position ep = from_fen("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1");
    play(ep.get(), "d4", "e3");
    // The white pawn must vanish from e4 although Black's pawn lands on e3.
    EXPECT_STREQ(position_to_fen(ep.get()), "4k3/8/8/8/8/4p3/8/4K3 w - -");
}

TEST(MovelibPlay, Failures)
{
    Position pos = from_fen(kStart);
    // 9 is no square, which find_move reports as 4, apart from the 2 that play_move gives for a
    // move that cannot be played.
    EXPECT_EQ(find_move(pos.get(), 9, 54, 0), -1);
    EXPECT_EQ(skev_errno, 4);
    // 7 is beyond the last piece number, so the promotion piece is refused before a move is looked
    // for.
    EXPECT_EQ(find_move(pos.get(), 52, 54, 7), -1);
    EXPECT_EQ(skev_errno, 5);
    EXPECT_EQ(play_move(pos.get(), 53, 54, 0), -1) << "no piece on e3";
    EXPECT_EQ(skev_errno, 2);
    // 41 is d1 with the queen, 42 is d2 with White's own pawn.
    EXPECT_EQ(play_move(pos.get(), 41, 42, 0), -1) << "own piece on d2";
    EXPECT_EQ(skev_errno, 2);
    EXPECT_EQ(play_move(pos.get(), 52, 55, 0), -1) << "not a generated move";
    EXPECT_EQ(skev_errno, 2);
    // play_move answers 2 for a square off the board as well. A negative number must be caught
    // before it is used as an index into the board.
    EXPECT_EQ(play_move(pos.get(), -50, 55, 0), -1);
    EXPECT_EQ(skev_errno, 2);
    // The start has 20 moves in slots 0 to 19, so 20 is the first index past the end.
    EXPECT_EQ(make_move(pos.get(), 20), -1);
    EXPECT_EQ(skev_errno, 2);
    EXPECT_EQ(make_move(pos.get(), -1), -1);
    // None of the failures above may have touched the position.
    EXPECT_STREQ(position_to_fen(pos.get()), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
}

TEST(MovelibPosition, ValidityTest)
{
    Position pos = from_fen(kStart);
    EXPECT_TRUE(validate_position(pos.get()));
    EXPECT_FALSE(validate_position(nullptr));
    EXPECT_EQ(skev_errno, 2);
    // Cell 19 lies outside the board, one step above a8. Such cells must keep their own off-board
    // value, so an empty one there makes the position invalid.
    pos->board[19] = square_t{SKEV_EMPTY, SKEV_NONE};
    EXPECT_FALSE(validate_position(pos.get()));
    EXPECT_EQ(skev_errno, 4);

    Position bad = from_fen(kStart);
    // Text behind the last field is ignored, and rights without rooks pass as long as no
    // en-passant square is given.
    ASSERT_EQ(setup_position(bad.get(), SKEV_SETUP_FEN, "4k3/8/8/8/8/8/8/4K3 w KQ - 0 1 junk"), 0);
    EXPECT_EQ(setup_position(bad.get(), SKEV_SETUP_FEN, "4k3/8/8/8/8/8/8/4K3 w KZ -"), -1);
    EXPECT_EQ(skev_errno, 2);
    // The fields are written as they are read, so a late failure leaves a half-filled record. The
    // illegal colour marks it as unusable.
    EXPECT_EQ(bad->color, SKEV_ILLEGAL);
    EXPECT_EQ(bad->board[51].piece, SKEV_KING) << "the placement is written before the castling field";
    // Kd2 would fit the pieces on the board, so the refusal comes from the colour alone.
    EXPECT_EQ(find_san_move(bad.get(), "Kd2"), -1);
    EXPECT_EQ(skev_errno, 3);
}

TEST(MovelibPosition, OtherSetups)
{
    Position source = from_fen("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1");
    Position copy(create_position());
    ASSERT_EQ(setup_position(copy.get(), SKEV_SETUP_COPY, source.get()), 0);
    EXPECT_STREQ(position_to_fen(copy.get()), "4k3/8/8/8/4P3/8/8/4K3 b - e3");
    // The copy has a move list as well and can be played on without generating again.
    EXPECT_EQ(copy->move_count, source->move_count);

    // The last argument of setup_position changes its type with the kind of set-up. For the colour
    // it is the address of a 16-bit number, so a variable of another width would not do.
    const int16_t white = SKEV_WHITE;
    ASSERT_EQ(setup_position(copy.get(), SKEV_SETUP_COLOR, &white), -1)
        << "White to move with an en-passant square on rank 3";
    // The refused set-up may have left the record unusable, so the test goes on with a fresh one
    // that has no en-passant square.
    copy = from_fen("4k3/8/8/8/4P3/8/8/4K3 b - - 0 1");
    ASSERT_EQ(setup_position(copy.get(), SKEV_SETUP_COLOR, &white), 0);
    EXPECT_STREQ(position_to_fen(copy.get()), "4k3/8/8/8/4P3/8/8/4K3 w - -");
    // 0 is the colour of an empty square and not a side that can move.
    const int16_t nobody = 0;
    EXPECT_EQ(setup_position(copy.get(), SKEV_SETUP_COLOR, &nobody), -1);
    EXPECT_EQ(skev_errno, 2);
    EXPECT_EQ(setup_position(copy.get(), 9, nullptr), -1);
    EXPECT_EQ(skev_errno, 2);
    EXPECT_EQ(setup_position(nullptr, SKEV_SETUP_INITIAL, nullptr), -1);
    EXPECT_EQ(skev_errno, 2);

    // the packed board image of the start, four bytes a file, two ranks a byte
    Position start = from_fen(kStart);
    // 64 squares at two to a byte fill 32 bytes; byte 32 holds the side to move.
    unsigned char image[33];
    for (int file = 1; file <= 8; ++file) {
        for (int j = 0; j < 4; ++j) {
            int codes[2];
            for (int half = 0; half < 2; ++half) {
                // Runs up one file, two ranks to a byte: for file 1 and j = 0 the cells are 11 and
                // 12 (a1, a2), for j = 3 they are 17 and 18.
                const square_t &cell = start->board[10 * file + 2 * j + 1 + half];
                // An empty square has the code 1, which must be put in by hand, because
                // piece_to_packed_code refuses an empty square with -1.
                codes[half] = cell.piece == SKEV_NONE ? 1 : piece_to_packed_code(cell.color, cell.piece);
            }
            // The lower rank goes into the high half of the byte, so rook 5 and pawn 2 give 0x52.
            // The last index is 4 * 7 + 3 = 31.
            image[4 * (file - 1) + j] = static_cast<unsigned char>(codes[0] << 4 | codes[1]);
        }
    }
    // In this image 2 means White to move and 1 means Black.
    image[32] = 2;
    EXPECT_EQ(image[0], 0x52) << "a1 rook, a2 pawn";
    Position packed(create_position());
    ASSERT_EQ(setup_position(packed.get(), SKEV_SETUP_PACKED, image), 0);
    // The image carries neither castling rights nor an en-passant square, so both fields come out
    // as "-".
    EXPECT_STREQ(position_to_fen(packed.get()), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -");
    image[32] = 1;
    ASSERT_EQ(setup_position(packed.get(), SKEV_SETUP_PACKED, image), 0);
    EXPECT_EQ(packed->color, SKEV_BLACK);
    image[32] = 3;
    EXPECT_EQ(setup_position(packed.get(), SKEV_SETUP_PACKED, image), -1);
    EXPECT_EQ(skev_errno, 3);
    // The side must be valid again, or the next failure could come from it and not from the piece
    // code.
    image[32] = 2;
    // Byte 5 covers b3 and b4, and it now holds codes that stand for no piece.
    image[5] = 0x0E;
    EXPECT_EQ(setup_position(packed.get(), SKEV_SETUP_PACKED, image), -1);
    EXPECT_EQ(skev_errno, 5);
    EXPECT_EQ(piece_to_packed_code(SKEV_BLACK, SKEV_KING), 13);
    EXPECT_EQ(piece_to_packed_code(SKEV_WHITE, 0), -1);
    EXPECT_EQ(skev_errno, 5);
    EXPECT_TRUE(is_piece_valid(SKEV_BLACK, SKEV_PAWN));
    // The colour and the piece have separate error numbers, 3 and 5.
    EXPECT_FALSE(is_piece_valid(3, SKEV_PAWN));
    EXPECT_EQ(skev_errno, 3);
    EXPECT_FALSE(is_piece_valid(SKEV_WHITE, 7));
    EXPECT_EQ(skev_errno, 5);
}

// The list has room for 16 pieces with 27 moves each, more than any position the
// validity test admits can have; still, generation never writes past it.
TEST(MovelibGenerator, TheListNeverOverflows)
{
    // generation never writes past the list: appending a free queen's 27 moves again
    // and again stops at the last slot and marks the position refused
    Position flood = from_fen("4k3/8/8/8/3Q4/8/8/4K3 w - - 0 1");
    // The generator appends to the list without clearing it. Five king moves and 27 queen moves
    // are there already, and 20 * 27 = 540 more exceed the room for 16 * 27 = 432.
    for (int i = 0; i < 20; ++i)
        gen_queen_moves(flood.get(), SKEV_WHITE, 44);
    EXPECT_EQ(flood->move_count, SKEV_MAX_MOVES);
    EXPECT_EQ(flood->move_overflow, 1);
    EXPECT_EQ(flood->king_square, 51) << "the fields behind the list are intact";
    // A list that was cut short may lack moves, so the position is refused with 2 instead of being
    // played on.
    EXPECT_FALSE(validate_position(flood.get()));
    EXPECT_EQ(skev_errno, 2);
    // a set-up generates afresh
    EXPECT_EQ(setup_position(flood.get(), SKEV_SETUP_INITIAL, nullptr), 0);
    // The count starts from 0 again instead of carrying on from the full list.
    EXPECT_EQ(flood->move_count, 20);
}

TEST(MovelibSan, FindsIndicesAndKeepsTheCopy)
{
    Position pos = from_fen(kStart);
    // Slot 0 is g1h3, so g1f3 has index 1.
    EXPECT_EQ(find_san_move(pos.get(), "Nf3"), 1);
    EXPECT_EQ(find_san_move(pos.get(), nullptr), -1);
    EXPECT_EQ(skev_errno, 2);
    const move_t *m = san_to_move(pos.get(), "e4");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->from, 52);
    EXPECT_EQ(m->extra, 53);
    // Generating again and then emptying slot 11, where e2e4 stands, would show through m if it
    // pointed into the list.
    generate_moves(pos.get());
    pos->moves[11] = move_t{};
    EXPECT_EQ(m->from, 52) << "the copy does not change with the list";
    EXPECT_EQ(san_to_move(pos.get(), "e5"), nullptr);
}

TEST(MovelibAttacks, SquareAttackedByEachPiece)
{
    struct Case {
        const char *fen;
        const char *square;
        int by;
        bool attacked;
    };
    // Pawns attack the two squares diagonally ahead, so d2 covers c3 and e3 but not d3. The rook
    // on a1 reaches c1 and is stopped by the pawn on d1 before e1. The bishop's line to h8 counts
    // for White and not for Black.
    const Case cases[] = {
        {"4k3/8/8/8/8/8/3P4/4K3 w - -", "e3", SKEV_WHITE, true},
        {"4k3/8/8/8/8/8/3P4/4K3 w - -", "d3", SKEV_WHITE, false},
        {"4k3/8/8/8/8/8/3P4/4K3 w - -", "c3", SKEV_WHITE, true},
        {"4k3/3p4/8/8/8/8/8/4K3 w - -", "e6", SKEV_BLACK, true},
        {"4k3/3p4/8/8/8/8/8/4K3 w - -", "d6", SKEV_BLACK, false},
        {"4k3/8/8/8/8/8/8/N3K3 w - -", "b3", SKEV_WHITE, true},
        {"4k3/8/8/8/8/8/8/N3K3 w - -", "c2", SKEV_WHITE, true},
        {"4k3/8/8/8/8/8/8/N3K3 w - -", "h8", SKEV_WHITE, false},
        {"4k3/8/8/8/8/8/8/R2PK3 w - -", "c1", SKEV_WHITE, true},
        {"4k3/8/8/8/8/8/8/R2PK3 w - -", "e1", SKEV_WHITE, false},
        {"4k3/8/8/8/8/8/8/B3K3 w - -", "h8", SKEV_BLACK, false},
        {"4k3/8/8/8/8/8/8/B3K3 w - -", "h8", SKEV_WHITE, true},
        {"4k3/8/8/8/8/8/8/Q3K3 w - -", "a8", SKEV_WHITE, true},
        {"4k3/8/8/8/8/8/8/4K3 w - -", "d7", SKEV_BLACK, true},
        {"4k3/8/8/8/8/8/8/4K3 w - -", "d6", SKEV_BLACK, false},
    };
    for (const Case &c : cases) {
        Position pos = from_fen(c.fen);
        // White is to move in all these positions and Black's attacks are still found, so the
        // answer depends on the colour asked for and not on the turn.
        EXPECT_EQ(square_attacked(pos->board, square_from_name(c.square), c.by), c.attacked)
            << c.fen << " " << c.square;
    }
}

TEST(MovelibVldpgn, AllocationFailureIsRetriedOnEveryCall)
{
    // Earlier tests in this program may have created the kept position already, and without
    // discarding it the next call would not allocate.
    vldpgn_discard_position();
    skev_set_allocator([](std::size_t) -> void * { return nullptr; });
    EXPECT_EQ(VLDPGN2MOVE("", ""), 0u);
    EXPECT_EQ(VLDGETSKEVERRNO(), 1);
    // A good FEN and move do not help while there is no record to hold them.
    EXPECT_EQ(VLDPGN2MOVE(kStart, "e4"), 0u);
    EXPECT_EQ(VLDGETSKEVERRNO(), 1);
    EXPECT_EQ(vldpgn_kept_position(), nullptr);
    // Null brings back the default allocation, which the tests after this one need as well.
    skev_set_allocator(nullptr);
    // the first call that gets its record sets the start first, whatever it is given
    EXPECT_NE(VLDPGN2MOVE(nullptr, "e4"), 0u);
    EXPECT_STREQ(position_to_fen(vldpgn_kept_position()),
                 "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
}

TEST(MovelibUtil, FenAndDumps)
{
    Position pos = from_fen("r3k2r/8/8/8/4P3/8/8/4K2R b Kq e3 0 1");
    EXPECT_STREQ(position_to_fen(pos.get()), "r3k2r/8/8/8/4P3/8/8/4K2R b Kq e3");
    EXPECT_EQ(position_to_fen(nullptr), nullptr);

    // The buffer starts as zeros and the stream gets one byte less, so the text ends in a zero
    // even if the dump fills all its room.
    char buffer[4096] = {};
    FILE *out = fmemopen(buffer, sizeof buffer - 1, "w");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(print_board(pos.get(), out, 2), 0);
    // The stream buffers its output, so the text is complete in memory only after closing.
    std::fclose(out);
    const std::string rule = "  +---+---+---+---+---+---+---+---+\n";
    // An asterisk marks a black piece. The two leading blanks come from the indent of 2.
    std::string expected = rule + "  | R*|   |   |   | K*|   |   | R*|\n" + rule;
    for (int i = 0; i < 3; ++i)
        expected += "  |   |   |   |   |   |   |   |   |\n" + rule;
    expected += "  |   |   |   |   | P |   |   |   |\n" + rule;
    for (int i = 0; i < 2; ++i)
        expected += "  |   |   |   |   |   |   |   |   |\n" + rule;
    expected += "  |   |   |   |   | K |   |   | R |\n" + rule;
    expected += "  color = SKEV_BLACK    ep_field = 53\n";
    expected += "  white castle right(s): short\n";
    expected += "  black castle right(s): long\n";
    EXPECT_EQ(std::string(buffer), expected);

    Position promo = from_fen("3r3k/4P3/8/8/8/8/8/K7 w - - 0 1");
    // Clears the longer board dump, so none of it can trail behind the move list.
    std::memset(buffer, 0, sizeof buffer);
    out = fmemopen(buffer, sizeof buffer - 1, "w");
    // A negative indent is taken as none: the heading starts at the margin.
    ASSERT_EQ(print_moves(promo.get(), out, -5), 0);
    std::fclose(out);
    // The numbering starts at 1, one above the slot. Pawns have a blank in place of a piece
    // letter, captures have "x" and other moves "-".
    EXPECT_EQ(std::string(buffer),
              "Number of generated moves:  11\n------------------------------\n\n"
              "  1. Ka1-a2\n  2. Ka1-b1\n  3. Ka1-b2\n"
              "  4.  e7xd8 prom Q\n  5.  e7xd8 prom R\n  6.  e7xd8 prom B\n  7.  e7xd8 prom N\n"
              "  8.  e7-e8 prom Q\n  9.  e7-e8 prom R\n 10.  e7-e8 prom B\n 11.  e7-e8 prom N\n");
    // A missing position or a missing stream is refused with -1 and nothing is printed.
    EXPECT_EQ(print_moves(nullptr, stdout, 0), -1);
    EXPECT_EQ(print_board(pos.get(), nullptr, 0), -1);
    EXPECT_EQ(skev_errno, 2);
}

// The export matches a move text on the moves of the named kind alone and leaves the
// next list to be made when it is needed; the result must be that of matching on the
// whole list and playing the move by its squares.  Every token of a broad set is put
// to both roads in positions with castling, pins, promotions, en passant and many
// pieces.
TEST(MovelibVldpgn, ExportMatchesLikeTheWholeList)
{
    const char *positions[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
        "r3k2r/pppq1ppp/2n1bn2/3pp3/1bPP4/2N1PN2/PP1BBPPP/R2QK2R w KQkq d6",
        "r3k2r/pppq1ppp/2n1bn2/3pp3/1bPP4/2N1PN2/PP1BBPPP/R2QK2R b KQkq c3",
        "4k3/8/8/8/8/2N5/8/4K1Nr w - - 0 1",
        "3rk2r/4P3/8/8/8/8/p7/4K3 w k - 0 1",
        "3rk2r/4P3/8/8/8/8/p7/4K3 b k - 0 1",
        "4k3/8/8/8/8/8/8/4R2K w K - 0 1",
        "K5k1/8/8/8/7Q/8/8/Q6Q w - - 0 1",
        "1N1k4/8/8/8/3N1N2/8/8/K2N4 w - - 0 1",
        "4k3/8/8/8/8/8/8/4RK2 w - - 0 1",
    };
    // Texts that the pattern below cannot make: castling, blanks and fragments. The empty one is
    // among them because it means no move at all.
    std::vector<std::string> tokens = {"O-O", "0-0", "O-O-O", "0-0-0+", "O-O-0", "", " ", "x", "=Q", "e"};
    const std::string files = "abcdefgh";
    // Nothing, a file or a rank, and with "i" and "9" one wrong letter and one wrong digit.
    const std::string froms[] = {"", "a", "b", "c", "d", "e", "f", "g", "h", "1", "2", "3", "4", "5", "6", "7", "8", "i", "9"};
    for (const std::string letter : {"", "K", "Q", "R", "B", "N", "P"}) {
        const bool pawn = letter.empty() || letter == "P";
        for (const std::string &from : froms)
            for (const std::string capture : {"", "x"})
                for (int square = 0; square < 64; ++square)
                    for (const std::string suffix : {"", "=Q", "N", "=N+", "=K"}) {
                        // Promotion endings are tried on pawn moves alone. That gives 2 * 19 * 2 *
                        // 64 * 5 = 24320 pawn texts and 5 * 19 * 2 * 64 = 12160 for the pieces,
                        // for each position.
                        if (!pawn && !suffix.empty())
                            continue;
                        // The square number runs up the files: 28 gives files[3] and '1' + 4, that
                        // is "d5". The cast keeps the sum a character.
                        tokens.push_back(letter + from + capture + files[square / 8]
                                         + static_cast<char>('1' + square % 8) + suffix);
                    }
    }

    long compared = 0;
    long accepted = 0;
    for (const char *fen : positions) {
        Position reference(create_position());
        for (const std::string &token : tokens) {
            SCOPED_TRACE(std::string(fen) + " \"" + token + "\"");
            // The token before may have been played on this record, so it is set up anew.
            ASSERT_EQ(setup_position(reference.get(), SKEV_SETUP_FEN, fen), 0);
            const int index = find_san_move(reference.get(), token.c_str());
            // Later library calls overwrite skev_errno, so it is saved at once.
            const int16_t reference_error = skev_errno;
            uint32_t expected = 0;
            std::string expected_fen;
            if (index >= 0) {
                // Taken by value, because playing the move rebuilds the list the slot belongs to.
                const move_t m = reference->moves[index];
                // The promotion piece is passed on only for promotions. After a two-square step
                // extra holds a square such as 53, which would be refused as a piece number.
                ASSERT_EQ(play_move(reference.get(), m.from, m.to, (m.flags & MOVE_PROMOTION) ? m.extra : 0), 0);
                // extra is carried into the last byte in three ways: 0 stays 0, a promotion piece
                // keeps its number, and a passed square changes its numbering, so e3 goes from 53
                // to 24.
                const uint32_t last = m.extra == 0 ? 0
                    : (m.flags & MOVE_PROMOTION) ? static_cast<uint32_t>(m.extra)
                                                 : static_cast<uint32_t>(square_to_index(m.extra));
                expected = static_cast<uint32_t>(square_to_index(m.from)) | static_cast<uint32_t>(square_to_index(m.to)) << 8
                    | static_cast<uint32_t>(m.flags & 0xFF) << 16 | last << 24;
                const char *after = position_to_fen(reference.get());
                expected_fen = after ? after : "(invalid)";
            }
            const uint32_t packed = VLDPGN2MOVE(fen, token.c_str());
            if (token.empty()) {
                // Without a move the export only sets the position, whereas find_san_move refuses
                // an empty text, so the two are not comparable here.
                EXPECT_EQ(packed, SKEV_POSITION_SET);
                continue;
            }
            ++compared;
            EXPECT_EQ(packed, expected);
            if (index >= 0) {
                ++accepted;
                EXPECT_EQ(VLDGETSKEVERRNO(), 0);
                const char *after = position_to_fen(vldpgn_kept_position());
                EXPECT_EQ(after ? std::string(after) : std::string("(invalid)"), expected_fen);
            } else {
                // The rejected texts must fail for the same reason on both roads, not merely fail.
                EXPECT_EQ(VLDGETSKEVERRNO(), reference_error);
            }
        }
    }
    // If both roads refused everything, the comparisons above would all hold, so a minimum of
    // accepted moves is asked for.
    EXPECT_GT(accepted, 200);
    std::printf("%ld tokens compared, %ld accepted\n", compared, accepted);
}
