/* skev_gen.cpp - the move generator: the position record and its set-ups, the
 * validity test, pseudo-legal move generation and the playing of moves.
 *
 * Squares are mailbox cells 10 * file + rank (a1 = 11, h8 = 88).  The list holds the
 * pseudo-legal moves of the side to move: nothing tests whether a move leaves the own
 * king attacked, and castling candidates look only at the placement.  The order of
 * generation is fixed (king, queens, rooks, bishops, knights, pawns; each kind from
 * square 88 down to 11) because the SAN matcher takes the first move that fits.
 */
#include "skev.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

[[gnu::used]] static const char skev_gen_id[] = "@(#)skev_gen.cpp V1.0 2026-12-27";

int16_t skev_errno = SKEV_ERR_NONE;

namespace {

void *(*allocate_record)(std::size_t) = std::malloc;

// A table over the cell numbers, true where both digits lie in 1..8: 45 (file 4, rank 5) is true,
// while 49 and 50 belong to the ring and stay false.
constexpr std::array<bool, 100> make_board_cells()
{
    std::array<bool, 100> cells{};
    for (int file = 1; file <= 8; ++file)
        for (int rank = 1; rank <= 8; ++rank)
            cells[10 * file + rank] = true;
    return cells;
}
constexpr std::array<bool, 100> board_cells = make_board_cells();

/* board test on the number alone: never indexes the board, never touches skev_errno */
inline bool on_board(int square)
{
    // The cast turns a negative number into a very large one, so a single comparison rejects both
    // ends of the range before the table is read.
    return static_cast<unsigned>(square) < 100u && board_cells[square];
}

/* board square of bit 8 * (file - 1) + (rank - 1) */
constexpr std::array<int8_t, 64> make_squares_of_bits()
{
    std::array<int8_t, 64> squares{};
    for (int bit = 0; bit < 64; ++bit)
        squares[bit] = static_cast<int8_t>(10 * (bit / 8 + 1) + bit % 8 + 1);
    return squares;
}
constexpr std::array<int8_t, 64> squares_of_bits = make_squares_of_bits();
// Bit 28 is file 28 / 8 + 1 = 4 and rank 28 % 8 + 1 = 5, so it gives square 45. The mask keeps the
// index inside the table whatever number comes in.
inline int square_of_bit(int bit) { return squares_of_bits[bit & 63]; }

constexpr std::array<int8_t, 100> make_ranks()
{
    std::array<int8_t, 100> ranks{};
    for (int cell = 0; cell < 100; ++cell)
        ranks[cell] = static_cast<int8_t>(cell % 10);
    return ranks;
}
constexpr std::array<int8_t, 100> ranks = make_ranks();

/* the rank of a cell 0..99 (the generator's squares always are) */
inline int rank_of(int square) { return ranks[static_cast<unsigned>(square) < 100u ? square : 0]; }
// Whatever is not White counts as Black here, so the unset colour -1 has White as its other side.
// Callers check the colour before they rely on the answer.
inline int other_side(int side) { return side == SKEV_WHITE ? SKEV_BLACK : SKEV_WHITE; }

inline int forward_of(int side) { return side == SKEV_WHITE ? 1 : -1; }

struct table_entry {
    int16_t piece;
    int16_t square;
};

/* the piece table of the side to move, rebuilt by every generation; a validated
 * position has at most 16 pieces a side, the room for all 64 squares keeps any board
 * in bounds */
table_entry piece_table[64];
// One table serves every position: build_piece_list fills it and generate_moves walks it straight
// afterwards. Another build in between would replace the entries being walked.
int piece_table_count = 0;

/* writes one move into a slot */
inline void store_move(move_t *slot, int piece, int from, int to, int flags, int extra)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    /* the five 16-bit fields in two stores */
    const uint64_t head = static_cast<uint16_t>(piece) | static_cast<uint64_t>(static_cast<uint16_t>(from)) << 16
        | static_cast<uint64_t>(static_cast<uint16_t>(to)) << 32
        | static_cast<uint64_t>(static_cast<uint16_t>(flags)) << 48;
    const uint16_t tail = static_cast<uint16_t>(extra);
    // The stores rely on the record being exactly five packed 16-bit fields in declaration order.
    // The low 16 bits of head land in piece, the next in from, then to and flags, and tail lands
    // in extra at byte 8. The casts to uint16_t above keep a negative value from spilling into the
    // neighbouring fields.
    static_assert(sizeof(move_t) == 10 && offsetof(move_t, extra) == 8);
    std::memcpy(slot, &head, sizeof head);
    std::memcpy(reinterpret_cast<unsigned char *>(slot) + 8, &tail, sizeof tail);
#else
    *slot = move_t{static_cast<int16_t>(piece), static_cast<int16_t>(from), static_cast<int16_t>(to),
                   static_cast<int16_t>(flags), static_cast<int16_t>(extra)};
#endif
}

/* Appends moves to a list: the position's own list, or a list of the caller's.  The
 * count stays in a register while moves are written and goes back to the record at the
 * end; a candidate is written to the next slot and counted only when accepted, which
 * keeps the generator free of hard-to-predict branches.  Nothing is written past the
 * capacity. */
struct move_sink {
    const position_t *pos;
    position_t *owner; /* the record whose list this is, or null */
    move_t *list;
    // For a position's own list this starts at its move_count, so several sinks used one after the
    // other append. For a caller's list it starts at 0.
    int count;
    int capacity;
    int enemy_king; /* a capture there takes the king */
    bool overflow = false;

    explicit move_sink(position_t *p)
        : pos(p), owner(p), list(p->moves), count(p->move_count), capacity(SKEV_MAX_MOVES),
          enemy_king(p->enemy_king_square)
    {
    }
    move_sink(const position_t *p, move_t *l, int cap, int king)
        : pos(p), owner(nullptr), list(l), count(0), capacity(cap), enemy_king(king)
    {
    }
    // Copying is ruled out because the destructor writes the count back: a second sink on the same
    // list would overwrite the count with its own.
    move_sink(const move_sink &) = delete;
    ~move_sink()
    {
        // The record learns the new count only here, so code that reads move_count has to wait
        // until the sink's scope has ended.
        if (owner) {
            owner->move_count = static_cast<int16_t>(count);
            if (overflow)
                owner->move_overflow = 1;
        }
        // A full list has no such slot, hence the test.
        if (count < capacity)
            list[count] = move_t{-1, -1, -1, 0, -1}; /* the slot a rejected candidate used */
    }

    /* flags of a move to `to`: a capture there of the enemy king is marked */
    int capture_flags(int to) const { return to == enemy_king ? MOVE_CAPTURE | MOVE_KING_CAPTURE : MOVE_CAPTURE; }

