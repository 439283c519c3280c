// The raw open path on arbitrary bytes: the metadata read (the linear DNG reader, then LibRaw's), then the
// preview's half-size decode through the bridge (LibRaw's open and unpack) when the stated size is small enough
// to decode quickly. Failures must come back as codes, never crashes.
// The size limit keeps a whole decode well under the run's time limit on a slow two-core machine: under the
// fuzzer's coverage counters a 2048x2048 half-size decode takes seconds, and more with every thread.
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
  if (raw_bridge_read_info(file.data(), file.size(), &info) != 0) return 0;
  if (info.width <= 0 || info.height <= 0 || int64_t(info.width) * info.height > (1 << 18)) return 0;
  const uint16_t* px = nullptr;
  RawBridgeImage* img = nullptr;
  (void)raw_bridge_decode(file.data(), file.size(), 1, 3, nullptr, &info, &px, &img, nullptr);
  raw_bridge_free_image(img);
  return 0;
}
