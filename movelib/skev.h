/* skev.h - internal interface of the move-conversion library.
 *
 * The library keeps a chess position on a 10 x 10 mailbox (cell = 10 * file + rank,
 * a1 = 11, h8 = 88, the outer ring a border), generates the pseudo-legal moves of the
 * side to move, matches one SAN token against them and plays it.  Nothing here is
 * exported from the shared library; only vldpgn.h is public.  Routines report a
 * failure through their result and leave the reason in skev_errno; nothing throws.
 */
#ifndef SKEV_H
#define SKEV_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* ---- error numbers ------------------------------------------------------------ */
enum : int16_t {
    SKEV_ERR_NONE = 0,
    SKEV_ERR_MEMORY = 1,
    SKEV_ERR_PARAMETER = 2,
    SKEV_ERR_COLOR = 3,
    SKEV_ERR_FIELD = 4,
    SKEV_ERR_PIECE = 5,
};

extern int16_t skev_errno;

/* ---- colours and pieces ------------------------------------------------------- */
enum : int16_t {
    SKEV_ILLEGAL = -1, /* border cell; side to move not set */
    SKEV_EMPTY = 0,
    SKEV_WHITE = 1,
    SKEV_BLACK = 2,
};

enum : int16_t {
    SKEV_NONE = 0,
    SKEV_KING = 1,
    SKEV_QUEEN = 2,
    SKEV_BISHOP = 3,
    SKEV_KNIGHT = 4,
    SKEV_ROOK = 5,
    SKEV_PAWN = 6,
    SKEV_BORDER = -1,
};

/* ---- move flags --------------------------------------------------------------- */
enum : int16_t {
    MOVE_EP = 0x01,
    MOVE_PROMOTION = 0x02,
    MOVE_CAPTURE = 0x04,
    MOVE_SHORT_CASTLE = 0x10,
    MOVE_LONG_CASTLE = 0x20,
    MOVE_KING_CAPTURE = 0x40,
};

/* castling words: the right to castle king side and queen side */
enum : int16_t {
    SKEV_CASTLE_SHORT = 0x10,
    SKEV_CASTLE_LONG = 0x20,
};

/* kinds of setup_position */
enum : int16_t {
    SKEV_SETUP_INITIAL = 1,
    SKEV_SETUP_COPY = 2,
    SKEV_SETUP_FEN = 3,
    SKEV_SETUP_PACKED = 4,
    SKEV_SETUP_COLOR = 5,
};

/* ---- records ------------------------------------------------------------------ */
struct square_t {
    int16_t color;
    int16_t piece;
};

struct move_t {
    int16_t piece; /* library piece code of the moving piece */
    int16_t from;  /* mailbox squares */
    int16_t to;
    int16_t flags; /* MOVE_* bits */
    int16_t extra; /* promotion piece, the square a two-square step passes, or 0 */
};

/* The list has room for every move of any position the validity test admits: at most
 * 16 pieces per side, none with more than 27 moves.  Generation still never writes
 * past the list; a position that would need more is refused. */
constexpr int SKEV_MAX_MOVES = 16 * 27;

struct square_list_t {
    int16_t count;
    int16_t square[10];
};

struct position_t {
    int16_t color;            /* side to move, SKEV_ILLEGAL while unset */
    square_t board[100];      /* cell n at index n */
    int16_t ep_field;         /* square passed by the last two-square step, 0 for none */
    move_t moves[SKEV_MAX_MOVES];
    int16_t move_count;
    int16_t move_overflow;    /* set when generation found more moves than the list holds */
    int16_t moves_pending;    /* the list is made when it is next needed (after an export's move) */
    int16_t king_square;      /* king of the side to move */
    int16_t enemy_king_square;
    /* per-kind squares of the side to move, filled by generation, read by nothing */
    square_list_t queens, rooks, bishops, knights, pawns;
    int16_t white_castle;     /* SKEV_CASTLE_* bits */
    int16_t black_castle;
    /* Each side's pieces by piece code ([0] White, [1] Black) as bits 8 * (file - 1) +
     * (rank - 1), and their numbers: a second view of the board, kept in step by the
     * one routine that writes board squares, so that generation and the validity test
     * need no pass over the board. */
    uint64_t piece_bits[2][8];
    int8_t piece_count[2][8];
};

/* ---- the move generator: position record, set-up, generation and play ----------- */
position_t *create_position();
int clear_position(position_t *pos);
int setup_position(position_t *pos, int kind, const void *source);
int set_initial_position(position_t *pos);
int copy_position(position_t *target, const position_t *source);
int parse_fen(position_t *pos, const char *text);
int parse_packed_board(position_t *pos, const unsigned char *bytes);
bool validate_position(const position_t *pos);
bool is_board_square(int square);
bool is_ep_square(int side, int square);
bool is_piece_valid(int color, int piece);
int piece_to_packed_code(int color, int piece);

int generate_moves(position_t *pos);
void clear_move_list(position_t *pos);
void build_piece_list(position_t *pos, int side);
void gen_king_moves(position_t *pos, int side, int square);
void gen_queen_moves(position_t *pos, int side, int square);
void gen_rook_moves(position_t *pos, int side, int square);
void gen_bishop_moves(position_t *pos, int side, int square);
void gen_knight_moves(position_t *pos, int side, int square);
void gen_pawn_moves(position_t *pos, int side, int square);
void gen_direction_moves(position_t *pos, int side, int piece, int from, int step, bool single);
int find_move(const position_t *pos, int from, int to, int promotion);
int play_move(position_t *pos, int from, int to, int promotion);
/* Plays a move generated for a validated position (a copy of a list entry, or of an
 * entry of generate_piece_moves) and leaves the new list to be made when it is next
 * needed: the export's road, which matches the next move on one kind's moves only. */
int play_generated_move(position_t *pos, const move_t &move);
/* The moves of the side to move's pieces of one kind, in the order and with the flags
 * that generate_moves gives them, into `list`; returns their number. */
int generate_piece_moves(const position_t *pos, int piece, move_t *list, int capacity);
/* makes the list of a position whose list was left to be made */
void ensure_moves(const position_t *pos);
int make_move(position_t *pos, int index);

/* true when playing the generated move would leave the mover's own king attacked */
bool move_leaves_king_attacked(const position_t *pos, const move_t &move);
/* true when a piece of side `by` attacks `square` on the board of the position */
bool square_attacked(const square_t *board, int square, int by);

/* ---- skevutil: square names, FEN output, diagnostic dumps ----------------------- */
int square_from_name(const char *text);
const char *square_to_name(int square);
const char *position_to_fen(const position_t *pos);
int print_board(const position_t *pos, FILE *stream, int indent);
int print_moves(const position_t *pos, FILE *stream, int indent);

/* ---- skev_pgn: SAN matching ------------------------------------------------------ */
int find_san_move(const position_t *pos, const char *text);
const move_t *san_to_move(const position_t *pos, const char *text);

/* ---- vldpgn: square conversion and the kept position ---------------------------- */
int square_to_index(int square);
/* the library's kept position (null before the first call of VLDPGN2MOVE) */
const position_t *vldpgn_kept_position();
/* drops the kept position as unloading the library does; for tests */
void vldpgn_discard_position();

/* replaces the allocation of position records (default std::malloc; records are
 * released with std::free); null restores the default.  For tests. */
void skev_set_allocator(void *(*allocate)(std::size_t));

#endif