    void put(int piece, int from, int to, int flags, int extra, bool accept = true)
    {
        // On a full list a rejected candidate is harmless; only one that would have counted sets
        // the overflow mark, on which setup_position refuses the position.
        if (count >= capacity) {
            overflow |= accept;
            return;
        }
        store_move(list + count, piece, from, to, flags, extra);
        // accept adds 1 or 0. After a 0 the next candidate overwrites the same slot.
        count += accept;
    }
};

// The empty value is -1 in piece, from, to and extra and 0 in flags, so an unused slot cannot
// match a search for board squares.
void reset_move_slots(position_t *pos, int count)
{
    for (int i = 0; i < count; ++i)
        pos->moves[i] = move_t{-1, -1, -1, 0, -1};
}

// The inverse of squares_of_bits: cell 45 gives 8 * 3 + 4 = 28. Ring cells give -1, by which
// put_piece knows that they have no bit.
constexpr std::array<int8_t, 100> make_bit_index()
{
    std::array<int8_t, 100> index{};
    for (int cell = 0; cell < 100; ++cell)
        index[cell] = -1;
    for (int file = 1; file <= 8; ++file)
        for (int rank = 1; rank <= 8; ++rank)
            index[10 * file + rank] = static_cast<int8_t>(8 * (file - 1) + rank - 1);
    return index;
}
constexpr std::array<int8_t, 100> bit_index = make_bit_index();

inline bool is_piece_code(int piece) { return piece >= SKEV_KING && piece <= SKEV_PAWN; }
inline int side_index(int color) { return color == SKEV_WHITE ? 0 : 1; }

/* every write of a board square goes through here, keeping piece_bits in step */
void put_piece(position_t *pos, int square, int color, int piece)
{
    square_t &cell = pos->board[square];
    const int bit = bit_index[square];
    if (bit >= 0) {
        // The old occupant leaves the bits and the counts before the new one enters. A capture or
        // a promotion is therefore a single call, and putting the same piece on its square twice
        // does not count it twice.
        if (is_piece_code(cell.piece)) {
            pos->piece_bits[side_index(cell.color)][cell.piece] &= ~(uint64_t{1} << bit);
            --pos->piece_count[side_index(cell.color)][cell.piece];
        }
        if (is_piece_code(piece)) {
            pos->piece_bits[side_index(color)][piece] |= uint64_t{1} << bit;
            ++pos->piece_count[side_index(color)][piece];
        }
    }
    cell.color = static_cast<int16_t>(color);
    cell.piece = static_cast<int16_t>(piece);
}

void move_cell(position_t *pos, int from, int to)
{
    // The piece is copied out first, because the next call empties its square. Whatever stood on
    // the target is taken off the counts by the second call.
    const square_t moving = pos->board[from];
    put_piece(pos, from, SKEV_EMPTY, SKEV_NONE);
    put_piece(pos, to, moving.color, moving.piece);
}

bool is_border_cell(int cell)
{
    const int file = cell / 10;
    const int rank = cell % 10;
    return file == 0 || file == 9 || rank == 0 || rank == 9;
}


/* fields of a FEN text, split at spaces and tabs; runs of separators count as one */
struct fen_fields {
    // The pointers lead into the caller's text and the pieces are not zero-terminated, so each
    // must be used with its length and while the text is still alive.
    const char *start[4];
    int length[4];
    int count;
};

// Splitting stops after four fields: placement, side to move, castling and en passant. The move
// counters of a full FEN are not looked at.
void split_fen(const char *text, fen_fields &fields)
{
    fields.count = 0;
    const char *p = text;
    while (*p && fields.count < 4) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        const char *begin = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        fields.start[fields.count] = begin;
        fields.length[fields.count] = static_cast<int>(p - begin);
        ++fields.count;
    }
}

bool field_is(const fen_fields &fields, int index, const char *word)
{
    // Comparing the lengths first makes the match exact: "wx" is not "w", and memcmp stays inside
    // the field. The index must be below fields.count, because later entries are not filled in.
    return fields.length[index] == static_cast<int>(std::strlen(word))
        && std::memcmp(fields.start[index], word, fields.length[index]) == 0;
}

int fail(int16_t error)
{
    // Returning -1 from here lets a caller set the reason and leave in one statement.
    skev_errno = error;
    return -1;
}

} // namespace

void skev_set_allocator(void *(*allocate)(std::size_t))
{
    allocate_record = allocate ? allocate : std::malloc;
}

/* ---- squares ------------------------------------------------------------------- */

bool is_board_square(int square)
{
    skev_errno = SKEV_ERR_NONE;
    if (on_board(square))
        return true;
    skev_errno = SKEV_ERR_FIELD;
    return false;
}

// The side is the one to move, the one that could capture. After White's e2-e4 Black is to move
// and the square passed is 53, on rank 3; a step by Black is answered by White on rank 6. A
// success leaves skev_errno as it was, unlike in the two tests around this one.
bool is_ep_square(int side, int square)
{
    if (on_board(square)) {
        if (rank_of(square) == 3 && side == SKEV_BLACK)
            return true;
        if (rank_of(square) == 6 && side == SKEV_WHITE)
            return true;
    }
    skev_errno = SKEV_ERR_FIELD;
    return false;
}

bool is_piece_valid(int color, int piece)
{
    skev_errno = SKEV_ERR_NONE;
    if (color != SKEV_WHITE && color != SKEV_BLACK) {
        skev_errno = SKEV_ERR_COLOR;
        return false;
    }
    if (piece < SKEV_KING || piece > SKEV_PAWN) {
        skev_errno = SKEV_ERR_PIECE;
        return false;
    }
    return true;
}

/* ---- the record ------------------------------------------------------------------ */

position_t *create_position()
{
    skev_errno = SKEV_ERR_NONE;
    auto *pos = static_cast<position_t *>(allocate_record(sizeof(position_t)));
    if (!pos) {
        skev_errno = SKEV_ERR_MEMORY;
        return nullptr;
    }
    // clear_position does not touch the list, its count or the overflow and pending marks, so the
    // fresh memory is zeroed as a whole first. The slots then get their empty value, which is not
    // zero.
    std::memset(pos, 0, sizeof *pos);
    if (clear_position(pos) != 0) {
        std::free(pos);
        return nullptr;
    }
    reset_move_slots(pos, SKEV_MAX_MOVES);
    pos->move_count = 0;
    return pos;
}

// Empties board, rights and kings but leaves the move list as it is. A caller that wants the old
// moves gone as well calls clear_move_list or generates anew. Until a set-up gives a side to move,
// validate_position refuses the record.
int clear_position(position_t *pos)
{
    skev_errno = SKEV_ERR_NONE;
    if (!pos)
        return fail(SKEV_ERR_PARAMETER);
    pos->color = SKEV_ILLEGAL;
    for (int cell = 0; cell < 100; ++cell) {
        if (is_border_cell(cell))
            pos->board[cell] = square_t{SKEV_ILLEGAL, SKEV_BORDER};
        else
            pos->board[cell] = square_t{SKEV_EMPTY, SKEV_NONE};
    }
    // The cells above are written directly and not through put_piece, so the bits and counts have
    // to be zeroed with them to agree with the empty board.
    std::memset(pos->piece_bits, 0, sizeof pos->piece_bits);
    std::memset(pos->piece_count, 0, sizeof pos->piece_count);
    pos->ep_field = 0;
    pos->king_square = 0;
    pos->enemy_king_square = 0;
    pos->queens = pos->rooks = pos->bishops = pos->knights = pos->pawns = square_list_t{};
    pos->white_castle = 0;
    pos->black_castle = 0;
    return 0;
}

