/*
 * Turns a segment into dab centres, bounds each dab by a pixel rectangle and checks a stroke's
 * input. Callers run stroke_refusal before stroke_dab_points, which sets no limit of its own on
 * the number of centres.
 */
#include "brush/dab.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace brush {

std::vector<DabPoint> stroke_dab_points(float size, DabPoint start, DabPoint end) {
  const float spacing = std::max(0.12f * size, 1.0f);
  const float dx = end.x - start.x, dy = end.y - start.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length == 0.0f) return {start};
  // NaN length counts as one step; the count saturates rather than wrapping.
  const float steps = std::ceil(length / spacing);
  const uint64_t n = std::isnan(steps) ? 1 : std::max<uint64_t>(sat_u64(static_cast<double>(steps)), 1);
  std::vector<DabPoint> out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(n, 1u << 20)));
  const float nf = static_cast<float>(n);
  for (uint64_t i = 1; i <= n; ++i) {
    const float f = static_cast<float>(i) / nf;
    out.push_back({start.x + f * dx, start.y + f * dy});
  }
  return out;
}

PixelRect dab_rect(float size, DabPoint centre, uint64_t width, uint64_t height) {
  // Size 10 at x = 20.5 gives r = 6 and columns 14 up to, not including, 27. Negative edges
  // saturate to 0; x0 is not held to the width, so a dab beyond the right edge has x0 above x1.
  const float r = 0.5f * size + 1.0f;
  PixelRect out;
  out.x0 = sat_u64(static_cast<double>(std::floor(centre.x - r)));
  out.y0 = sat_u64(static_cast<double>(std::floor(centre.y - r)));
  out.x1 = std::min(sat_u64(static_cast<double>(std::ceil(centre.x + r))), width);
  out.y1 = std::min(sat_u64(static_cast<double>(std::ceil(centre.y + r))), height);
  return out;
}

std::optional<BrushError> stroke_refusal(const Brush& brush, DabPoint start, DabPoint end) {
  if (!brush_finite(brush) || !point_finite(start) || !point_finite(end)) return BrushError::NotFinite;
  // Worked in double, since the difference or squares of large finite floats could overflow to
  // infinity in float.
  const double dx = double(end.x) - double(start.x), dy = double(end.y) - double(start.y);
  const double spacing = std::max(0.12 * double(brush.size), 1.0);
  if (std::sqrt(dx * dx + dy * dy) / spacing > double(MAX_STROKE_DABS)) return BrushError::TooLong;
  return std::nullopt;
}

bool brush_finite(const Brush& b) {
  return std::isfinite(b.size) && std::isfinite(b.hardness) && std::isfinite(b.flow);
}
bool point_finite(DabPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace brush
