// The linear DNG reader on arbitrary bytes: metadata and pixels at full and half size, within a small
// allowance so that hostile geometry is refused rather than allocated. An accepted file must give a pixel
// list of exactly the size its metadata states, with no negative or non-finite value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "linear.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  constexpr uint64_t kAllowance = 64ull << 20;
  for (bool half : {false, true}) {
    auto meta = read_linear_dng(file, half, false, kAllowance);
    auto full = read_linear_dng(file, half, true, kAllowance);
    if (!full) continue;
    if (!meta) std::abort();  // pixels were read where the metadata alone was refused
    if (full->meta.width != meta->meta.width || full->meta.height != meta->meta.height) std::abort();
    if (full->pixels.size() != full->meta.width * full->meta.height) std::abort();
    for (const auto& px : full->pixels)
      for (float v : px)
        if (!(v >= 0.0f) || !std::isfinite(v)) std::abort();
  }
  return 0;
}
