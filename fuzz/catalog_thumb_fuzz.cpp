// Thumbnail bytes read back from a catalog file and camera previews handed over by the raw reader: both come
// from outside. The first two bytes choose the preview's shape and turns; the rest is the data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "catalog/thumbnail.h"
#include "catalog/workers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  (void)library::decode_rgba8(bytes);
  if (size < 3) return 0;
  library::RawThumbnail p;
  p.quarter_turns = data[0] & 3;
  const bool jpeg = data[0] & 4;
  if (jpeg) {
    p.jpeg.assign(data + 1, data + size);
  } else {
    p.width = 1 + data[1] % 200;
    p.height = 1 + data[2] % 200;
    p.rgb.assign(data + 3, data + size);
  }
  (void)library::thumbnail_pixels_from_preview(p, 1 + (data[1] % 64));
  return 0;
}
