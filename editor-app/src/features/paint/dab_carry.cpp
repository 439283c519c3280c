/*
 * Turns a segment into evenly spaced dab points, with the carry linking one segment to the next.
 */
#include "features/paint/dab_carry.h"

#include <algorithm>
#include <cmath>

float dab_spacing(float size) { return std::max(0.12f * size, 1.0f); }

std::vector<brush::DabPoint> place_dabs(std::optional<float>& carry, float size, brush::DabPoint a, brush::DabPoint b,
                                        size_t max_dabs) {
  std::vector<brush::DabPoint> out;
  const float s = dab_spacing(size);
  if (!std::isfinite(s) || !std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
    return out;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(d)) return out;
  // Size 50 gives a spacing of 6; with a carry of 4 the first dab lies 2 along.
  const float next = carry ? s - *carry : 0.0f;
  if (next <= d + 0.0001f && (d + 0.0001f - next) / s >= static_cast<float>(max_dabs)) return out;
  // Each distance from the segment's start, not a running sum, so long segments keep their spacing.
  float t = next;
  for (size_t k = 1; t <= d + 0.0001f; t = next + static_cast<float>(k++) * s) {
    if (d > 0.0f)
      out.push_back({a.x + dx * (t / d), a.y + dy * (t / d)});
    else
      out.push_back(a);
  }
  // Here t is one spacing past the last dab: for d 10 and dabs at 2 and 8, t is 14 and the carry
  // 2.
  carry = std::max(0.0f, d + s - t);
  return out;
}
