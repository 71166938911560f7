/* skevutil.cpp - square names, FEN output and diagnostic dumps of a position. */
#include "skev.h"

#include <cstring>

// Converts between square names and internal square numbers, 10 * file + rank with both parts from
// 1 to 8, and writes a position as FEN or as a readable dump. The functions that return text fill
// static buffers, so a result lasts only until the same function writes again. Failures set
// skev_errno and give -1 or a null pointer. position_to_fen insists on a position that passes
// validation, while the print functions check only their pointers, so they can also show a broken
// position.
[[gnu::used]] static const char skevutil_id[] = "@(#)skevutil.cpp V1.0 2026-12-27";

namespace {

char square_name[3];
// The longest text takes 82 bytes: 64 piece letters, 7 slashes, 3 for the colour with its blanks,
// 4 castling letters, a blank, 2 for the en passant square and the terminator.
char fen_buffer[100];

// The range test alone would let through numbers such as 19 or 20; the digit tests reject them, as
// 19 has rank 9 and 20 has rank 0.
bool on_board(int square)
{
    return square >= 11 && square <= 88 && square / 10 >= 1 && square / 10 <= 8
        && square % 10 >= 1 && square % 10 <= 8;
}

// The 'X' lets a dump go on past an unknown piece code; position_to_fen rejects such codes before
// it asks for a letter.
char piece_letter(int piece)
{
    switch (piece) {
    case SKEV_KING: return 'K';
    case SKEV_QUEEN: return 'Q';
    case SKEV_BISHOP: return 'B';
    case SKEV_KNIGHT: return 'N';
    case SKEV_ROOK: return 'R';
    case SKEV_PAWN: return 'P';
    default: return 'X';
    }
}

// Negative values must not reach printf, which takes a negative "*" width as left-justified and
// would still print that many blanks.
int clamp_indent(int indent) { return indent < 0 ? 0 : indent > 20 ? 20 : indent; }

} // namespace

// Only two characters are read, so the text needs no terminator; read_san passes a bare
// two-character array. The second is looked at only if the first is a file letter, which keeps an
// empty text within bounds. "e4" gives 10 * 5 + 4 = 54.
int square_from_name(const char *text)
{
    skev_errno = SKEV_ERR_NONE;
    if (!text || text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') {
        skev_errno = SKEV_ERR_FIELD;
        return -1;
    }
    return 10 * (text[0] - 'a' + 1) + (text[1] - '0');
}

const char *square_to_name(int square)
{
    skev_errno = SKEV_ERR_NONE;
    if (!on_board(square)) {
        skev_errno = SKEV_ERR_FIELD;
        return nullptr;
    }
    square_name[0] = static_cast<char>('a' + square / 10 - 1);
    square_name[1] = static_cast<char>('0' + square % 10);
    square_name[2] = '\0';
    return square_name;
}

const char *position_to_fen(const position_t *pos)
{
    skev_errno = SKEV_ERR_NONE;
    if (!validate_position(pos))
        return nullptr;
    char *out = fen_buffer;
    for (int rank = 8; rank >= 1; --rank) {
        int empty = 0;
        for (int file = 1; file <= 8; ++file) {
            const square_t &cell = pos->board[10 * file + rank];
            if (cell.piece == SKEV_NONE) {
                ++empty;
                continue;
            }
            if (cell.piece < SKEV_KING || cell.piece > SKEV_PAWN) {
                skev_errno = SKEV_ERR_PIECE;
                return nullptr;
            }
            if (empty) {
                *out++ = static_cast<char>('0' + empty);
                empty = 0;
            }
            const char letter = piece_letter(cell.piece);
            *out++ = cell.color == SKEV_WHITE ? letter : static_cast<char>(letter - 'A' + 'a');
        }
        // Empty squares at the end of a rank have no piece behind them to write the count out. A
        // lone white pawn on the e-file gives "4P3": the 4 is written at the pawn, the 3 here.
        if (empty)
            *out++ = static_cast<char>('0' + empty);
        if (rank > 1)
            *out++ = '/';
    }
    *out++ = ' ';
    *out++ = pos->color == SKEV_WHITE ? 'w' : 'b';
    *out++ = ' ';
    const char *rights_start = out;
    if (pos->white_castle & SKEV_CASTLE_SHORT) *out++ = 'K';
    if (pos->white_castle & SKEV_CASTLE_LONG) *out++ = 'Q';
    if (pos->black_castle & SKEV_CASTLE_SHORT) *out++ = 'k';
    if (pos->black_castle & SKEV_CASTLE_LONG) *out++ = 'q';
    // No letter was added, and FEN wants a "-" here instead of an empty field.
    if (out == rights_start)
        *out++ = '-';
    *out++ = ' ';
    // An off-board value is written as "-" and raises no error; 53 gives "e3".
    if (pos->ep_field != 0 && on_board(pos->ep_field)) {
        *out++ = static_cast<char>('a' + pos->ep_field / 10 - 1);
        *out++ = static_cast<char>('0' + pos->ep_field % 10);
    } else {
        *out++ = '-';
    }
    *out = '\0';
    return fen_buffer;
}

