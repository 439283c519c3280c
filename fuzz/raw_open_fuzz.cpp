// The raw open path on arbitrary bytes: the metadata read (the linear DNG reader, then LibRaw's) and the
// bridge's handle open with its image format query. Failures must come back as codes, never crashes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lib.h"
#include "raw_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  auto meta = open_raw(file);
  (void)meta;
  if (file.empty()) return 0;
  RawBridgeInfo info;
  std::memset(&info, 0, sizeof info);
  int32_t code = 0;
  RawBridgeHandle h = raw_bridge_open(file.data(), file.size(), 3, nullptr, &info, nullptr, &code);
  if (h) {
    int32_t w = 0, ht = 0;
    raw_bridge_image_format(h, &w, &ht);
    (void)raw_bridge_square_pixels(h);
    raw_bridge_release(h);
  }
  return 0;
}
