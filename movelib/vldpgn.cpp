/* vldpgn.cpp - the exports of the move-conversion library and the square conversion.
 *
 * The library keeps one position for all its callers, allocated on the first call and
 * kept until the library is unloaded.  Every call clears the error number first and
 * again before a successful answer (generation may leave a stale one behind).
 */
#include "vldpgn.h"

#include "skev.h"

#include <cstdlib>

[[gnu::used]] static const char vldpgn_id[] = "@(#)vldpgn.cpp V1.0 2026-12-27";
[[gnu::used]] static const char library_id[] = "@(#)VLDPGN16 V1.1";

namespace {

position_t *kept_position = nullptr;
move_t played_move; /* the matched move, safe from the regeneration of the list */

bool has_text(const char *text) { return text && *text; }

} // namespace

int square_to_index(int square)
{
    return square / 10 + 10 * (square % 10) - 11;
}

const position_t *vldpgn_kept_position() { return kept_position; }

void vldpgn_discard_position()
{
    std::free(kept_position);
    kept_position = nullptr;
}

extern "C" uint32_t VLDPGN2MOVE(const char *position, const char *move)
{
    skev_errno = SKEV_ERR_NONE;
    if (!kept_position) {
        kept_position = create_position();
        if (!kept_position)
            return 0;
        if (setup_position(kept_position, SKEV_SETUP_INITIAL, nullptr) != 0)
            return 0;
    }

    if (has_text(position)) {
        if (setup_position(kept_position, SKEV_SETUP_FEN, position) != 0)
            return 0;
        if (!has_text(move)) {
            skev_errno = SKEV_ERR_NONE;
            return SKEV_POSITION_SET;
        }
    } else if (!has_text(move)) {
        if (setup_position(kept_position, SKEV_SETUP_INITIAL, nullptr) != 0)
            return 0;
        skev_errno = SKEV_ERR_NONE;
        return SKEV_POSITION_SET;
    }

    const move_t *matched = san_to_move(kept_position, move);
    if (!matched)
        return 0;
    played_move = *matched;

    /* The matcher has just validated the position, and the copy is the generated move
     * that playing its from and to squares (and promotion piece) would find: it is
     * played as it is, and the next list is made when it is needed. */
    if (play_generated_move(kept_position, played_move) != 0)
        return 0;

    uint32_t last = 0;
    if (played_move.extra != 0)
        last = (played_move.flags & MOVE_PROMOTION)
            ? static_cast<uint32_t>(played_move.extra)
            : static_cast<uint32_t>(square_to_index(played_move.extra));
    const uint32_t packed = static_cast<uint32_t>(square_to_index(played_move.from) & 0xFF)
        | static_cast<uint32_t>(square_to_index(played_move.to) & 0xFF) << 8
        | static_cast<uint32_t>(played_move.flags & 0xFF) << 16
        | (last & 0xFF) << 24;
    skev_errno = SKEV_ERR_NONE;
    return packed;
}

extern "C" int32_t VLDGETSKEVERRNO(void)
{
    return skev_errno;
}

extern "C" uint32_t VLDPGNVERSION(void)
{
    return 0x00010100u;
}