int print_board(const position_t *pos, FILE *stream, int indent)
{
    skev_errno = SKEV_ERR_NONE;
    if (!pos || !stream) {
        skev_errno = SKEV_ERR_PARAMETER;
        return -1;
    }
    indent = clamp_indent(indent);
    static const char rule[] = "+---+---+---+---+---+---+---+---+";
    std::fprintf(stream, "%*s%s\n", indent, "", rule);
    for (int rank = 8; rank >= 1; --rank) {
        std::fprintf(stream, "%*s", indent, "");
        for (int file = 1; file <= 8; ++file) {
            const square_t &cell = pos->board[10 * file + rank];
            const char letter = cell.piece == SKEV_NONE ? ' ' : piece_letter(cell.piece);
            std::fprintf(stream, "| %c%c", letter, cell.color == SKEV_BLACK ? '*' : ' ');
        }
        std::fprintf(stream, "|\n%*s%s\n", indent, "", rule);
    }
    std::fprintf(stream, "%*scolor = ", indent, "");
    switch (pos->color) {
    case SKEV_WHITE: std::fputs("SKEV_WHITE  ", stream); break;
    case SKEV_BLACK: std::fputs("SKEV_BLACK  ", stream); break;
    case SKEV_EMPTY: std::fputs("SKEV_EMPTY  ", stream); break;
    case SKEV_ILLEGAL: std::fputs("SKEV_ILLEGAL", stream); break;
    default: std::fprintf(stream, "%-7d", pos->color); break;
    }
    std::fprintf(stream, "  ep_field = %2d\n", pos->ep_field);
    const int16_t rights[2] = {pos->white_castle, pos->black_castle};
    static const char *const side_name[2] = {"white", "black"};
    for (int side = 0; side < 2; ++side) {
        if (!(rights[side] & (SKEV_CASTLE_SHORT | SKEV_CASTLE_LONG)))
            continue;
        std::fprintf(stream, "%*s%s castle right(s):%s%s\n", indent, "", side_name[side],
                     rights[side] & SKEV_CASTLE_SHORT ? " short" : "",
                     rights[side] & SKEV_CASTLE_LONG ? " long" : "");
    }
    return 0;
}

int print_moves(const position_t *pos, FILE *stream, int indent)
{
    skev_errno = SKEV_ERR_NONE;
    if (!pos || !stream) {
        skev_errno = SKEV_ERR_PARAMETER;
        return -1;
    }
    indent = clamp_indent(indent);
    // Moves are requested only when one of the two sides is to move; with any other colour the
    // list is printed as it is stored.
    if (pos->color == SKEV_WHITE || pos->color == SKEV_BLACK)
        ensure_moves(pos);
    std::fprintf(stream, "%*sNumber of generated moves: %3d\n", indent, "", pos->move_count);
    std::fprintf(stream, "%*s------------------------------\n%*s\n", indent, "", indent, "");
    // The heading prints move_count unchanged, but the rows stop at SKEV_MAX_MOVES even if the
    // count is larger.
    for (int i = 0; i < pos->move_count && i < SKEV_MAX_MOVES; ++i) {
        const move_t &m = pos->moves[i];
        const char letter = m.piece == SKEV_PAWN ? ' ' : m.piece == SKEV_KING ? 'K'
            : m.piece == SKEV_QUEEN ? 'Q' : m.piece == SKEV_BISHOP ? 'B'
            : m.piece == SKEV_KNIGHT ? 'N' : m.piece == SKEV_ROOK ? 'R' : 'X';
        char from[3] = "??";
        char to[3] = "??";
        if (on_board(m.from)) { from[0] = static_cast<char>('a' + m.from / 10 - 1); from[1] = static_cast<char>('0' + m.from % 10); }
        if (on_board(m.to)) { to[0] = static_cast<char>('a' + m.to / 10 - 1); to[1] = static_cast<char>('0' + m.to % 10); }
        std::fprintf(stream, "%*s%3d. %c%s%c%s", indent, "", i + 1, letter, from,
                     (m.flags & MOVE_CAPTURE) ? 'x' : '-', to);
        if (m.flags & MOVE_EP)
            std::fputs(" ep", stream);
        // extra is read as a piece only under this flag, since for a two-square pawn step it holds
        // the square passed over.
        if (m.flags & MOVE_PROMOTION) {
            switch (m.extra) {
            case SKEV_QUEEN: std::fputs(" prom Q", stream); break;
            case SKEV_BISHOP: std::fputs(" prom B", stream); break;
            case SKEV_KNIGHT: std::fputs(" prom N", stream); break;
            case SKEV_ROOK: std::fputs(" prom R", stream); break;
            default: std::fprintf(stream, " prom(%1d)", m.extra); break;
            }
        }
        if (m.flags & MOVE_SHORT_CASTLE)
            std::fputs(" O-O", stream);
        if (m.flags & MOVE_LONG_CASTLE)
            std::fputs(" O-O-O", stream);
        std::fputc('\n', stream);
    }
    return 0;
}
