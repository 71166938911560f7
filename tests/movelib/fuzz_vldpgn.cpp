// libFuzzer target: arbitrary bytes as FEN and SAN texts for the move library.
//
// The input is cut at line feeds.  The first line is a position text, given together
// with the second line as the first move; every further line is one more move on the
// kept position, and a line "#" resets it.  Each text lives in a buffer of its exact
// size, so AddressSanitizer sees any read past its end; the answers must keep the
// library's contract (0 with an error number, all bits set with none, else a move
// between board squares and no error).
#include "skev.h"
#include "vldpgn.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(uint32_t packed)
{
    const int32_t error = VLDGETSKEVERRNO();
    if (packed == 0) {
        if (error < 1 || error > 5)
            std::abort();
        return;
    }
    if (error != 0)
        std::abort();
    if (packed == SKEV_POSITION_SET)
        return;
    const unsigned from = packed & 0xFF;
    const unsigned to = (packed >> 8) & 0xFF;
    const unsigned flags = (packed >> 16) & 0xFF;
    const unsigned last = packed >> 24;
    if (from > 77 || from % 10 > 7 || to > 77 || to % 10 > 7 || from == to)
        std::abort();
    if (flags & ~0x77u)
        std::abort();
    if ((flags & 0x02) ? (last < 2 || last > 5) : (last != 0 && (last > 77 || last % 10 > 7)))
        std::abort();
    // after a played move the position may fail the validity test only for what the
    // move did: a king taken (5), or rights without a rook once a two-square step has
    // set the en-passant square (2, when the FEN text gave such rights)
    if (!position_to_fen(vldpgn_kept_position()) && skev_errno != SKEV_ERR_PIECE
        && skev_errno != SKEV_ERR_PARAMETER)
        std::abort();
}

std::unique_ptr<char[]> text_of(const uint8_t *data, size_t size)
{
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *end = data + size;
    const uint8_t *line = data;
    int count = 0;
    std::unique_ptr<char[]> position;
    while (line <= end && count < 256) {
        const uint8_t *stop = static_cast<const uint8_t *>(std::memchr(line, '\n', end - line));
        if (!stop)
            stop = end;
        std::unique_ptr<char[]> text = text_of(line, stop - line);
        if (count == 0) {
            position = std::move(text);
        } else if (count == 1) {
            check(VLDPGN2MOVE(position.get(), text.get()));
        } else if (std::strcmp(text.get(), "#") == 0) {
            check(VLDPGN2MOVE(nullptr, nullptr));
        } else {
            check(VLDPGN2MOVE("", text.get()));
        }
        ++count;
        line = stop + 1;
    }
    if (count == 1)
        check(VLDPGN2MOVE(position.get(), nullptr));
    return 0;
}