int set_initial_position(position_t *pos)
{
    skev_errno = SKEV_ERR_NONE;
    if (!pos)
        return fail(SKEV_ERR_PARAMETER);
    static const int16_t back_rank[8] = {SKEV_ROOK, SKEV_KNIGHT, SKEV_BISHOP, SKEV_QUEEN,
                                         SKEV_KING, SKEV_BISHOP, SKEV_KNIGHT, SKEV_ROOK};
    // Just the four outer ranks are written, so the board must have been cleared before. File 5
    // puts the kings on 51 and 58, the squares from which castling is generated.
    for (int file = 1; file <= 8; ++file) {
        put_piece(pos, 10 * file + 1, SKEV_WHITE, back_rank[file - 1]);
        put_piece(pos, 10 * file + 2, SKEV_WHITE, SKEV_PAWN);
        put_piece(pos, 10 * file + 7, SKEV_BLACK, SKEV_PAWN);
        put_piece(pos, 10 * file + 8, SKEV_BLACK, back_rank[file - 1]);
    }
    pos->white_castle = SKEV_CASTLE_SHORT | SKEV_CASTLE_LONG;
    pos->black_castle = SKEV_CASTLE_SHORT | SKEV_CASTLE_LONG;
    pos->color = SKEV_WHITE;
    return 0;
}

int copy_position(position_t *target, const position_t *source)
{
    skev_errno = SKEV_ERR_NONE;
    if (!target)
        return fail(SKEV_ERR_PARAMETER);
    // The test also covers a null source. It comes before the copy, so a refused source leaves the
    // target unchanged.
    if (!validate_position(source))
        return -1;
    std::memcpy(target, source, sizeof *target);
    return 0;
}

int parse_fen(position_t *pos, const char *text)
{
    skev_errno = SKEV_ERR_NONE;
    if (!pos)
        return fail(SKEV_ERR_PARAMETER);
    // The side stays unset until the last step, so a text that fails halfway leaves a position
    // that validate_position refuses, even when some pieces are already on the board.
    pos->color = SKEV_ILLEGAL;
    if (!text || !*text)
        return fail(SKEV_ERR_PARAMETER);

    fen_fields fields;
    split_fen(text, fields);
    if (fields.count < 2)
        return fail(SKEV_ERR_PARAMETER);

    const char *placement = fields.start[0];
    const int placement_length = fields.length[0];
    int slashes = 0;
    for (int i = 0; i < placement_length; ++i)
        slashes += placement[i] == '/';
    // Eight ranks need exactly seven separators. With that settled, rank runs from 7 down to 0
    // below.
    if (slashes != 7)
        return fail(SKEV_ERR_PARAMETER);

    int side;
    if (field_is(fields, 1, "w"))
        side = SKEV_WHITE;
    else if (field_is(fields, 1, "b"))
        side = SKEV_BLACK;
    else
        return fail(SKEV_ERR_COLOR);

    /* the grid, rank 8 first, each rank from file a; 0 marks an empty square */
    char grid[8][8] = {};
    int rank = 7;
    int file = 0;
    for (int i = 0; i < placement_length; ++i) {
        const char c = placement[i];
        if (c == '/') {
            --rank;
            file = 0;
            continue;
        }
        if (rank < 0 || file > 7)
            return fail(SKEV_ERR_COLOR);
        // A digit skips that many files: in "4P3" the pawn goes to index 4, the e-file, and the 3
        // brings file to 8. The cap keeps it at 8, and a further character in the same rank is
        // then refused by the test above.
        if (c >= '0' && c <= '9') {
            file += c - '0';
            if (file > 8)
                file = 8;
        } else {
            grid[rank][file++] = c;
        }
    }

    for (int r = 0; r < 8; ++r) {
        for (int f = 0; f < 8; ++f) {
            const char c = grid[r][f];
            if (!c)
                continue;
            int color = SKEV_WHITE;
            int piece;
            switch (c) {
            case 'K': piece = SKEV_KING; break;
            case 'Q': piece = SKEV_QUEEN; break;
            case 'R': piece = SKEV_ROOK; break;
            case 'B': piece = SKEV_BISHOP; break;
            case 'N': piece = SKEV_KNIGHT; break;
            case 'P': piece = SKEV_PAWN; break;
            case 'k': piece = SKEV_KING; color = SKEV_BLACK; break;
            case 'q': piece = SKEV_QUEEN; color = SKEV_BLACK; break;
            case 'r': piece = SKEV_ROOK; color = SKEV_BLACK; break;
            case 'b': piece = SKEV_BISHOP; color = SKEV_BLACK; break;
            case 'n': piece = SKEV_KNIGHT; color = SKEV_BLACK; break;
            case 'p': piece = SKEV_PAWN; color = SKEV_BLACK; break;
            default: return fail(SKEV_ERR_PIECE);
            }
            // Grid indices start at 0 and board squares at 11: row 3, column 4 is 10 * 5 + 4 = 54,
            // the square e4.
            put_piece(pos, 10 * (f + 1) + (r + 1), color, piece);
        }
    }

    pos->white_castle = 0;
    pos->black_castle = 0;
    // A text without this field gives no rights, just as "-" does. Letters may come in any order,
    // and one that is repeated sets the same bit again.
    if (fields.count >= 3 && !field_is(fields, 2, "-")) {
        if (fields.length[2] > 4)
            return fail(SKEV_ERR_PARAMETER);
        for (int i = 0; i < fields.length[2]; ++i) {
            switch (fields.start[2][i]) {
            case 'K': pos->white_castle |= SKEV_CASTLE_SHORT; break;
            case 'Q': pos->white_castle |= SKEV_CASTLE_LONG; break;
            case 'k': pos->black_castle |= SKEV_CASTLE_SHORT; break;
            case 'q': pos->black_castle |= SKEV_CASTLE_LONG; break;
            default: return fail(SKEV_ERR_PARAMETER);
            }
        }
    }

    pos->ep_field = 0;
    if (fields.count >= 4 && !field_is(fields, 3, "-")) {
        const char *ep = fields.start[3];
        if (fields.length[3] != 2 || ep[0] < 'a' || ep[0] > 'h' || ep[1] < '1' || ep[1] > '8')
            return fail(SKEV_ERR_PARAMETER);
        // "e3" becomes 10 * 5 + 3 = 53. The next test then asks that the rank suits the side to
        // move, so with White to move this square is refused.
        const int square = 10 * (ep[0] - 'a' + 1) + (ep[1] - '0');
        if (!is_ep_square(side, square))
            return fail(SKEV_ERR_PARAMETER);
        pos->ep_field = static_cast<int16_t>(square);
    }

    pos->color = static_cast<int16_t>(side);
    skev_errno = SKEV_ERR_NONE;
    return 0;
}

