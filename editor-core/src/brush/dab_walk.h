#pragma once
// The tile walk every dab operation shares: clip the dab rectangle to each tile it meets, leave tiles the
// selection excludes untouched (and shared), copy on write the rest and call the per-pixel rule where the
// coverage is above 0. Small dabs run on the calling thread, large ones on the shared pool; the result is the
// same either way.
#include <algorithm>
#include <cmath>

#include "base/numeric.h"

#include "brush/dab.h"
#include "raster/pool.h"
#include "raster/raster.h"
#include "transform/samplers.h"

namespace brush {

// v / 65535 read from the shared table: the same floats as the division, without a division per sample.
inline float unit16(uint16_t v) {
  static const float* const table = transform::unit16_table();
  return table[v];
}

// Below this many pixels of rectangle a dab stays on the calling thread.
inline constexpr uint64_t DAB_PARALLEL_PIXELS = 16384;

// Selection sample at (x, y); pixels outside a selection of another size count as not selected.
inline uint16_t selection_at(const RasterU16& sel, uint64_t x, uint64_t y) {
  if (x >= sel.width || y >= sel.height) return 0;
  return sel.pixel_at(x, y);
}

// rule(T& element, float coverage, uint64_t x, uint64_t y). Returns the dab rectangle clipped to the target
// (empty when the dab touches nothing).
//
// Tiles are first tested against the selection and made writable, then the dab's pixel rows are laid; each
// pixel is written once by one rule call, so splitting the rows among threads gives the same result as one
// thread. A large dab rarely meets more than four tiles, so splitting by rows keeps all the pool's threads busy.
template <class T, class Rule>
PixelRect dab_walk(Raster<T>& target, const Brush& brush, DabPoint centre, const RasterU16* selection,
                   Rule&& rule) {
  const PixelRect rect = dab_rect(brush.size, centre, target.width, target.height);
  if (rect.empty() || target.tiles.empty()) return rect;
  const uint64_t tx0 = rect.x0 >> TILE_SHIFT, ty0 = rect.y0 >> TILE_SHIFT;
  const uint64_t tx1 = std::min(target.tiles_x - 1, (rect.x1 - 1) >> TILE_SHIFT);
  const uint64_t ty1 = std::min(target.tiles_y - 1, (rect.y1 - 1) >> TILE_SHIFT);
  if (tx0 > tx1 || ty0 > ty1) return rect;
  const uint64_t across = tx1 - tx0 + 1;
  const bool aligned = selection != nullptr && selection->same_size(target);
  const float radius = 0.5f * brush.size;

  struct Slot {
    T* px = nullptr;  // null: the tile is left alone (and stays shared)
    const uint16_t* sel = nullptr;
  };
  // Up to a few tiles for any dab the tools make; kept on the stack below that.
  Slot local[16];
  std::vector<Slot> heap;
  const size_t count = static_cast<size_t>(across * (ty1 - ty0 + 1));
  Slot* slots = local;
  if (count > 16) {
    heap.resize(count);
    slots = heap.data();
  }

  auto prepare = [&](size_t k) {
    const uint64_t tx = tx0 + k % across, ty = ty0 + k / across;
    const uint64_t left = tx << TILE_SHIFT, top = ty << TILE_SHIFT;
    const uint64_t x0 = std::max(rect.x0, left), x1 = std::min(left + TILE_SIDE, rect.x1);
    const uint64_t y0 = std::max(rect.y0, top), y1 = std::min(top + TILE_SIDE, rect.y1);
    Slot& slot = slots[k];
    slot = {};
    if (x0 >= x1 || y0 >= y1) return;
    const size_t ti = static_cast<size_t>(ty * target.tiles_x + tx);
    if (selection) {
      // Tested before the copy on write, so a tile the selection leaves out stays shared with the undo states.
      const uint16_t* sel_tile = aligned ? selection->tiles[ti].data() : nullptr;
      bool any = false;
      for (uint64_t y = y0; y < y1 && !any; ++y)
        for (uint64_t x = x0; x < x1; ++x) {
          const uint16_t s = sel_tile ? sel_tile[Raster<T>::element_index(x, y)] : selection_at(*selection, x, y);
          if (s != 0) {
            any = true;
            break;
          }
        }
      if (!any) return;
      slot.sel = sel_tile;
    }
    slot.px = target.tiles[ti].make_mut();
  };

  auto row = [&](uint64_t y) {
    // Only the span of the row near the dab's circle can have weight; a pixel of margin keeps float rounding
    // from cutting one off, and dab_weight still decides every pixel inside.
    const float ey = static_cast<float>(y) + 0.5f - centre.y;
    const float reach = radius * radius - ey * ey;
    if (!(reach > -(2.0f * radius + 1.0f))) return;
    const float half = std::sqrt(std::max(reach, 0.0f)) + 1.0f;
    const uint64_t sx0 = std::max(rect.x0, sat_u64(static_cast<double>(std::floor(centre.x - 0.5f - half))));
    const uint64_t sx1 = std::min(rect.x1, sat_u64(static_cast<double>(std::ceil(centre.x + half))));
    if (sx0 >= sx1) return;
    const uint64_t ty = y >> TILE_SHIFT;
    for (uint64_t tx = sx0 >> TILE_SHIFT; tx <= ((sx1 - 1) >> TILE_SHIFT); ++tx) {
      const Slot& slot = slots[(ty - ty0) * across + (tx - tx0)];
      if (!slot.px) continue;
      const uint64_t x0 = std::max(sx0, tx << TILE_SHIFT), x1 = std::min(sx1, (tx << TILE_SHIFT) + TILE_SIDE);
      for (uint64_t x = x0; x < x1; ++x) {
        float w = dab_weight(brush, centre, x, y);
        if (w > 0.0f && selection) {
          const uint16_t s =
              slot.sel ? slot.sel[Raster<T>::element_index(x, y)] : selection_at(*selection, x, y);
          w *= static_cast<float>(s) / 65535.0f;
        }
        if (w > 0.0f) rule(slot.px[Raster<T>::element_index(x, y)], w, x, y);
      }
    }
  };

  if ((rect.x1 - rect.x0) * (rect.y1 - rect.y0) < DAB_PARALLEL_PIXELS) {
    for (size_t k = 0; k < count; ++k) prepare(k);
    for (uint64_t y = rect.y0; y < rect.y1; ++y) row(y);
  } else {
    pool::parallel_for(count, prepare);
    pool::parallel_for_chunks(static_cast<size_t>(rect.y1 - rect.y0), 8, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) row(rect.y0 + i);
    });
  }
  return rect;
}

// The smallest rectangle holding both (an empty one counts by its corners too, as the stroke's rectangle does).
inline PixelRect rect_union(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace brush
