/* The benchmark's own reader of a message through GMime: parses the message and decodes the
   content of every part into memory, as the program's reader does with its attachments. */
#ifndef VELDAN_BENCH_GMIME_READER_H
#define VELDAN_BENCH_GMIME_READER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct gmime_totals {
  size_t messages;      /* messages parsed */
  size_t parts;         /* leaf parts decoded */
  size_t named;         /* parts with a file name */
  size_t bytes;         /* decoded bytes of every part */
  size_t subject_bytes; /* bytes of the decoded subjects */
};

void gmime_reader_init(void);
/* Parses one message held in memory; 0 when GMime gives no message. */
int gmime_read_message(const char *data, size_t len, struct gmime_totals *totals);

#ifdef __cplusplus
}
#endif

#endif
