/*
 * Blends synthesized pixels into a tiled raster and copies float rows out for a preview. The
 * parallel entry points clip the work rectangle to the raster, hand one tile row to a pool unit,
 * and run the matching tile kernel on each tile. Both kernels share write_tile, which selects the
 * hole pixels, and blend, which mixes old and new colour; they differ in how a pixel is stored.
 */
#include "inpaint/write_back.h"

#include <algorithm>

#include "raster/pool.h"

namespace inpaint {

namespace {

inline uint16_t to16(float v) {
  const float c = std::min(1.0f, std::max(0.0f, v)) * 65535.0f + 0.5f;
  return static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, c)));
}

inline RgbaF32 blend(const RgbaF32& u, const RgbaF32& f, float w, bool composite) {
  if (!composite)
    return {u.r + w * (f.r - u.r), u.g + w * (f.g - u.g), u.b + w * (f.b - u.b), u.a + w * (f.a - u.a)};
  // Source-over with straight alpha. With u.a = 1, f.a = 0.5 and w = 0.5, a is 0.25, A is 1 and
  // the old colour keeps 0.75.
  const float a = w * f.a;
  const float A = (1.0f - a) * u.a + a;
  // Avoids dividing by a vanishing alpha; such a pixel becomes transparent black.
  if (!(A > 0.000001f)) return {0, 0, 0, 0};
  const float k = (1.0f - a) * u.a;
  return {(k * u.r + a * f.r) / A, (k * u.g + a * f.g) / A, (k * u.b + a * f.b) / A, A};
}

// The part of tile (tx, ty) inside the rectangle and the raster, or an empty rectangle.
template <class T>
PixelRect tile_part(const Raster<T>& r, uint64_t tx, uint64_t ty, const WriteBack& c) {
  PixelRect p;
  p.x0 = std::max(tx * TILE_SIDE, c.rect.x0);
  p.y0 = std::max(ty * TILE_SIDE, c.rect.y0);
  p.x1 = std::min({tx * TILE_SIDE + TILE_SIDE, c.rect.x1, r.width});
  p.y1 = std::min({ty * TILE_SIDE + TILE_SIDE, c.rect.y1, r.height});
  return p;
}

bool has_hole(const PixelRect& p, const WriteBack& c) {
  for (uint64_t y = p.y0; y < p.y1; ++y) {
    const uint8_t* row = c.hole->data() + (y - c.rect.y0) * c.row;
    for (uint64_t x = p.x0; x < p.x1; ++x)
      if (row[x - c.rect.x0]) return true;
  }
  return false;
}

template <class T, class Store>
void write_tile(Raster<T>& target, uint64_t tx, uint64_t ty, const WriteBack& c, Store&& store) {
  if (tx >= target.tiles_x || ty >= target.tiles_y) return;
  const PixelRect p = tile_part(target, tx, ty, c);
  if (p.empty() || !has_hole(p, c)) return;
  // Asked for after the hole test, so a tile without hole pixels is never made writable.
  T* data = target.tile_mut(static_cast<size_t>(ty * target.tiles_x + tx));
  for (uint64_t y = p.y0; y < p.y1; ++y)
    for (uint64_t x = p.x0; x < p.x1; ++x) {
      // Mask, weight and fill are indexed from the rectangle's corner: with x0 = 10, y0 = 20 and
      // row = 5, pixel (12, 21) is element 7.
      const size_t i = (y - c.rect.y0) * c.row + (x - c.rect.x0);
      if (!(*c.hole)[i]) continue;
      store(data[Raster<T>::element_index(x, y)], (*c.weight)[i], (*c.fill)[i]);
    }
}

template <class T, class F>
void tiles_par(Raster<T>& target, const WriteBack& c, F&& one) {
  if (c.rect.empty() || target.width == 0 || target.height == 0) return;
  const uint64_t xe = std::min(c.rect.x1, target.width), ye = std::min(c.rect.y1, target.height);
  if (c.rect.x0 >= xe || c.rect.y0 >= ye) return;
  // The early return above guarantees ye > y0, so ye - 1 cannot wrap and names the last row
  // covered.
  const uint64_t ty0 = c.rect.y0 >> TILE_SHIFT, ty1 = std::min((ye - 1) >> TILE_SHIFT, target.tiles_y - 1);
  const uint64_t tx0 = c.rect.x0 >> TILE_SHIFT, tx1 = std::min((xe - 1) >> TILE_SHIFT, target.tiles_x - 1);
  if (ty0 > ty1 || tx0 > tx1) return;
  // One tile row per unit: no two units touch the same tile.
  pool::parallel_for(ty1 - ty0 + 1, [&](size_t k) {
    for (uint64_t tx = tx0; tx <= tx1; ++tx) one(tx, ty0 + k);
  });
}

}  // namespace

void write_back_tile(RasterRgba16& target, uint64_t tx, uint64_t ty, const WriteBack& ctx) {
  write_tile(target, tx, ty, ctx, [&](Rgba16& px, float w, const RgbaF32& f) {
    const RgbaF32 u{px.r / 65535.0f, px.g / 65535.0f, px.b / 65535.0f, px.a / 65535.0f};
    const RgbaF32 o = blend(u, f, w, ctx.composite);
    px = Rgba16{to16(o.r), to16(o.g), to16(o.b), to16(o.a)};
  });
}

void write_back_par(RasterRgba16& target, const WriteBack& ctx) {
  tiles_par(target, ctx, [&](uint64_t tx, uint64_t ty) { write_back_tile(target, tx, ty, ctx); });
}

void preview_write_tile(RasterRgbaF32& target, uint64_t tx, uint64_t ty, const WriteBack& ctx) {
  write_tile(target, tx, ty, ctx,
             [&](RgbaF32& px, float w, const RgbaF32& f) { px = blend(px, f, w, ctx.composite); });
}

void preview_tiles_par(RasterRgbaF32& target, const WriteBack& ctx) {
  tiles_par(target, ctx, [&](uint64_t tx, uint64_t ty) { preview_write_tile(target, tx, ty, ctx); });
}

std::vector<RgbaF32> preview_collect_par(const RasterRgbaF32& source, uint64_t x0, uint64_t y0, uint64_t width,
                                         uint64_t rows) {
  std::vector<RgbaF32> out(width * rows);
  // A request reaching past the raster yields an empty vector, not a partly filled one.
  if (x0 + width > source.width || y0 + rows > source.height) return {};
  pool::parallel_for(rows, [&](size_t r) {
    for (uint64_t x = 0; x < width; ++x) out[r * width + x] = source.pixel_at(x0 + x, y0 + r);
  });
  return out;
}

}  // namespace inpaint
