/*
 * Crops, turns, shifts, reframes and coarsens 16-bit rasters, with one template per operation
 * behind thin functions for RGBA pixels and single planes. Crop, shift and reframe all come down
 * to a covered destination rectangle plus a source offset, which from_region_rows copies over a
 * fill. Quarter turns build their destination tiles themselves, and the 8-bit rounding works on
 * distinct tiles so that unchanged ones stay shared. Turning and rounding check for cancellation
 * per tile and still return a raster of full size.
 */
#include <algorithm>

#include "raster/raster_geometry.h"
#include "raster/region_edits.h"

namespace {

// What shows where the source does not reach: 65535 for a plane, all channels zero (transparent)
// for RGBA.
template <TileElement T>
T fill_of() {
  if constexpr (std::is_same_v<T, uint16_t>)
    return uint16_t{0xFFFF};
  else
    return T{};
}

template <TileElement T>
Raster<T> cropped_any(const Raster<T>& src, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
  // A reversed rectangle gives a size of 0 and no wrapped unsigned difference.
  const uint64_t w = x1 > x0 ? x1 - x0 : 0, h = y1 > y0 ? y1 - y0 : 0;
  // Only the part of the rectangle inside the source is copied: a raster of another size is never read
  // outside its tile grid.
  const uint64_t cw = x0 < src.width ? std::min(w, src.width - x0) : 0;
  // The test against the source size comes before the subtraction, which would otherwise wrap.
  // Rows 80 to 150 of a 100-row source give h = 70 and ch = 20; the other 50 rows hold the fill.
  const uint64_t ch = y0 < src.height ? std::min(h, src.height - y0) : 0;
  return from_region_rows(w, h, fill_of<T>(), PixelRect{0, 0, cw, ch}, src, OffsetSource{x0, y0});
}

// Destination block [xs, xe) x [ys, ye) of a quarter turn, written into the tile buffer at (ox, oy).
template <TileElement T>
void turn_block(const Raster<T>& src, bool clockwise, T* buf, uint64_t ox, uint64_t oy, uint64_t xs, uint64_t xe,
                uint64_t ys, uint64_t ye) {
  // These are the source's sizes; the destination is H wide and W high.
  const uint64_t W = src.width, H = src.height;
  // Walk the source rows that feed the block so that reads run along source rows; the writes go down a
  // destination column. Blocks of 32 keep both sides in cache.
  constexpr uint64_t B = 32;
  for (uint64_t by = ys; by < ye; by += B) {
    const uint64_t bye = std::min(ye, by + B);
    for (uint64_t bx = xs; bx < xe; bx += B) {
      const uint64_t bxe = std::min(xe, bx + B);
      for (uint64_t x = bx; x < bxe; ++x) {
        // Destination column x comes from one source row.
        const uint64_t sy = clockwise ? H - 1 - x : x;
        // Tile row and row offset are fixed for the whole destination column, so the inner loop
        // only has to find the tile column.
        const uint64_t ty = sy >> 8;
        const size_t row_base = static_cast<size_t>((sy & 255) << 8);
        for (uint64_t y = by; y < bye; ++y) {
          // A source 3 wide and 2 high shows the mapping: clockwise, destination (0, 0) reads sx =
          // 0, sy = 1, the bottom-left pixel; the other way it reads sx = 2, sy = 0, the top-right
          // one.
          const uint64_t sx = clockwise ? y : W - 1 - y;
          const T* tile = src.tiles[static_cast<size_t>(ty * src.tiles_x + (sx >> 8))].data();
          buf[(y - oy) * TILE_SIDE + (x - ox)] = tile[row_base + (sx & 255)];
        }
      }
    }
  }
}

template <TileElement T>
Raster<T> rotated_any(const Raster<T>& src, bool clockwise) {
  const uint64_t W = src.width, H = src.height;
  // Width and height are swapped. Starting from the fill means tiles skipped after a cancel hold
  // valid samples.
  Raster<T> out = Raster<T>::filled(H, W, fill_of<T>());
  if (W == 0 || H == 0) return out;
  pool::parallel_for(out.tiles.size(), [&](size_t t) {
    if (job::is_cancelled()) return;
    const uint64_t tx = t % out.tiles_x, ty = t / out.tiles_x;
    const uint64_t xs = tx * TILE_SIDE, xe = std::min(H, xs + TILE_SIDE);
    const uint64_t ys = ty * TILE_SIDE, ye = std::min(W, ys + TILE_SIDE);
    // Only a tile the turn overwrites completely may start uninitialized; tiles at the right and
    // bottom edges need the fill in their margin.
    const bool whole = xe - xs == TILE_SIDE && ye - ys == TILE_SIDE;
    Tile<T> tile = whole ? Tile<T>::uninitialized() : Tile<T>::filled(fill_of<T>());
    turn_block(src, clockwise, tile.make_mut(), xs, ys, xs, xe, ys, ye);
    out.tiles[t] = std::move(tile);
  });
  return out;
}

inline uint16_t to_8bit(uint16_t v) {
  // Rounds to the nearest of 256 levels and spreads it over 16 bits: 1000 becomes 3.89, then 4,
  // then 4 * 257 = 1028. 65535 stays 65535, and a value already on a level maps to itself.
  const float q = std::round(static_cast<float>(v) / 65535.0f * 255.0f);
  return static_cast<uint16_t>(static_cast<uint32_t>(q) * 257u);
}
inline Rgba16 to_8bit(Rgba16 p) { return {to_8bit(p.r), to_8bit(p.g), to_8bit(p.b), to_8bit(p.a)}; }

template <TileElement T>
Raster<T> to_8bit_any(const Raster<T>& src) {
  return map_changed_tiles(src, [](const Tile<T>& tile) -> std::optional<Tile<T>> {
    // Returning nothing keeps the old tile, so a cancelled run can leave rounded and unrounded
    // tiles side by side.
    if (job::is_cancelled()) return std::nullopt;
    const T* s = tile.data();
    size_t i = 0;
    // Looks for the first sample that rounding would change. If there is none, the tile stays
    // shared and nothing is allocated; otherwise the second loop carries on from that sample, as
    // those before it are already right in the copy.
    for (; i < TILE_SAMPLES; ++i)
      if (!(to_8bit(s[i]) == s[i])) break;
    if (i == TILE_SAMPLES) return std::nullopt;
    Tile<T> copy = Tile<T>::copy_of(s);
    T* o = copy.make_mut();
    for (; i < TILE_SAMPLES; ++i) o[i] = to_8bit(s[i]);
    return copy;
  });
}

}  // namespace