int piece_to_packed_code(int color, int piece)
{
    skev_errno = SKEV_ERR_NONE;
    // The inverse of the table in parse_packed_board: king 7, queen 6, bishop 4, knight 3, rook 5,
    // pawn 2. Black's codes lie 6 higher, so its king is 13. The first entry fills the place of
    // the piece code 0, which is refused.
    static const int white_code[7] = {0, 7, 6, 4, 3, 5, 2}; /* by library piece code */
    if (piece < SKEV_KING || piece > SKEV_PAWN)
        return fail(SKEV_ERR_PIECE);
    return white_code[piece] + (color == SKEV_WHITE ? 0 : 6);
}

// Reads 33 bytes: four for each file from a to h, then the side to move. Castling rights and the
// en-passant square are not part of this form and keep what clear_position gave them.
int parse_packed_board(position_t *pos, const unsigned char *bytes)
{
    skev_errno = SKEV_ERR_NONE;
    if (!pos || !bytes)
        return fail(SKEV_ERR_PARAMETER);
    /* codes 2..7 White pawn, knight, bishop, rook, queen, king; 8..13 Black */
    static const int16_t piece_of_code[6] = {SKEV_PAWN, SKEV_KNIGHT, SKEV_BISHOP,
                                             SKEV_ROOK, SKEV_QUEEN, SKEV_KING};
    for (int file = 1; file <= 8; ++file) {
        for (int j = 0; j < 4; ++j) {
            const unsigned char byte = bytes[4 * (file - 1) + j];
            // The high half of a byte is the lower rank. For file 5 and j = 0 the byte is number
            // 16 and covers 51 and 52, so 0x72 puts a White king on e1 and a White pawn on e2.
            const int codes[2] = {byte >> 4, byte & 0x0F};
            for (int half = 0; half < 2; ++half) {
                const int code = codes[half];
                const int square = 10 * file + 2 * j + 1 + half;
                // Code 1 is an empty square. 0, 14 and 15 stand for nothing and make the whole
                // board fail.
                if (code == 1)
                    continue;
                if (code < 2 || code > 13)
                    return fail(SKEV_ERR_PIECE);
                const int color = code <= 7 ? SKEV_WHITE : SKEV_BLACK;
                // Both colours share one table of six: the Black king's 13 gives (13 - 2) % 6 = 5,
                // as does the White king's 7.
                put_piece(pos, square, color, piece_of_code[(code - 2) % 6]);
            }
        }
    }
    if (bytes[32] == 2)
        pos->color = SKEV_WHITE;
    else if (bytes[32] == 1)
        pos->color = SKEV_BLACK;
    else
        return fail(SKEV_ERR_COLOR);
    return 0;
}

int setup_position(position_t *pos, int kind, const void *source)
{
    skev_errno = SKEV_ERR_NONE;
    // Changing the side keeps the board, so this kind skips the clearing. For the other kinds
    // clear_position also does the null test.
    if (kind == SKEV_SETUP_COLOR) {
        if (!pos)
            return fail(SKEV_ERR_PARAMETER);
    } else if (clear_position(pos) != 0) {
        return -1;
    }
    // The mark must go before the validity test, which refuses a position that carries it.
    pos->move_overflow = 0; /* the list is generated afresh below */

    int result;
    switch (kind) {
    case SKEV_SETUP_INITIAL:
        result = set_initial_position(pos);
        break;
    case SKEV_SETUP_COPY:
        // The target has been cleared by now, so the source has to be a different record; a
        // position given as its own source would be refused for its unset side.
        result = copy_position(pos, static_cast<const position_t *>(source));
        break;
    case SKEV_SETUP_FEN:
        result = parse_fen(pos, static_cast<const char *>(source));
        break;
    case SKEV_SETUP_PACKED:
        result = parse_packed_board(pos, static_cast<const unsigned char *>(source));
        break;
    case SKEV_SETUP_COLOR: {
        const auto *side = static_cast<const int16_t *>(source);
        if (!side || (*side != SKEV_WHITE && *side != SKEV_BLACK))
            return fail(SKEV_ERR_PARAMETER);
        // The source is checked first, so a bad colour leaves the side to move as it was.
        pos->color = *side;
        result = 0;
        break;
    }
    default:
        return fail(SKEV_ERR_PARAMETER);
    }
    if (result != 0)
        return -1;
    if (!validate_position(pos)) {
        pos->color = SKEV_ILLEGAL; /* refused: every later move fails until a set-up */
        return -1;
    }
    generate_moves(pos);
    if (pos->move_overflow) {
        /* more moves than the list holds: the position is refused */
        clear_position(pos);
        clear_move_list(pos);
        return fail(SKEV_ERR_PARAMETER);
    }
    skev_errno = SKEV_ERR_NONE;
    return 0;
}

bool validate_position(const position_t *pos)
{
    skev_errno = SKEV_ERR_NONE;
    if (!pos) {
        skev_errno = SKEV_ERR_PARAMETER;
        return false;
    }
    if (pos->color != SKEV_WHITE && pos->color != SKEV_BLACK) {
        skev_errno = SKEV_ERR_COLOR;
        return false;
    }
    /* a border cell holds colour -1 and piece -1: all of its bits are set, so the ring
     * is checked a machine word at a time (cells 0..10, the pairs 19/20 .. 79/80 and
     * cells 89..99) */
    const unsigned char *cells = reinterpret_cast<const unsigned char *>(pos->board);
    auto word = [cells](int cell, int offset) {
        // memcpy reads eight bytes at an address that need not be aligned for a 64-bit number. One
        // word spans two cells of four bytes each.
        uint64_t w;
        std::memcpy(&w, cells + 4 * cell + offset, sizeof w);
        return w;
    };
    // ANDing all the words keeps every bit set only if each word had all bits set, so one
    // comparison afterwards judges the whole ring.
    uint64_t ring = ~uint64_t{0};
    for (int offset = 0; offset < 44; offset += 8) {
        const int at = offset > 36 ? 36 : offset; /* 44 bytes: the last word overlaps */
        ring &= word(0, at) & word(89, at);
    }
    for (int file = 1; file <= 7; ++file)
        ring &= word(10 * file + 9, 0);
    if (ring != ~uint64_t{0}) {
        skev_errno = SKEV_ERR_FIELD;
        return false;
    }
    /* pieces per side and kind (colour 1 is White, any other colour Black) */
    for (int side = 0; side < 2; ++side) {
        // The counts are read instead of the board, which is why board squares have to be changed
        // through put_piece. The limits are the starting number plus eight promoted pawns: 1 + 8
        // queens, 2 + 8 rooks, bishops or knights, with 16 pieces in total.
        const int8_t *c = pos->piece_count[side];
        const int total = c[1] + c[2] + c[3] + c[4] + c[5] + c[6];
        if (c[SKEV_KING] != 1 || total > 16 || c[SKEV_QUEEN] > 9 || c[SKEV_ROOK] > 10
            || c[SKEV_BISHOP] > 10 || c[SKEV_KNIGHT] > 10 || c[SKEV_PAWN] > 8) {
            skev_errno = SKEV_ERR_PIECE;
            return false;
        }
    }
    if (pos->move_overflow) {
        skev_errno = SKEV_ERR_PARAMETER;
        return false;
    }
    if (pos->ep_field == 0)
        return true;
    if (!is_ep_square(pos->color, pos->ep_field))
        return false;
    const int16_t rights[2] = {pos->white_castle, pos->black_castle};
    for (int side = 0; side < 2; ++side) {
        if ((rights[side] & ~(SKEV_CASTLE_SHORT | SKEV_CASTLE_LONG)) != 0
            || (rights[side] != 0 && pos->piece_count[side][SKEV_ROOK] == 0)) {
            skev_errno = SKEV_ERR_PARAMETER;
            return false;
        }
    }
    return true;
}

