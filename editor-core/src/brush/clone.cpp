/*
 * Composites source pixels at an offset onto a target along a segment, and fills part of a raster
 * with white under a snapshot's alpha. A stroke is refused before any pixel changes; then
 * stroke_dab_points gives the centres and dab_walk applies one blending rule per covered pixel,
 * dab after dab, so overlapping dabs build up. The fill hands out its tiles to the pool instead.
 */
#include "brush/clone.h"

#include <cmath>
#include <optional>

#include "base/numeric.h"
#include "brush/dab_walk.h"
#include "transform/samplers.h"

namespace brush {

Result<PixelRect, BrushError> clone_stamp_stroke(RasterRgba16& target, const RasterRgba16& source, float ox,
                                                 float oy, const Brush& brush, DabPoint start, DabPoint end,
                                                 const RasterU16* selection) {
  if (!std::isfinite(ox) || !std::isfinite(oy)) return fail(BrushError::NotFinite);
  if (auto refusal = stroke_refusal(brush, start, end)) return fail(*refusal);
  // Passed the target itself, the dabs read a copy of its tile handles: the tiles they write are copied on write,
  // so no dab reads a pixel that another thread is writing or that this call has already painted.
  const RasterRgba16 own = &source == &target ? target : RasterRgba16();
  const RasterRgba16& src = &source == &target ? own : source;
  auto rule = [&](Rgba16& p, float w, uint64_t x, uint64_t y) {
    const auto s = sample_rgba_bilinear(src, static_cast<float>(x) + 0.5f + ox, static_cast<float>(y) + 0.5f + oy);
    const float k = w * s[3];
    // Leaving here keeps a2 above 0 for the division below.
    if (!(k > 0.0f)) return;
    const float a = unit16(p.a);
    const float a2 = k + a * (1.0f - k);
    // Straight colours are weighted by their alphas and divided by the resulting alpha. With k =
    // 0.5, an opaque pixel gets an even mix, while a clear one takes the source colour at alpha
    // 0.5.
    for (int ch = 0; ch < 3; ++ch) p[ch] = quantize16((s[ch] * k + unit16(p[ch]) * a * (1.0f - k)) / a2);
    p.a = quantize16(a2);
  };
  std::optional<PixelRect> changed;
  for (const DabPoint& c : stroke_dab_points(brush.size, start, end)) {
    const PixelRect r = dab_walk(target, brush, c, selection, rule);
    changed = changed ? rect_union(*changed, r) : r;
  }
  // There is at least one centre, so changed has been set.
  return *changed;
}

Result<void, BrushError> fill_k_source_tile(RasterRgba16& k_source, const RasterRgba16& snapshot, PixelRect rect) {
  // Checked first, because the loop uses the same tile and element indices for both rasters.
  if (!k_source.same_size(snapshot)) return fail(BrushError::SizeMismatch);
  rect.x1 = std::min(rect.x1, k_source.width);
  rect.y1 = std::min(rect.y1, k_source.height);
  const std::vector<size_t> tiles = k_source.tiles_in_rect(rect);
  pool::parallel_for(tiles.size(), [&](size_t n) {
    const size_t ti = tiles[n];
    const uint64_t left = (ti % k_source.tiles_x) << TILE_SHIFT, top = (ti / k_source.tiles_x) << TILE_SHIFT;
    const uint64_t x0 = std::max(rect.x0, left), x1 = std::min(rect.x1, left + TILE_SIDE);
    const uint64_t y0 = std::max(rect.y0, top), y1 = std::min(rect.y1, top + TILE_SIDE);
    Rgba16* out = k_source.tiles[ti].make_mut();
    const Rgba16* in = snapshot.tiles[ti].data();
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const size_t i = RasterRgba16::element_index(x, y);
        out[i] = {65535, 65535, 65535, in[i].a};
      }
  });
  return {};
}

}  // namespace brush
