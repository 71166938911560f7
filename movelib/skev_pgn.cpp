/* skev_pgn.cpp - SAN move matching.
 *
 * One move text in standard algebraic notation is read for its piece, destination,
 * an optional one-character disambiguation and an optional promotion piece, and the
 * first generated move that fits is taken.  "+", "#", "!", "?" and anything else
 * behind the destination are ignored, and "x" only marks where the destination
 * starts.  Of several fitting moves the first that keeps the mover's king out of
 * attack wins, since correct SAN leaves a pinned rival out of the disambiguation.
 * The caller's text is only read: its trailing blanks are cut off a view of it.
 */
#include "skev.h"

#include <cstring>

[[gnu::used]] static const char skev_pgn_id[] = "@(#)skev_pgn.cpp V1.0 2026-12-27";

namespace {

move_t matched_move;

inline bool is_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_capital(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_small(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool is_letter(unsigned char c) { return is_capital(c) || is_small(c); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int fail(int16_t error)
{
    skev_errno = error;
    return -1;
}

bool starts_with(const char *text, int length, const char *prefix)
{
    const int n = static_cast<int>(std::strlen(prefix));
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

int promotion_piece(unsigned char c)
{
    switch (c) {
    case 'Q': return SKEV_QUEEN;
    case 'R': return SKEV_ROOK;
    case 'B': return SKEV_BISHOP;
    case 'N': return SKEV_KNIGHT;
    default: return 0;
    }
}

/* what a move text asks for */
struct san_token {
    int castle;         /* SKEV_CASTLE_SHORT or SKEV_CASTLE_LONG for a castling text, else 0 */
    int piece;
    int to;
    int promotion;      /* 0: none demanded */
    int disambiguation; /* a file letter a..h, a rank digit 1..8, or 0 */
    int from_rank;      /* with a file letter: the rank digit 1..8 of a full square of departure, or 0 */
};

/* reads a move text (the caller's text is only read); 0, or -1 with skev_errno */
int read_san(const char *text, san_token &token)
{
    token = san_token{0, SKEV_PAWN, 0, 0, 0, 0};
    if (!text || !*text)
        return fail(SKEV_ERR_PARAMETER);

    /* trailing blanks are cut, never the first character; leading ones skipped */
    int length = static_cast<int>(std::strlen(text));
    while (length > 1 && is_blank(static_cast<unsigned char>(text[length - 1])))
        --length;
    int start = 0;
    while (start < length && is_blank(static_cast<unsigned char>(text[start])))
        ++start;
    if (start == length)
        return fail(SKEV_ERR_PARAMETER);
    const char *san = text + start;
    const int san_length = length - start;

    /* castling: only the prefix counts, so anything may follow */
    if (starts_with(san, san_length, "O-O-O") || starts_with(san, san_length, "0-0-0")) {
        token.castle = SKEV_CASTLE_LONG;
        return 0;
    }
    if (starts_with(san, san_length, "O-O") || starts_with(san, san_length, "0-0")) {
        token.castle = SKEV_CASTLE_SHORT;
        return 0;
    }

    const char *body = san;
    int body_length = san_length;
    const unsigned char first = static_cast<unsigned char>(san[0]);
    if (is_capital(first)) {
        switch (first) {
        case 'B': token.piece = SKEV_BISHOP; break;
        case 'K': token.piece = SKEV_KING; break;
        case 'N': token.piece = SKEV_KNIGHT; break;
        case 'Q': token.piece = SKEV_QUEEN; break;
        case 'R': token.piece = SKEV_ROOK; break;
        case 'P': token.piece = SKEV_PAWN; break;
        default: return fail(SKEV_ERR_PIECE);
        }
        ++body;
        --body_length;
    }
    if (body_length < 2)
        return fail(SKEV_ERR_PARAMETER);
    auto at = [&](int i) -> unsigned char {
        return i >= 0 && i < body_length ? static_cast<unsigned char>(body[i]) : 0;
    };

    int first_x = -1;
    int first_eq = -1;
    for (int i = 0; i < body_length; ++i) {
        if (body[i] == 'x' && first_x < 0)
            first_x = i;
        if (body[i] == '=' && first_eq < 0)
            first_eq = i;
    }

    /* the destination: right after the first "x", else one before the last digit */
    int dest = 0;
    if (first_x >= 0) {
        dest = first_x + 1;
    } else {
        for (int i = body_length - 1; i >= 1; --i) {
            if (is_digit(at(i))) {
                dest = i - 1;
                break;
            }
        }
    }

    if (first_eq >= 0) {
        if (first_eq == 0)
            return fail(SKEV_ERR_PARAMETER);
        if (first_x > first_eq)
            return fail(SKEV_ERR_PARAMETER);
        token.promotion = promotion_piece(at(first_eq + 1));
        if (!token.promotion)
            return fail(SKEV_ERR_PIECE);
    }

    if (!is_letter(at(dest)) || !is_digit(at(dest + 1)))
        return fail(SKEV_ERR_PARAMETER);
    const char name[2] = {static_cast<char>(at(dest)), static_cast<char>(at(dest + 1))};
    token.to = square_from_name(name);
    if (token.to < 0)
        return -1;

    /* a promotion written without "=": the piece letter right behind the last rank */
    if (first_eq < 0 && token.piece == SKEV_PAWN && (token.to % 10 == 1 || token.to % 10 == 8))
        token.promotion = promotion_piece(at(dest + 2));

    if (dest != 0 && at(0) != 'x') {
        if (dest != 1 && at(1) != 'x') {
            /* a piece named with its whole square of departure ("Qh4e1", "Nd4xe6"), which SAN
             * writes when neither the file nor the rank alone tells the piece */
            const bool square = (dest == 2 || (dest == 3 && at(2) == 'x')) && token.piece != SKEV_PAWN
                && at(0) >= 'a' && at(0) <= 'h' && at(1) >= '1' && at(1) <= '8';
            if (!square)
                return fail(SKEV_ERR_PARAMETER);
            token.from_rank = at(1);
        }
        token.disambiguation = at(0);
        if (!((token.disambiguation >= 'a' && token.disambiguation <= 'h')
              || (token.disambiguation >= '1' && token.disambiguation <= '8')))
            return fail(SKEV_ERR_FIELD);
    }
    skev_errno = SKEV_ERR_NONE;
    return 0;
}

bool fits(const move_t &m, const san_token &token)
{
    if (m.piece != token.piece || m.to != token.to)
        return false;
    if (token.promotion && m.extra != token.promotion)
        return false;
    const int d = token.disambiguation;
    if (d >= 'a' && d <= 'h')
        return m.from / 10 == d - 'a' + 1 && (!token.from_rank || m.from % 10 == token.from_rank - '0');
    if (d >= '1' && d <= '8')
        return m.from % 10 == d - '0';
    /* without disambiguation a pawn stays on its file */
    return token.piece != SKEV_PAWN || m.from / 10 == m.to / 10;
}

/* The first move of the list that fits; of several, the first that keeps the own king
 * out of attack.  Index in the list, or -1. */
int pick(const position_t *pos, const move_t *list, int count, const san_token &token)
{
    int first_fit = -1;
    bool first_checked = false;
    for (int i = 0; i < count; ++i) {
        if (!fits(list[i], token))
            continue;
        if (first_fit < 0) {
            first_fit = i;
            continue;
        }
        if (!first_checked) {
            if (!move_leaves_king_attacked(pos, list[first_fit]))
                return first_fit;
            first_checked = true;
        }
        if (!move_leaves_king_attacked(pos, list[i]))
            return i;
    }
    return first_fit;
}

/* the generated castling move a castling text names, as an index in the list */
int find_castling(const position_t *pos, int right)
{
    const bool white = pos->color == SKEV_WHITE;
    const int rights = white ? pos->white_castle : pos->black_castle;
    if (!(rights & right))
        return fail(SKEV_ERR_PARAMETER);
    const int from = white ? 51 : 58;
    const int to = (right == SKEV_CASTLE_SHORT ? 70 : 30) + (white ? 1 : 8);
    const int index = find_move(pos, from, to, 0);
    if (index < 0)
        return fail(SKEV_ERR_PARAMETER);
    return index;
}

} // namespace

int find_san_move(const position_t *pos, const char *text)
{
    skev_errno = SKEV_ERR_NONE;
    if (!validate_position(pos))
        return -1;
    san_token token;
    if (read_san(text, token) != 0)
        return -1;
    if (token.castle)
        return find_castling(pos, token.castle);
    ensure_moves(pos);
    const int index = pick(pos, pos->moves, pos->move_count, token);
    if (index < 0)
        return fail(SKEV_ERR_PARAMETER);
    return index;
}

/* The same match as find_san_move, on the moves of the named kind alone: they come in
 * the list's order, and no move of another kind can fit, so the first fit is the same
 * move.  A castling text is looked up in the whole list, as it may name any piece that
 * stands on the king's square. */
const move_t *san_to_move(const position_t *pos, const char *text)
{
    skev_errno = SKEV_ERR_NONE;
    if (!validate_position(pos))
        return nullptr;
    san_token token;
    if (read_san(text, token) != 0)
        return nullptr;
    if (token.castle) {
        const int index = find_castling(pos, token.castle);
        if (index < 0)
            return nullptr;
        matched_move = pos->moves[index];
        return &matched_move;
    }
    static move_t kind_moves[SKEV_MAX_MOVES];
    const int count = generate_piece_moves(pos, token.piece, kind_moves, SKEV_MAX_MOVES);
    const int index = pick(pos, kind_moves, count, token);
    if (index < 0) {
        skev_errno = SKEV_ERR_PARAMETER;
        return nullptr;
    }
    skev_errno = SKEV_ERR_NONE;
    matched_move = kind_moves[index];
    return &matched_move;
}
