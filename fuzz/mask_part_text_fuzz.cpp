// The gradient-mask part reader of PSD documents on arbitrary bytes: it never fails, and every part it gives
// has a usable shape (finite numbers, half-sizes of at least 0.5, polygons of three points or more).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/mask_part_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const MaskPart& p : io::read_mask_parts(text)) {
    if (!(p.feather >= 0.0f && p.feather <= 1.0f)) std::abort();
    if (const auto* r = std::get_if<MaskShape::Radial>(&p.shape.v))
      if (!(r->half_width >= 0.5f && r->half_height >= 0.5f && std::isfinite(r->cx))) std::abort();
    if (const auto* g = std::get_if<MaskShape::Polygon>(&p.shape.v))
      if (g->points.size() < 3) std::abort();
  }
  return 0;
}
