#pragma once
// libjpeg's error manager as a long jump back into the caller with the library's message kept.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace io {

struct JpegErrorState {
  jpeg_error_mgr mgr{};
  std::jmp_buf jump;
  std::string message;
};

// Installs the handlers on state and returns the manager for cinfo.err.
jpeg_error_mgr* jpeg_error_setup(JpegErrorState* state);

// A libjpeg destination that appends the compressed bytes to a vector.
struct JpegVectorDest {
  jpeg_destination_mgr mgr{};
  std::vector<uint8_t>* out = nullptr;
  uint8_t buf[65536];
};

// A compressor writing into `out`, its error manager installed; destroyed with the record. Callers
// `setjmp(err.jump)` before `jpeg_create_compress(&c)`, then call `start`.
struct JpegMemoryEncoder {
  jpeg_compress_struct c{};
  JpegErrorState err;
  JpegVectorDest dest;
  bool created = false;
  ~JpegMemoryEncoder() {
    if (created) jpeg_destroy_compress(&c);
  }
  // Creates the compressor and points it at `out` (after the caller's setjmp).
  void start(std::vector<uint8_t>& out);
};

}  // namespace io
