/*
 * Parses a message with GMime, then walks its part tree with a callback that adds counts and
 * decoded sizes to the caller's totals; init must run before the first read, and totals are only
 * ever added to, so the caller zeroes them.
 */
#include "gmime_reader.h"

#include <gmime/gmime.h>
#include <string.h>

void gmime_reader_init(void) { g_mime_init(); }

static void on_part(GMimeObject *parent, GMimeObject *part, gpointer data) {
  struct gmime_totals *totals = data;
  GMimeDataWrapper *content;
  GMimeStream *out;
  (void)parent;
  if (!GMIME_IS_PART(part)) return; /* multiparts: their children come on their own */
  content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out); /* decodes base64, quoted-printable, ... */
  /* The byte array belongs to the memory stream, so its length is read before the unref below. */
  totals->bytes += g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out))->len;
  totals->parts++;
  if (g_mime_part_get_filename(GMIME_PART(part))) totals->named++;
  g_object_unref(out);
}

int gmime_read_message(const char *data, size_t len, struct gmime_totals *totals) {
  GMimeStream *stream = g_mime_stream_mem_new_with_buffer(data, len);
  GMimeParser *parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
  const char *subject;
  /* Released ahead of the null check so a failed parse leaks neither; a parsed message keeps its
     own references. */
  g_object_unref(parser);
  g_object_unref(stream);
  if (!message) return 0;
  subject = g_mime_message_get_subject(message);
  if (subject) totals->subject_bytes += strlen(subject);
  internet_address_list_length(g_mime_message_get_from(message));
  g_mime_message_foreach(message, on_part, totals);
  g_object_unref(message);
  totals->messages++;
  return 1;
}