/* ---- generation -------------------------------------------------------------------- */

void clear_move_list(position_t *pos)
{
    /* slots past the count already hold the empty value (generation keeps it so) */
    reset_move_slots(pos, pos->move_count);
    pos->move_count = 0;
    pos->move_overflow = 0;
}

void build_piece_list(position_t *pos, int side)
{
    /* each kind's squares from h8 down to a1 are its bits from the highest down */
    const uint64_t *own = pos->piece_bits[side_index(side)];
    // The lowest bit is taken for a king, and 0, which is no board square, stands for a missing
    // one. The bit count is undefined for an empty word, hence the test in front of each.
    const uint64_t enemy_kings = pos->piece_bits[side_index(other_side(side))][SKEV_KING];
    pos->king_square = own[SKEV_KING] ? static_cast<int16_t>(square_of_bit(__builtin_ctzll(own[SKEV_KING]))) : 0;
    pos->enemy_king_square = enemy_kings ? static_cast<int16_t>(square_of_bit(__builtin_ctzll(enemy_kings))) : 0;

    /* the table: the king, then queens, rooks, bishops, knights and pawns */
    table_entry *entry = piece_table;
    if (pos->king_square)
        *entry++ = {SKEV_KING, pos->king_square};
    static constexpr int16_t kinds[5] = {SKEV_QUEEN, SKEV_ROOK, SKEV_BISHOP, SKEV_KNIGHT, SKEV_PAWN};
    square_list_t *const lists[5] = {&pos->queens, &pos->rooks, &pos->bishops, &pos->knights, &pos->pawns};
    // These are the same limits that validate_position sets. Beyond them a square is left out of
    // the per-kind list but still enters the piece table, from which the moves are made.
    static constexpr int16_t capacity[5] = {9, 10, 10, 10, 8};
    for (int k = 0; k < 5; ++k) {
        square_list_t &list = *lists[k];
        list.count = 0;
        for (uint64_t bits = own[kinds[k]]; bits;) {
            // This is the number of the highest set bit, which the next line clears. Rooks on a1
            // and h1 are bits 0 and 56: 56 comes first as square 81, then 0 as square 11.
            const int bit = 63 - __builtin_clzll(bits);
            bits ^= uint64_t{1} << bit;
            const int16_t square = static_cast<int16_t>(square_of_bit(bit));
            if (list.count < capacity[k])
                list.square[list.count++] = square;
            *entry++ = {kinds[k], square};
        }
    }
    piece_table_count = static_cast<int>(entry - piece_table);
}

