/*
 * Pulls a liquify result back towards the layer it came from, in place and tile by tile in
 * parallel. For each pixel it first picks the target sample of every channel, from the result or
 * from before, and then blends from before to that target by the coverage.
 */
#include "liquify/limit.h"

#include <algorithm>

#include "base/numeric.h"
#include "raster/pool.h"

namespace liquify {

Result<void, LiquifyError> liquify_limit(const RasterRgba16& before, RasterRgba16& result, PixelRect rect,
                                         const RasterU16* coverage, std::array<bool, 3> channels) {
  if (coverage && !coverage->same_size(result)) return fail(LiquifyError::SizeMismatch);
  const bool all = channels[0] && channels[1] && channels[2];
  if (!coverage && all) return {};
  rect.x1 = std::min({rect.x1, before.width, result.width});
  rect.y1 = std::min({rect.y1, before.height, result.height});
  if (rect.empty()) return {};
  // Tile indices name the same place in both rasters only when the sizes match, so the shared tile
  // shortcut depends on this.
  const bool aligned = before.same_size(result);
  const std::vector<size_t> tiles = result.tiles_in_rect(rect);
  pool::parallel_for(tiles.size(), [&](size_t n) {
    const size_t ti = tiles[n];
    // A tile the result still shares with before holds before's pixels, which any blend leaves as they are.
    if (aligned && result.tiles[ti].same_buffer(before.tiles[ti])) return;
    const uint64_t left = (ti % result.tiles_x) << TILE_SHIFT, top = (ti / result.tiles_x) << TILE_SHIFT;
    const uint64_t x0 = std::max(rect.x0, left), x1 = std::min(rect.x1, left + TILE_SIDE);
    const uint64_t y0 = std::max(rect.y0, top), y1 = std::min(rect.y1, top + TILE_SIDE);
    Rgba16* px = result.tiles[ti].make_mut();
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const Rgba16 e = before.pixel_at(x, y);
        Rgba16& p = px[RasterRgba16::element_index(x, y)];
        float s[4] = {unorm16(p.r), unorm16(p.g), unorm16(p.b), unorm16(p.a)};
        // Once any colour channel is disabled, alpha comes from before as well.
        if (!all) {
          for (int c = 0; c < 3; ++c)
            if (!channels[c]) s[c] = unorm16(e[c]);
          s[3] = unorm16(e.a);
        }
        const float k = coverage ? static_cast<float>(coverage->pixel_at(x, y)) / 65535.0f : 1.0f;
        for (int c = 0; c < 4; ++c) {
          const float ev = unorm16(e[c]);
          // With coverage 13107, k is 0.2, so a sample going from 0.5 to 1.0 ends at 0.6. A
          // channel taken from before has s equal to ev and stays put at any coverage.
          p[c] = quantize16(coverage ? ev + (s[c] - ev) * k : s[c]);
        }
      }
  });
  return {};
}

}  // namespace liquify
