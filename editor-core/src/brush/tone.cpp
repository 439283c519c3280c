/*
 * Lightens or darkens pixels dab by dab. For each pixel the rule derives a luminance, turns it
 * through range_weight into a small step s, and applies s either to each channel on its own or,
 * with protect, to the luminance, scaling the channels to match. pull_back then brings
 * overshooting channels back to 1.
 */
#include "brush/tone.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/numeric.h"
#include "brush/dab_walk.h"

namespace brush {
namespace {

// At y 0.25 the shadows weigh 0.5625, the midtones 0.75 and the highlights 0.0625.
float range_weight(ToneRange range, float y) {
  const float yc = std::min(y, 1.0f);
  switch (range) {
    case ToneRange::Shadows: return (1.0f - yc) * (1.0f - yc);
    case ToneRange::Midtones: return 4.0f * yc * (1.0f - yc);
    case ToneRange::Highlights: break;
  }
  return yc * yc;
}

// Pulls channels towards the target luminance h so that the largest lands on 1 instead of clipping.
void pull_back(float* c, int n, float h) {
  float m = -INFINITY;
  for (int i = 0; i < n; ++i)
    if (!std::isnan(c[i])) m = std::max(m, c[i]);
  if (!(m > 1.0f)) return;
  // With h 0.7 and a largest channel of 1.2, f is 0.3 / 0.5 = 0.6: 1.2 lands on 1 and 0.6 moves to
  // 0.64. The floor on the divisor avoids dividing by almost nothing.
  const float f = (1.0f - h) / std::max(m - h, 0.000001f);
  for (int i = 0; i < n; ++i) c[i] = h + (c[i] - h) * f;
}

}  // namespace

Result<PixelRect, BrushError> dodge_burn_stroke(RasterRgba16& target, float size, float hardness, bool lab,
                                                bool dodge, ToneRange range, float exposure, bool protect,
                                                DabPoint start, DabPoint end, const RasterU16* selection) {
  const Brush brush{size, hardness, exposure};
  if (auto refusal = stroke_refusal(brush, start, end)) return fail(*refusal);
  if (static_cast<uint8_t>(range) > 2) range = ToneRange::Highlights;
  const int n = lab ? 1 : 3;
  auto rule = [&](Rgba16& p, float w, uint64_t, uint64_t) {
    float c[3] = {unit16(p.r), unit16(p.g), unit16(p.b)};
    const float y = lab ? 0.0722f * c[0] + (0.7152f * c[0] + 0.2126f * c[0])
                        : 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    // At full weight one dab goes 5% of the way, so strength builds up over overlapping dabs.
    const float s = clamp01(w * 0.05f * range_weight(range, y));
    if (!protect) {
      for (int i = 0; i < n; ++i) c[i] = dodge ? c[i] + s * (1.0f - c[i]) : c[i] * (1.0f - s);
    } else {
      const float h = dodge ? y + s * (1.0f - y) : (1.0f - s) * y;
      // Near black there is no usable ratio h / y, so the channels are set to the new luminance, a
      // neutral grey.
      if (y <= 0.00001f) {
        for (int i = 0; i < n; ++i) c[i] = h;
      } else {
        for (int i = 0; i < n; ++i) c[i] = c[i] * h / y;
        pull_back(c, n, h);
      }
    }
    for (int i = 0; i < n; ++i) p[i] = quantize16(c[i]);
  };
  std::optional<PixelRect> changed;
  for (const DabPoint& c : stroke_dab_points(size, start, end)) {
    const PixelRect r = dab_walk(target, brush, c, selection, rule);
    changed = changed ? rect_union(*changed, r) : r;
  }
  return *changed;
}

}  // namespace brush
