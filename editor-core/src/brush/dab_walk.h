#pragma once
// The tile walk every dab operation shares: clip the dab rectangle to each tile it meets, leave tiles the
// selection excludes untouched (and shared), copy on write the rest and call the per-pixel rule where the
// coverage is above 0. Small dabs run on the calling thread, large ones on the shared pool; each pixel belongs to
// one tile, so the result is the same either way.
#include <algorithm>

#include "brush/dab.h"
#include "raster/pool.h"
#include "raster/raster.h"

namespace brush {

// Below this many pixels of rectangle a dab stays on the calling thread.
inline constexpr uint64_t DAB_PARALLEL_PIXELS = 16384;

// Selection sample at (x, y); pixels outside a selection of another size count as not selected.
inline uint16_t selection_at(const RasterU16& sel, uint64_t x, uint64_t y) {
  if (x >= sel.width || y >= sel.height) return 0;
  return sel.pixel_at(x, y);
}

// rule(T& element, float coverage, uint64_t x, uint64_t y). Returns the dab rectangle clipped to the target
// (empty when the dab touches nothing).
template <class T, class Rule>
PixelRect dab_walk(Raster<T>& target, const Brush& brush, DabPoint centre, const RasterU16* selection,
                   Rule&& rule) {
  const PixelRect rect = dab_rect(brush.size, centre, target.width, target.height);
  if (rect.empty() || target.tiles.empty()) return rect;
  const uint64_t tx0 = rect.x0 >> TILE_SHIFT, ty0 = rect.y0 >> TILE_SHIFT;
  const uint64_t tx1 = std::min(target.tiles_x - 1, (rect.x1 - 1) >> TILE_SHIFT);
  const uint64_t ty1 = std::min(target.tiles_y - 1, (rect.y1 - 1) >> TILE_SHIFT);
  const bool aligned = selection != nullptr && selection->same_size(target);

  auto tile = [&](uint64_t tx, uint64_t ty) {
    const uint64_t left = tx << TILE_SHIFT, top = ty << TILE_SHIFT;
    const uint64_t x0 = std::max(rect.x0, left), x1 = std::min(left + TILE_SIDE, rect.x1);
    const uint64_t y0 = std::max(rect.y0, top), y1 = std::min(top + TILE_SIDE, rect.y1);
    if (x0 >= x1 || y0 >= y1) return;
    const size_t ti = static_cast<size_t>(ty * target.tiles_x + tx);
    const uint16_t* sel_tile = aligned ? selection->tiles[ti].data() : nullptr;
    auto sel = [&](uint64_t x, uint64_t y) -> uint16_t {
      return sel_tile ? sel_tile[Raster<T>::element_index(x, y)] : selection_at(*selection, x, y);
    };
    if (selection) {
      bool any = false;
      for (uint64_t y = y0; y < y1 && !any; ++y)
        for (uint64_t x = x0; x < x1; ++x)
          if (sel(x, y) != 0) {
            any = true;
            break;
          }
      if (!any) return;
    }
    T* px = target.tiles[ti].make_mut();
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        float w = dab_weight(brush, centre, x, y);
        if (w > 0.0f && selection) w *= static_cast<float>(sel(x, y)) / 65535.0f;
        if (w > 0.0f) rule(px[Raster<T>::element_index(x, y)], w, x, y);
      }
  };

  if ((rect.x1 - rect.x0) * (rect.y1 - rect.y0) < DAB_PARALLEL_PIXELS) {
    for (uint64_t ty = ty0; ty <= ty1; ++ty)
      for (uint64_t tx = tx0; tx <= tx1; ++tx) tile(tx, ty);
  } else {
    pool::parallel_for(static_cast<size_t>(ty1 - ty0 + 1), [&](size_t row) {
      pool::parallel_for(static_cast<size_t>(tx1 - tx0 + 1), [&](size_t col) { tile(tx0 + col, ty0 + row); });
    });
  }
  return rect;
}

// The smallest rectangle holding both (an empty one counts by its corners too, as the stroke's rectangle does).
inline PixelRect rect_union(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace brush
