/* vldpgn.h - the move-conversion library libvldpgn16.
 *
 * The library keeps one chess position from its first call until it is unloaded.
 * VLDPGN2MOVE sets it up and turns one move in standard algebraic notation into a
 * packed move: byte 0 the square the piece leaves, byte 1 the square it reaches
 * (square index 10 * rank + file, a1 = 0, h8 = 77), byte 2 the move flags, byte 3 the
 * promoted piece (2 queen, 3 bishop, 4 knight, 5 rook) or the square a two-square
 * pawn step passes over.  0 means failure (the reason in VLDGETSKEVERRNO), all bits
 * set that the position was set or reset without a move.  Texts are only read.
 */
#ifndef VLDPGN_H
#define VLDPGN_H

#include <stdint.h>

#if defined(__GNUC__)
#define VLDPGN_API __attribute__((visibility("default")))
#else
#define VLDPGN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* move flags in byte 2 of the packed move */
#define SKEV_MOVE_EP 0x01u
#define SKEV_MOVE_PROMOTION 0x02u
#define SKEV_MOVE_CAPTURE 0x04u
#define SKEV_MOVE_SHORT_CASTLE 0x10u
#define SKEV_MOVE_LONG_CASTLE 0x20u
#define SKEV_MOVE_KING_CAPTURE 0x40u

/* the answer of a call that set or reset the position without a move */
#define SKEV_POSITION_SET 0xFFFFFFFFu

/* Two null or empty texts reset the position to the start; a FEN text sets it up;
 * a move text is matched against the (new) position and played. */
VLDPGN_API uint32_t VLDPGN2MOVE(const char *position, const char *move);

/* the error number of the last call: 0 none, 1 memory, 2 parameter, 3 colour,
 * 4 field, 5 piece type */
VLDPGN_API int32_t VLDGETSKEVERRNO(void);

/* 0x00010100 */
VLDPGN_API uint32_t VLDPGNVERSION(void);

#ifdef __cplusplus
}
#endif

#endif