namespace {

bool holds(const position_t *pos, int square, int color, int piece)
{
    return pos->board[square].color == color && pos->board[square].piece == piece;
}

// Ring cells hold the piece -1, so they do not count as empty.
bool empty_at(const position_t *pos, int square) { return pos->board[square].piece == SKEV_NONE; }

/* The squares a king's or a knight's step reaches from each cell, in the order of the
 * steps, and the squares along each direction up to the edge: precomputed, so that the
 * generator never looks at a number off the board. */
constexpr int king_steps[8] = {1, -1, 9, -9, 10, -10, 11, -11};
constexpr int knight_steps[8] = {8, 12, 19, 21, -8, -12, -19, -21};
/* directions by number: 0 +9, 1 -9, 2 +11, 3 -11, 4 +1, 5 -1, 6 +10, 7 -10 */
constexpr int ray_steps[8] = {9, -9, 11, -11, 1, -1, 10, -10};
// The numbers index ray_steps. A queen's diagonals therefore come before its ranks and files.
constexpr int queen_rays[8] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int rook_rays[4] = {4, 5, 6, 7};
constexpr int bishop_rays[4] = {0, 1, 2, 3};

struct step_targets {
    int8_t count;
    int8_t to[8];
};
struct ray_targets {
    int8_t length[8];
    // Seven is the longest run from one edge of the board to the other.
    int8_t to[8][7];
};

constexpr bool on_board_number(int square)
{
    return square >= 0 && square < 100 && board_cells[square];
}

// The king on a1 (11) reaches 12, 21 and 22; its other five steps give 10, 20, 2, 1 and 0, which
// lie in the ring and are dropped. Knight steps can leave the numbering altogether, as 88 + 21 =
// 109 does, so the range is tested before the table.
constexpr std::array<step_targets, 100> make_step_targets(const int (&steps)[8])
{
    std::array<step_targets, 100> table{};
    for (int from = 0; from < 100; ++from) {
        if (!board_cells[from])
            continue;
        for (const int step : steps)
            if (on_board_number(from + step))
                table[from].to[table[from].count++] = static_cast<int8_t>(from + step);
    }
    return table;
}

// Each run stops before the first cell that is not on the board. The ring keeps it from wrapping
// into the next file: from 18 a step of 1 gives 19, not a square of file b.
constexpr std::array<ray_targets, 100> make_ray_targets()
{
    std::array<ray_targets, 100> table{};
    for (int from = 0; from < 100; ++from) {
        if (!board_cells[from])
            continue;
        for (int d = 0; d < 8; ++d)
            for (int to = from + ray_steps[d]; on_board_number(to); to += ray_steps[d])
                table[from].to[d][table[from].length[d]++] = static_cast<int8_t>(to);
    }
    return table;
}

constexpr std::array<step_targets, 100> king_targets = make_step_targets(king_steps);
constexpr std::array<step_targets, 100> knight_targets = make_step_targets(knight_steps);
constexpr std::array<ray_targets, 100> ray_table = make_ray_targets();

/* the single steps of a king or knight: a move where the square is empty or an enemy's */
inline void step_moves(move_sink &sink, int side, int piece, int from, const step_targets &targets)
{
    const square_t *board = sink.pos->board;
    for (int i = 0; i < targets.count; ++i) {
        const int to = targets.to[i];
        const square_t cell = board[to];
        const bool empty = cell.piece == SKEV_NONE;
        const bool enemy = !empty && cell.color != side;
        // A square held by the own side is offered with accept false, so it uses the slot without
        // being counted.
        sink.put(piece, from, to, enemy ? sink.capture_flags(to) : 0, 0, empty || enemy);
    }
}

/* the moves along one direction, up to the first piece (taken when it is an enemy's) */
inline void ray_moves(move_sink &sink, int side, int piece, int from, int direction)
{
    const square_t *board = sink.pos->board;
    const ray_targets &ray = ray_table[from];
    const int8_t *to = ray.to[direction];
    for (int i = 0; i < ray.length[direction]; ++i) {
        const square_t cell = board[to[i]];
        // A piece of either colour ends the run. Squares before it have already been listed,
        // nearest first.
        if (cell.piece != SKEV_NONE) {
            if (cell.color != side)
                sink.put(piece, from, to[i], sink.capture_flags(to[i]), 0);
            return;
        }
        sink.put(piece, from, to[i], 0, 0);
    }
}

void king_moves(move_sink &sink, int side, int square)
{
    const position_t *pos = sink.pos;
    // White's king stands on 51, Black's on 58, and the rank is added to the file numbers below.
    // For White, short castling wants a rook on 81 with 61 and 71 empty and goes to 71; the long
    // one wants 11 with 21, 31 and 41 empty and goes to 31. The rights words are not consulted,
    // and these moves come before the king's steps.
    const int home = side == SKEV_WHITE ? 51 : 58;
    if (square == home) {
        const int r = rank_of(home);
        if (holds(pos, 80 + r, side, SKEV_ROOK) && empty_at(pos, 60 + r) && empty_at(pos, 70 + r))
            sink.put(SKEV_KING, home, 70 + r, MOVE_SHORT_CASTLE, 0);
        if (holds(pos, 10 + r, side, SKEV_ROOK) && empty_at(pos, 20 + r) && empty_at(pos, 30 + r)
            && empty_at(pos, 40 + r))
            sink.put(SKEV_KING, home, 30 + r, MOVE_LONG_CASTLE, 0);
    }
    step_moves(sink, side, SKEV_KING, square, king_targets[square]);
}

void pawn_moves(move_sink &sink, int side, int square)
{
    const position_t *pos = sink.pos;
    const int forward = forward_of(side);
    const int enemy = other_side(side);
    static const int16_t promotions[4] = {SKEV_QUEEN, SKEV_ROOK, SKEV_BISHOP, SKEV_KNIGHT};

    // With forward 1 a White pawn on 54 looks at 45 and 65; with forward -1 a Black one looks at
    // 63 and 43. Both colours take the side towards file a first only for White, which fixes the
    // order of captures.
    const int diagonals[2] = {square - 9 * forward, square + 11 * forward};
    for (const int target : diagonals) {
        if (!on_board(target))
            continue;
        const square_t &cell = pos->board[target];
        /* en passant only when the enemy pawn that passed stands behind the square */
        if (pos->ep_field != 0 && target == pos->ep_field && cell.piece == SKEV_NONE
            && holds(pos, target - forward, enemy, SKEV_PAWN)) {
            sink.put(SKEV_PAWN, square, target, MOVE_EP | MOVE_CAPTURE, 0);
        }
        if (cell.piece != SKEV_NONE && cell.color == enemy) {
            const int capture = sink.capture_flags(target);
            // One capture onto the last rank becomes four moves with the queen first, so a search
            // that names no promotion piece finds the queen.
            if (rank_of(target) == 1 || rank_of(target) == 8) {
                for (const int16_t promoted : promotions)
                    sink.put(SKEV_PAWN, square, target, MOVE_PROMOTION | capture, promoted);
            } else {
                sink.put(SKEV_PAWN, square, target, capture, 0);
            }
        }
    }

    const int push = square + forward;
    // The square in front has to be free for a double step as well, so a blocked pawn is finished
    // here.
    if (!on_board(push) || !empty_at(pos, push))
        return;
    if (rank_of(push) == 1 || rank_of(push) == 8) {
        for (const int16_t promoted : promotions)
            sink.put(SKEV_PAWN, square, push, MOVE_PROMOTION, promoted);
        return;
    }
    sink.put(SKEV_PAWN, square, push, 0, 0);
    // From its start rank the pawn has room for two steps, so no board test is needed. A move from
    // 52 to 54 carries 53, the square passed, as its extra value.
    const int start_rank = side == SKEV_WHITE ? 2 : 7;
    if (rank_of(square) == start_rank && empty_at(pos, push + forward))
        sink.put(SKEV_PAWN, square, push + forward, 0, push);
}

void piece_moves(move_sink &sink, int side, int piece, int square)
{
    // The squares reach the step and ray tables as indices, so a number off the board ends here
    // with no moves.
    if (!on_board(square))
        return;
    switch (piece) {
    case SKEV_KING:
        king_moves(sink, side, square);
        break;
    case SKEV_QUEEN:
        for (const int d : queen_rays)
            ray_moves(sink, side, SKEV_QUEEN, square, d);
        break;
    case SKEV_ROOK:
        for (const int d : rook_rays)
            ray_moves(sink, side, SKEV_ROOK, square, d);
        break;
    case SKEV_BISHOP:
        for (const int d : bishop_rays)
            ray_moves(sink, side, SKEV_BISHOP, square, d);
        break;
    case SKEV_KNIGHT:
        step_moves(sink, side, SKEV_KNIGHT, square, knight_targets[square]);
        break;
    default:
        pawn_moves(sink, side, square);
        break;
    }
}

} // namespace

// Moves are appended to the position's list. King captures are recognised by enemy_king_square,
// which build_piece_list must have set for this board; the same holds for the gen_ routines below.
void gen_direction_moves(position_t *pos, int side, int piece, int from, int step, bool single)
{
    /* start at from + step; while on the board: a piece ends it (taken when an enemy's),
     * an empty square is a move, and a single step ends after one */
    move_sink sink(pos);
    for (int to = from + step; on_board(to); to += step) {
        const square_t cell = pos->board[to];
        if (cell.piece != SKEV_NONE) {
            if (cell.color != side)
                sink.put(piece, from, to, sink.capture_flags(to), 0);
            return;
        }
        sink.put(piece, from, to, 0, 0);
        if (single)
            return;
    }
}

void gen_king_moves(position_t *pos, int side, int square)
{
    move_sink sink(pos);
    piece_moves(sink, side, SKEV_KING, square);
}

void gen_queen_moves(position_t *pos, int side, int square)
{
    move_sink sink(pos);
    piece_moves(sink, side, SKEV_QUEEN, square);
}

