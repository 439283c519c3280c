/*
 * Connects libjpeg to C++ callers: a fatal error becomes a longjmp that carries the message text,
 * and compressed bytes collect in a vector. Both groups of callbacks find their state by casting
 * the library's manager pointer back to the enclosing struct, so mgr must stay the first member of
 * each.
 */
#include "io/jpeg_common.h"

#include <jerror.h>

namespace io {

namespace {

void on_error_exit(j_common_ptr cinfo) {
  auto* st = reinterpret_cast<JpegErrorState*>(cinfo->err);
  char buf[JMSG_LENGTH_MAX] = {0};
  cinfo->err->format_message(cinfo, buf);
  st->message = buf;
  std::longjmp(st->jump, 1);
}
void on_output(j_common_ptr) {}
void on_emit(j_common_ptr cinfo, int level) {
  // libjpeg pads a truncated file with grey and goes on; a file that ends early is corrupt here.
  if (level < 0) {
    cinfo->err->num_warnings++;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) cinfo->err->error_exit(cinfo);
  }
}

}  // namespace

jpeg_error_mgr* jpeg_error_setup(JpegErrorState* state) {
  jpeg_std_error(&state->mgr);
  state->mgr.error_exit = on_error_exit;
  state->mgr.output_message = on_output;
  state->mgr.emit_message = on_emit;
  return &state->mgr;
}

namespace {

void vector_dest_init(j_compress_ptr c) {
  auto* d = reinterpret_cast<JpegVectorDest*>(c->dest);
  d->mgr.next_output_byte = d->buf;
  d->mgr.free_in_buffer = sizeof d->buf;
}
boolean vector_dest_empty(j_compress_ptr c) {
  auto* d = reinterpret_cast<JpegVectorDest*>(c->dest);
  // libjpeg's contract is that the whole buffer goes out here, whatever free_in_buffer says at
  // that moment.
  d->out->insert(d->out->end(), d->buf, d->buf + sizeof d->buf);
  vector_dest_init(c);
  return TRUE;
}
void vector_dest_term(j_compress_ptr c) {
  auto* d = reinterpret_cast<JpegVectorDest*>(c->dest);
  d->out->insert(d->out->end(), d->buf, d->buf + (sizeof d->buf - d->mgr.free_in_buffer));
}

}  // namespace

void JpegMemoryEncoder::start(std::vector<uint8_t>& out) {
  // Creating the compressor clears the struct apart from its error manager and client data, so the
  // destination can only be attached afterwards.
  jpeg_create_compress(&c);
  created = true;
  dest.out = &out;
  dest.mgr.init_destination = vector_dest_init;
  dest.mgr.empty_output_buffer = vector_dest_empty;
  dest.mgr.term_destination = vector_dest_term;
  c.dest = &dest.mgr;
}

}  // namespace io