RasterRgba16 cropped(const RasterRgba16& source, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
  return cropped_any(source, x0, y0, x1, y1);
}
RasterU16 plane_cropped(const RasterU16& source, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
  return cropped_any(source, x0, y0, x1, y1);
}
RasterRgba16 rotated_quarter(const RasterRgba16& source, bool clockwise) { return rotated_any(source, clockwise); }
RasterU16 plane_rotated_quarter(const RasterU16& source, bool clockwise) { return rotated_any(source, clockwise); }

RasterRgba16 shifted(const RasterRgba16& source, int64_t dx, int64_t dy) {
  const int64_t w = static_cast<int64_t>(std::min<uint64_t>(source.width, INT64_MAX / 4));
  const int64_t h = static_cast<int64_t>(std::min<uint64_t>(source.height, INT64_MAX / 4));
  // A shift by the full size already moves everything out, so larger ones are cut to it. This also
  // keeps w + dx and -dx from overflowing.
  dx = std::clamp<int64_t>(dx, -w, w);
  dy = std::clamp<int64_t>(dy, -h, h);
  // With w = 100, dx = 30 covers columns 30 to 100 and dx = -30 covers 0 to 70; the rest becomes
  // transparent.
  PixelRect covered{static_cast<uint64_t>(std::clamp<int64_t>(dx, 0, w)),
                    static_cast<uint64_t>(std::clamp<int64_t>(dy, 0, h)),
                    static_cast<uint64_t>(std::clamp<int64_t>(w + dx, 0, w)),
                    static_cast<uint64_t>(std::clamp<int64_t>(h + dy, 0, h))};
  // Source column x - dx: the offset wraps as an unsigned value, which is exact for every covered x.
  OffsetSource off{static_cast<uint64_t>(-dx), static_cast<uint64_t>(-dy)};
  RasterRgba16 out = from_region_rows(source.width, source.height, Rgba16{}, covered, source, off);
  // Tiles that came out as a single value, such as the uncovered area, are made to share one
  // buffer.
  share_uniform_tiles(out);
  return out;
}

namespace {
template <TileElement T>
Raster<T> reframe_any(const Raster<T>& src, uint64_t w, uint64_t h, int64_t ox, int64_t oy, const T& fill) {
  // Offsets and sizes are each held to a quarter of the int64 range, so the sums below cannot
  // overflow.
  const int64_t lim = INT64_MAX / 4;
  auto clampi = [&](int64_t v, uint64_t hi) { return static_cast<uint64_t>(std::clamp<int64_t>(v, 0, std::min<int64_t>(static_cast<int64_t>(std::min<uint64_t>(hi, lim)), lim))); };
  ox = std::clamp<int64_t>(ox, -lim, lim);
  oy = std::clamp<int64_t>(oy, -lim, lim);
  const int64_t sw = static_cast<int64_t>(std::min<uint64_t>(src.width, lim));
  const int64_t sh = static_cast<int64_t>(std::min<uint64_t>(src.height, lim));
  // The source's top-left corner lands at (ox, oy) of the new frame. A source 100 wide with ox =
  // -20 and w = 50 covers columns 0 to 50, and column 0 reads source column 20.
  const PixelRect overlap{clampi(ox, w), clampi(oy, h), clampi(ox + sw, w), clampi(oy + sh, h)};
  // Source column x - ox: the unsigned offset wraps, which is exact for every covered x.
  Raster<T> out = from_region_rows(w, h, fill, overlap, src,
                                   OffsetSource{static_cast<uint64_t>(-ox), static_cast<uint64_t>(-oy)});
  share_uniform_tiles(out);
  return out;
}
}  // namespace

RasterRgba16 reframe_rgba(const RasterRgba16& source, uint64_t w, uint64_t h, int64_t off_x, int64_t off_y,
                          Rgba16 fill) {
  return reframe_any(source, w, h, off_x, off_y, fill);
}
RasterU16 reframe_plane(const RasterU16& source, uint64_t w, uint64_t h, int64_t off_x, int64_t off_y,
                        uint16_t fill) {
  return reframe_any(source, w, h, off_x, off_y, fill);
}

// Storage stays at 16 bits per channel; only the values are coarsened, alpha included.
RasterRgba16 to_8bit_precision(const RasterRgba16& source) { return to_8bit_any(source); }
RasterU16 plane_to_8bit_precision(const RasterU16& source) { return to_8bit_any(source); }