void gen_rook_moves(position_t *pos, int side, int square)
{
    move_sink sink(pos);
    piece_moves(sink, side, SKEV_ROOK, square);
}

void gen_bishop_moves(position_t *pos, int side, int square)
{
    move_sink sink(pos);
    piece_moves(sink, side, SKEV_BISHOP, square);
}

void gen_knight_moves(position_t *pos, int side, int square)
{
    move_sink sink(pos);
    piece_moves(sink, side, SKEV_KNIGHT, square);
}

void gen_pawn_moves(position_t *pos, int side, int square)
{
    move_sink sink(pos);
    piece_moves(sink, side, SKEV_PAWN, square);
}

int generate_moves(position_t *pos)
{
    skev_errno = SKEV_ERR_NONE;
    // The old count is kept because it tells how far the previous list reached, and thus which
    // slots have to be emptied afterwards.
    const int previous_count = pos->move_count;
    pos->move_count = 0;
    pos->move_overflow = 0;
    pos->moves_pending = 0;
    const int side = pos->color;
    // This has to run before the sink is made, as the sink copies enemy_king_square when it is
    // constructed.
    build_piece_list(pos, side);
    {
        /* captures of the enemy king are marked as they are generated; castling never
         * lands on a piece, so it is never marked */
        move_sink sink(pos);
        for (int i = 0; i < piece_table_count; ++i)
            piece_moves(sink, side, piece_table[i].piece, piece_table[i].square);
    }
    /* slots the previous list used beyond the new count get the empty value again */
    for (int i = pos->move_count + 1; i < previous_count; ++i)
        pos->moves[i] = move_t{-1, -1, -1, 0, -1};
    return pos->move_count;
}

int generate_piece_moves(const position_t *pos, int piece, move_t *list, int capacity)
{
    const int side = pos->color;
    // The enemy king is looked up in the bits, because the record's enemy_king_square may date
    // from before the last move: play_generated_move does not rebuild it.
    const uint64_t enemy_kings = pos->piece_bits[side_index(other_side(side))][SKEV_KING];
    move_sink sink(pos, list, capacity,
                   enemy_kings ? square_of_bit(__builtin_ctzll(enemy_kings)) : 0);
    if (piece < SKEV_KING || piece > SKEV_PAWN)
        return 0;
    const uint64_t own = pos->piece_bits[side_index(side)][piece];
    if (piece == SKEV_KING) {
        /* the table holds one king, the one generation finds last */
        if (own)
            piece_moves(sink, side, SKEV_KING, square_of_bit(__builtin_ctzll(own)));
    } else {
        // Highest bit first, as in build_piece_list, so that both routes list the moves of one
        // kind in the same order.
        for (uint64_t bits = own; bits;) {
            const int bit = 63 - __builtin_clzll(bits);
            bits ^= uint64_t{1} << bit;
            piece_moves(sink, side, piece, square_of_bit(bit));
        }
    }
    // The sink stops at the capacity, so this number is at most that, and the entries up to it are
    // filled.
    return sink.count;
}

void ensure_moves(const position_t *pos)
{
    /* the list is the position's moves, made when first needed after a move; the
     * positions are never const objects, only seen through const pointers */
    if (pos && pos->moves_pending)
        generate_moves(const_cast<position_t *>(pos));
}

/* ---- finding and playing ------------------------------------------------------------- */

namespace {

int find_move_in_list(const position_t *pos, int from, int to, int promotion)
{
    for (int i = 0; i < pos->move_count; ++i) {
        const move_t &m = pos->moves[i];
        // A promotion of 0 accepts whatever extra holds, and the first match wins. The other
        // values are piece codes from 2 to 5, which cannot be mistaken for the passed square of a
        // double step, as that is 11 or more.
        if (m.from == from && m.to == to && (promotion == 0 || m.extra == promotion))
            return i;
    }
    return -1;
}

/* plays a generated move of a validated position on its board; the side changes */
void apply_to_board(position_t *pos, const move_t m)
{
    // The mover is kept, since the record's colour changes at the end. The en-passant square is
    // set anew by each move: 52 to 54 leaves 53, 57 to 55 leaves 56, and other moves clear it.
    const int side = pos->color;
    int16_t &own_castle = side == SKEV_WHITE ? pos->white_castle : pos->black_castle;

    if (m.piece == SKEV_PAWN && side == SKEV_WHITE && rank_of(m.from) == 2 && rank_of(m.to) == 4)
        pos->ep_field = static_cast<int16_t>(m.to - 1);
    else if (m.piece == SKEV_PAWN && side == SKEV_BLACK && rank_of(m.from) == 7 && rank_of(m.to) == 5)
        pos->ep_field = static_cast<int16_t>(m.to + 1);
    else
        pos->ep_field = 0;

    /* a rook leaving its corner gives up that corner's right ... */
    if (m.piece == SKEV_ROOK) {
        // The corners are 11 and 81 for White, 18 and 88 for Black. A rook leaving another square
        // changes no right.
        const int home_rank = side == SKEV_WHITE ? 1 : 8;
        if (m.from == 10 + home_rank)
            own_castle &= ~SKEV_CASTLE_LONG;
        else if (m.from == 80 + home_rank)
            own_castle &= ~SKEV_CASTLE_SHORT;
    }
    /* ... and so does a move that lands on a corner, capturing the rook there */
    switch (m.to) {
    case 11: pos->white_castle &= ~SKEV_CASTLE_LONG; break;
    case 81: pos->white_castle &= ~SKEV_CASTLE_SHORT; break;
    case 18: pos->black_castle &= ~SKEV_CASTLE_LONG; break;
    case 88: pos->black_castle &= ~SKEV_CASTLE_SHORT; break;
    default: break;
    }

    // The capturing pawn moves first; in en passant its victim is not on the target but one rank
    // behind. White from 55 to 46 removes the pawn on 45. A promotion then replaces the pawn
    // through put_piece, so the counts lose a pawn and gain the new piece.
    move_cell(pos, m.from, m.to);
    if (m.flags & MOVE_EP)
        put_piece(pos, m.to - forward_of(side), SKEV_EMPTY, SKEV_NONE);
    if (m.flags & MOVE_PROMOTION)
        put_piece(pos, m.to, pos->board[m.to].color, m.extra);

    if (pos->board[m.to].piece == SKEV_KING) {
        // Castling is recognised by the king's two-file jump and not by the flag. A king going
        // from 51 to 71 brings the rook from 81 to 61. An ordinary king step leaves rook_from at
        // 0, and no rook moves.
        int rook_from = 0;
        int rook_to = 0;
        if (m.from == 51 && m.to == 71) { rook_from = 81; rook_to = 61; }
        else if (m.from == 51 && m.to == 31) { rook_from = 11; rook_to = 41; }
        else if (m.from == 58 && m.to == 78) { rook_from = 88; rook_to = 68; }
        else if (m.from == 58 && m.to == 38) { rook_from = 18; rook_to = 48; }
        if (rook_from)
            move_cell(pos, rook_from, rook_to);
        // A king's move gives up both rights of its side, castling included.
        own_castle = 0;
    }

    // The move list still belongs to the previous side now. The caller must generate a new one or
    // mark it as pending.
    pos->color = static_cast<int16_t>(other_side(side));
}

/* make_move after its checks: plays list entry `index` and generates the new list */
void apply_move(position_t *pos, int index)
{
    // The entry is read before generate_moves overwrites the list it stands in.
    apply_to_board(pos, pos->moves[index]);
    generate_moves(pos);
    skev_errno = SKEV_ERR_NONE;
}

} // namespace

