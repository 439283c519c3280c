/*
 * Turns brush strokes into per-pixel marks by laying overlapping discs along each path. Each disc
 * is clipped to the rectangle and overwrites earlier marks, so the order of the strokes matters. A
 * stroke with a bad number is dropped whole, before its first disc.
 */
#include "selection/refine_strokes.h"

#include <algorithm>
#include <cmath>

namespace {

// floor/ceil of a float as a pixel bound: negative gives 0, beyond the rectangle is clipped by the caller.
uint64_t to_bound(float v) {
  // The negated test also sends NaN to 0, and the cap just under 2^64 keeps the cast in range,
  // since converting a larger float is undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.8e19f) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

void stamp(float cx, float cy, float R, float value, PixelRect rect, std::span<float> plane) {
  uint64_t xa = std::max(to_bound(std::floor(cx - R)), rect.x0), xb = std::min(to_bound(std::ceil(cx + R)), rect.x1);
  uint64_t ya = std::max(to_bound(std::floor(cy - R)), rect.y0), yb = std::min(to_bound(std::ceil(cy + R)), rect.y1);
  const uint64_t stride = rect.x1 - rect.x0;
  const float r2 = R * R;
  for (uint64_t y = ya; y < yb; ++y) {
    float dy = float(y) + 0.5f - cy;
    for (uint64_t x = xa; x < xb; ++x) {
      float dx = float(x) + 0.5f - cx;
      if (dx * dx + dy * dy <= r2) plane[(y - rect.y0) * stride + (x - rect.x0)] = value;
    }
  }
}

}  // namespace

void paint_refine_strokes(std::span<const RefineStroke> strokes, PixelRect rect, std::span<float> plane) {
  // Dividing avoids a width times height product that could overflow.
  if (rect.empty() || plane.size() / (rect.x1 - rect.x0) < rect.y1 - rect.y0) return;
  for (const RefineStroke& s : strokes) {
    if (s.points.empty() || !std::isfinite(s.radius)) continue;
    const float value = s.restore ? -1.0f : 1.0f;
    const float R = std::max(s.radius, 0.5f);
    const float spacing = std::max(0.3f * R, 0.5f);
    bool finite = true;
    for (const RefinePoint& p : s.points) finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    if (!finite) continue;
    stamp(s.points[0].x, s.points[0].y, R, value, rect, plane);
    for (size_t i = 1; i < s.points.size(); ++i) {
      const RefinePoint p = s.points[i - 1], q = s.points[i];
      const float dx = q.x - p.x, dy = q.y - p.y;
      const float len = std::sqrt(dx * dx + dy * dy);
      // A segment long enough to need more stamps than a float counts exactly is outside any picture.
      const float steps = std::ceil(len / spacing);
      // With R = 10 the spacing is 3, so a segment of length 10 gets 4 steps of 2.5. Counting
      // starts at 1 because the previous point is already stamped.
      const uint64_t n = steps > 1.0f ? (steps < 1e7f ? static_cast<uint64_t>(steps) : 10000000u) : 1;
      for (uint64_t k = 1; k <= n; ++k) {
        float t = float(k) / float(n);
        stamp(p.x + dx * t, p.y + dy * t, R, value, rect, plane);
      }
    }
  }
}
