#pragma once
// Dab placement along a segment, the dab's weight at a pixel and its rectangle on the target.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "brush/brush.h"
#include "raster/raster.h"

namespace brush {

// Points from start to end at a spacing of max(0.12 x size, 1), the start itself left out (a segment of length
// 0 gives the start alone). Always at least one point.
std::vector<DabPoint> stroke_dab_points(float size, DabPoint start, DabPoint end);

// The dab's weight at pixel (x, y): a smooth step from full weight inside hardness x radius to 0 at the
// radius, times the flow. Before the selection factor. Inline: every brush kernel calls it per pixel.
inline float dab_weight(const Brush& brush, DabPoint centre, uint64_t x, uint64_t y) {
  const float ex = static_cast<float>(x) + 0.5f - centre.x;
  const float ey = static_cast<float>(y) + 0.5f - centre.y;
  const float dist = std::sqrt(ex * ex + ey * ey);
  const float radius = 0.5f * brush.size;
  if (!(dist < radius)) return 0.0f;
  const float q = dist / radius;
  const float k = std::min(0.99f, std::max(0.0f, brush.hardness));
  float base = 1.0f;
  if (!(k >= q)) {
    const float t = (q - k) / (1.0f - k);
    base = 1.0f - (3.0f - 2.0f * t) * t * t;
  }
  return base * brush.flow;
}

// The pixels a dab may touch: the centre +- (size / 2 + 1), clipped to the raster; empty when none.
PixelRect dab_rect(float size, DabPoint centre, uint64_t width, uint64_t height);

// The checks every stroke makes before laying dabs: NotFinite for a brush value or point that is NaN or
// infinite, TooLong for a segment of more than MAX_STROKE_DABS dabs; none when the stroke may go ahead.
std::optional<BrushError> stroke_refusal(const Brush& brush, DabPoint start, DabPoint end);

// True when every value of the brush and the points is finite.
bool brush_finite(const Brush& brush);
bool point_finite(DabPoint p);

}  // namespace brush
