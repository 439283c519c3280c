/*
 * Blends dabs into pixels through dab_walk, which hands each callback a pixel and its weight w.
 * paint_stroke walks the dabs between two points and joins their rectangles, while
 * dab_weight_tiles does a single dab on a one-channel plane. Both check their numbers before the
 * first pixel changes.
 */
#include "brush/paint.h"

#include <cmath>

#include "base/numeric.h"
#include "brush/dab_walk.h"

namespace brush {

Result<PixelRect, BrushError> paint_stroke(RasterRgba16& target, const Brush& brush, const PaintMode& mode,
                                           DabPoint start, DabPoint end, const RasterU16* selection) {
  if (auto refusal = stroke_refusal(brush, start, end)) return fail(*refusal);
  // A null colour means the mode is not PaintColor, and the stroke then erases.
  const PaintColor* colour = std::get_if<PaintColor>(&mode);
  if (colour && !(std::isfinite(colour->r) && std::isfinite(colour->g) && std::isfinite(colour->b)))
    return fail(BrushError::NotFinite);
  std::optional<PixelRect> changed;
  for (const DabPoint& c : stroke_dab_points(brush.size, start, end)) {
    PixelRect r;
    if (colour) {
      const float col[3] = {colour->r, colour->g, colour->b};
      r = dab_walk(target, brush, c, selection, [&](Rgba16& p, float w, uint64_t, uint64_t) {
        const float a = unit16(p.a);
        // On a transparent pixel the result is the brush colour with alpha w; at w 0.5 on opaque
        // black, white gives 0.5 and alpha stays 1.
        const float a2 = w + a * (1.0f - w);
        for (int ch = 0; ch < 3; ++ch)
          p[ch] = quantize16((col[ch] * w + unit16(p[ch]) * a * (1.0f - w)) / a2);
        p.a = quantize16(a2);
      });
    } else {
      // Erasing scales alpha and leaves the colour channels alone: w 0.25 takes 0.8 to 0.6.
      r = dab_walk(target, brush, c, selection,
                   [](Rgba16& p, float w, uint64_t, uint64_t) { p.a = quantize16((1.0f - w) * unit16(p.a)); });
    }
    changed = changed ? rect_union(*changed, r) : r;
  }
  return *changed;
}

Result<void, BrushError> dab_weight_tiles(RasterU16& plane, const Brush& brush, float value, DabPoint centre,
                                          const RasterU16* selection) {
  if (!brush_finite(brush) || !point_finite(centre) || !std::isfinite(value)) return fail(BrushError::NotFinite);
  dab_walk(plane, brush, centre, selection, [&](uint16_t& s, float w, uint64_t, uint64_t) {
    const float v = unit16(s);
    s = quantize16(v + w * (value - v));
  });
  return {};
}

}  // namespace brush