int find_move(const position_t *pos, int from, int to, int promotion)
{
    skev_errno = SKEV_ERR_NONE;
    // The validity test also catches a null position, so it comes before anything is read from the
    // record.
    if (!validate_position(pos))
        return -1;
    if (!on_board(from) || !on_board(to))
        return fail(SKEV_ERR_FIELD);
    // Queen to rook are the codes 2 to 5, the four pieces a pawn can become. 0 asks for no
    // particular one.
    if (promotion != 0 && (promotion < SKEV_QUEEN || promotion > SKEV_ROOK))
        return fail(SKEV_ERR_PIECE);
    ensure_moves(pos);
    return find_move_in_list(pos, from, to, promotion);
}

int play_move(position_t *pos, int from, int to, int promotion)
{
    skev_errno = SKEV_ERR_NONE;
    if (!validate_position(pos))
        return -1;
    // The board tests come first, since the later conditions use both numbers as indices. A
    // capture of an own piece is turned down here before the list is made.
    if (!on_board(from) || !on_board(to) || pos->board[from].piece == SKEV_NONE
        || (pos->board[to].piece != SKEV_NONE && pos->board[to].color == pos->board[from].color))
        return fail(SKEV_ERR_PARAMETER);
    if (promotion != 0 && (promotion < SKEV_QUEEN || promotion > SKEV_ROOK))
        return fail(SKEV_ERR_PIECE);
    ensure_moves(pos);
    // A move counts when it is in the list, which is pseudo-legal, so one that leaves the own king
    // attacked is played too. Callers that care ask move_leaves_king_attacked beforehand.
    const int index = find_move_in_list(pos, from, to, promotion);
    if (index < 0)
        return fail(SKEV_ERR_PARAMETER);
    apply_move(pos, index);
    return 0;
}

int play_generated_move(position_t *pos, const move_t &move)
{
    skev_errno = SKEV_ERR_NONE;
    const int from = move.from;
    const int to = move.to;
    // A cheap check that the move still fits the board, for instance that its piece has not left
    // the square. It does not replace the validity test, which the caller has to have done.
    if (!on_board(from) || !on_board(to) || pos->board[from].piece == SKEV_NONE
        || (pos->board[to].piece != SKEV_NONE && pos->board[to].color == pos->board[from].color))
        return fail(SKEV_ERR_PARAMETER);
    apply_to_board(pos, move);
    // The list is now out of date. find_move, play_move and make_move call ensure_moves before
    // using it; code that reads the list directly must do the same.
    pos->moves_pending = 1;
    return 0;
}

int make_move(position_t *pos, int index)
{
    skev_errno = SKEV_ERR_NONE;
    if (!validate_position(pos))
        return -1;
    ensure_moves(pos);
    // The range is checked after ensure_moves, because before it the count may still be that of
    // the previous position.
    if (index < 0 || index >= pos->move_count)
        return fail(SKEV_ERR_PARAMETER);
    apply_move(pos, index);
    return 0;
}

/* ---- attacks ------------------------------------------------------------------------- */

bool square_attacked(const square_t *board, int square, int by)
{
    // Knight steps and pawn offsets may lead off the board, so the number is tested before it is
    // used as an index.
    auto is = [&](int sq, int piece) {
        return on_board(sq) && board[sq].color == by && board[sq].piece == piece;
    };
    // Pawns are the one kind whose direction matters. Square 55 is attacked by White pawns on 64
    // and 44, one rank below, and by Black pawns on 46 and 66, one rank above.
    if (by == SKEV_WHITE) {
        if (is(square + 9, SKEV_PAWN) || is(square - 11, SKEV_PAWN))
            return true;
    } else {
        if (is(square - 9, SKEV_PAWN) || is(square + 11, SKEV_PAWN))
            return true;
    }
    static const int knight_steps[8] = {8, 12, 19, 21, -8, -12, -19, -21};
    for (const int step : knight_steps)
        if (is(square + step, SKEV_KNIGHT))
            return true;
    static const int king_steps[8] = {1, -1, 9, -9, 10, -10, 11, -11};
    for (const int step : king_steps)
        if (is(square + step, SKEV_KING))
            return true;
    static const int straight[4] = {1, -1, 10, -10};
    static const int diagonal[4] = {9, -9, 11, -11};
    for (int kind = 0; kind < 2; ++kind) {
        const int *steps = kind == 0 ? straight : diagonal;
        const int slider = kind == 0 ? SKEV_ROOK : SKEV_BISHOP;
        for (int d = 0; d < 4; ++d) {
            for (int sq = square + steps[d]; on_board(sq); sq += steps[d]) {
                const square_t &cell = board[sq];
                // Empty squares are passed over; the first piece met decides, since it blocks
                // whatever stands behind it.
                if (cell.piece == SKEV_NONE)
                    continue;
                if (cell.color == by && (cell.piece == slider || cell.piece == SKEV_QUEEN))
                    return true;
                break;
            }
        }
    }
    return false;
}

bool move_leaves_king_attacked(const position_t *pos, const move_t &move)
{
    const int side = pos->color;
    // The move is tried on a copy of the cells, so the position with its bits and counts stays
    // untouched. A promoting pawn remains a pawn there: as an own piece it matters just for the
    // lines it blocks.
    square_t board[100];
    std::memcpy(board, pos->board, sizeof board);
    board[move.to] = board[move.from];
    board[move.from] = square_t{SKEV_EMPTY, SKEV_NONE};
    // The captured pawn has to go as well, because taking two pawns off the same rank can open a
    // line to the king.
    if (move.flags & MOVE_EP)
        board[move.to - forward_of(side)] = square_t{SKEV_EMPTY, SKEV_NONE};
    const uint64_t kings = pos->piece_bits[side_index(side)][SKEV_KING];
    // A moving king is looked for on its target. Otherwise its square comes from the bits, which
    // are current even while the list is pending, when king_square may be old.
    const int king = move.piece == SKEV_KING ? move.to : kings ? square_of_bit(__builtin_ctzll(kings)) : 0;
    // Without a king of the mover there is nothing to attack, and the answer is false.
    if (!on_board(king))
        return false;
    return square_attacked(board, king, other_side(side));
}
