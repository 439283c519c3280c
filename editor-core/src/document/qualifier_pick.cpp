/*
 * Gathers the colours around a clicked pixel as OKLCh samples. qualifier_samples sizes a square
 * with qualifier_pick_radius, lets the caller's compositor render the layers for that region, and
 * takes each visible pixel to RGB, through the adjustment's other settings if there is one, and on
 * to OKLCh.
 */
#include "document/qualifier_pick.h"

#include <algorithm>
#include <cmath>

#include "adjust/adjust_color.h"
#include "adjust/grade.h"
#include "base/numeric.h"

namespace adjust {

uint32_t qualifier_pick_radius(uint64_t width, uint64_t height) {
  // A longer side of 1000 gives 3; 100 gives 0.3, which rounds to 0 and is raised to 1; 6000 gives
  // 18, cut to 4.
  const float r = std::round(0.003f * static_cast<float>(std::max(width, height)));
  return static_cast<uint32_t>(std::clamp(r, 1.0f, 4.0f));
}

std::vector<LchSample> qualifier_samples(const Document& document, float x, float y, const RegionCompositor& composite) {
  std::vector<LchSample> out;
  const Layer* layer = document.active_layer();
  if (!layer || !std::isfinite(x) || !std::isfinite(y)) return out;
  // Floor rather than truncation: x = -0.5 becomes -1 and is refused below instead of landing on
  // column 0.
  const int64_t cx = sat_i32(std::floor(static_cast<double>(x))), cy = sat_i32(std::floor(static_cast<double>(y)));
  const int64_t w = static_cast<int64_t>(document.width), h = static_cast<int64_t>(document.height);
  if (cx < 0 || cy < 0 || cx >= w || cy >= h) return out;
  const int64_t r = qualifier_pick_radius(document.width, document.height);
  // The far edges are exclusive: with cx = 0 and r = 3 the columns are 0 to 3, so x1 is 4.
  const PixelRect region{static_cast<uint64_t>(std::max<int64_t>(cx - r, 0)),
                         static_cast<uint64_t>(std::max<int64_t>(cy - r, 0)),
                         static_cast<uint64_t>(std::min<int64_t>(cx + r + 1, w)),
                         static_cast<uint64_t>(std::min<int64_t>(cy + r + 1, h))};
  const Adjustments* adjust = layer->adjustments();
  // end is exclusive: for active index 5 it is 5 with an adjustment layer, which stays out, and 6
  // with any other layer, which is included.
  const size_t end = static_cast<size_t>(document.active) + (adjust ? 0 : 1);
  const std::optional<RasterRgbaF32> below = composite(document, end, region);
  if (!below || below->width != document.width || below->height != document.height) return out;
  // The layer's other settings count (the colour its grade receives); the grade itself stays out.
  std::optional<Prepared> prepared;
  if (adjust) {
    Adjustments neutral = *adjust;
    neutral.grade = Grade{};
    prepared = prepare_adjustment(neutral, document.width, document.height, document.space, document.mode);
  }
  for (uint64_t py = region.y0; py < region.y1; ++py)
    for (uint64_t px = region.x0; px < region.x1; ++px) {
      const RgbaF32& v = below->pixel_at(px, py);
      // Written as a negation so that a NaN alpha is skipped too.
      if (!(v.a > 0.0f)) continue;
      Vec3 c = adjust_color::mode_to_rgb({v.r, v.g, v.b}, document.mode, document.space);
      if (prepared) c = prepared->toned(c);
      const Vec3 lch = grade::linear_srgb_to_oklch(adjust_color::decode_to_working(c, document.space));
      if (std::isfinite(lch[0]) && std::isfinite(lch[1]) && std::isfinite(lch[2])) out.push_back({lch[0], lch[1], lch[2]});
    }
  return out;
}

}  // namespace adjust
