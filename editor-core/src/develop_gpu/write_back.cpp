/*
 * Writes rectangles of float pixels into a tiled raster, converting each to the raster's own pixel
 * type. Both public writers describe through a callback where the source pixel for a raster
 * position lies; the shared tile loop clips, splits the work by tile and stores the results.
 */
#include "develop_gpu/write_back.h"

#include <algorithm>
#include <cstring>

#include "gpu/transfer.h"
#include "raster/job.h"
#include "raster/pool.h"

namespace develop_gpu {

Rgba16 OutputPixels<Rgba16>::of(const float* rgb) {
  return {gpu::unit_to_u16(rgb[0]), gpu::unit_to_u16(rgb[1]), gpu::unit_to_u16(rgb[2]), 65535};
}

namespace {

// Calls pixel(x, y) for every pixel of x0..x1 x y0..y1 (clipped to the raster) and stores its result there, in
// parallel over the tiles met (each made the raster's own first); tiles are skipped once the job is cancelled.
template <class Px, class PixelOf>
void write_pixels(Raster<Px>& raster, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, const PixelOf& pixel) {
  x1 = std::min(raster.width, x1);
  y1 = std::min(raster.height, y1);
  // Returns before the subtractions below: with x1 = 0, x1 - 1 would wrap around to a huge tile
  // index.
  if (x1 <= x0 || y1 <= y0) return;
  const uint64_t tx0 = x0 / TILE_SIDE, tx1 = (x1 - 1) / TILE_SIDE;
  const uint64_t ty0 = y0 / TILE_SIDE, ty1 = (y1 - 1) / TILE_SIDE;
  const uint64_t across = tx1 - tx0 + 1;
  pool::parallel_for((ty1 - ty0 + 1) * across, [&](size_t k) {
    if (job::is_cancelled()) return;
    // Each k names a different tile, so no two tasks write the same pixels. With across = 3, k = 4
    // is the second tile of the second row met.
    const uint64_t ty = ty0 + k / across, tx = tx0 + k % across;
    Px* tile = raster.tile_mut(ty * raster.tiles_x + tx);
    const uint64_t ya = std::max(y0, ty * TILE_SIDE), yb = std::min(y1, (ty + 1) * TILE_SIDE);
    const uint64_t xa = std::max(x0, tx * TILE_SIDE), xb = std::min(x1, (tx + 1) * TILE_SIDE);
    for (uint64_t y = ya; y < yb; ++y)
      for (uint64_t x = xa; x < xb; ++x) tile[Raster<Px>::element_index(x, y)] = pixel(x, y);
  });
}

}  // namespace

template <class Px>
void write_rect(Raster<Px>& raster, std::span<const float> rgb, uint64_t x0, uint64_t y0, uint64_t w, uint64_t h) {
  // A span too short for the whole rectangle writes nothing, so the indexing below stays inside
  // it.
  if (rgb.size() < w * h * 3) return;
  write_pixels(raster, x0, y0, x0 + w, y0 + h, [&](uint64_t x, uint64_t y) {
    // x and y are raster positions, so the origin is taken off first. The stride stays the
    // unclipped w, which keeps rows aligned when the raster cuts the rectangle.
    return OutputPixels<Px>::of(&rgb[((y - y0) * w + (x - x0)) * 3]);
  });
}

template <class Px>
void write_texel_rows(Raster<Px>& raster, const uint8_t* bytes, uint64_t pad, uint64_t sx, uint64_t x0, uint64_t y0,
                      uint64_t w, uint64_t n) {
  write_pixels(raster, x0, y0, x0 + w, y0 + n, [&](uint64_t x, uint64_t y) {
    float t[4];
    // Copied rather than cast, as the byte pointer promises no float alignment. With sx = 2, the
    // pixel at x0 starts 32 bytes into its row.
    std::memcpy(t, bytes + (y - y0) * pad + (sx + x - x0) * 16, 16);
    return OutputPixels<Px>::of(t);
  });
}

// The template bodies live in this source file, so each pixel type that other sources use has to
// be instantiated here.
template void write_texel_rows<Rgba16>(Raster<Rgba16>&, const uint8_t*, uint64_t, uint64_t, uint64_t, uint64_t,
                                       uint64_t, uint64_t);
template void write_texel_rows<RgbaF32>(Raster<RgbaF32>&, const uint8_t*, uint64_t, uint64_t, uint64_t, uint64_t,
                                        uint64_t, uint64_t);
template void write_rect<Rgba16>(Raster<Rgba16>&, std::span<const float>, uint64_t, uint64_t, uint64_t, uint64_t);
template void write_rect<RgbaF32>(Raster<RgbaF32>&, std::span<const float>, uint64_t, uint64_t, uint64_t, uint64_t);

}  // namespace develop_gpu
