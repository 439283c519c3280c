// Embedded profiles from arbitrary bytes: the RGB adoption (recognise, convert or ignore) and the gray table.
#include <cstddef>
#include <cstdint>

#include "io/profiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RasterRgba16 pixels = RasterRgba16::filled_rgba16(4, 4, Rgba16{30000, 20000, 10000, 65535});
  std::span<const uint8_t> bytes(data, size);
  (void)io::adopt_rgb_profile(pixels, bytes);
  RasterRgba16 gray = pixels;
  io::apply_gray_profile(gray, bytes);
  return 0;
}
