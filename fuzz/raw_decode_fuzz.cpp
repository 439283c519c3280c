// The whole raw decode on arbitrary bytes: the bridge's decode with the program's demosaic at full and at half
// size (the lean Bayer plane, the parallel strip reader and LibRaw's own steps), when the stated size is small
// enough to decode quickly. Failures must come back as codes, never crashes.
// Two whole decodes run per input, each several times slower under the fuzzer's coverage counters than a plain
// build and slower still with every thread, hence the small size limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "demosaic.h"
#include "raw_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file(data, data + size);
  RawBridgeInfo info{};
  if (raw_bridge_read_info(file.data(), file.size(), &info) != 0) return 0;
  if (info.width <= 0 || info.height <= 0 || int64_t(info.width) * info.height > (1 << 16)) return 0;
  for (int32_t half = 0; half < 2; ++half) {
    const uint16_t* px = nullptr;
    RawBridgeImage* img = nullptr;
    if (raw_bridge_decode(file.data(), file.size(), half, 3, &DEMOSAIC_HOOKS_SYNC, &info, &px, &img, nullptr) == 0 &&
        img) {
      // Every byte the record claims is read, so a short record shows as an overread.
      int32_t kind = 0, iw = 0, ih = 0, colors = 0, bits = 0;
      const uint8_t* bytes = nullptr;
      uint32_t n = 0;
      raw_bridge_image_fields(img, &kind, &iw, &ih, &colors, &bits, &bytes, &n);
      if (uint64_t(n) < uint64_t(iw) * uint64_t(ih) * uint64_t(colors) * uint64_t(bits / 8)) __builtin_trap();
      volatile uint32_t sum = 0;
      for (uint32_t i = 0; i < n; ++i) sum = sum + bytes[i];
    }
    raw_bridge_free_image(img);
  }
  return 0;
}
