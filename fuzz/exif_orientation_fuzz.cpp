// The EXIF orientation parser over arbitrary blocks and over JPEG marker streams.
#include <cstddef>
#include <cstdint>

#include "io/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> b(data, size);
  auto a = io::exif_orientation_prefixed(b);
  auto j = io::jpeg_exif_orientation(b);
  if ((a && (*a < 1 || *a > 8)) || (j && (*j < 1 || *j > 8))) __builtin_trap();
  return 0;
}
