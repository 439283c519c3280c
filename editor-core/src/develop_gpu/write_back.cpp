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

template <class Px>
void write_rect(Raster<Px>& raster, std::span<const float> rgb, uint64_t x0, uint64_t y0, uint64_t w, uint64_t h) {
  const uint64_t x1 = std::min(raster.width, x0 + w), y1 = std::min(raster.height, y0 + h);
  if (x1 <= x0 || y1 <= y0 || rgb.size() < w * h * 3) return;
  const uint64_t tx0 = x0 / TILE_SIDE, tx1 = (x1 - 1) / TILE_SIDE;
  const uint64_t ty0 = y0 / TILE_SIDE, ty1 = (y1 - 1) / TILE_SIDE;
  const uint64_t across = tx1 - tx0 + 1;
  pool::parallel_for((ty1 - ty0 + 1) * across, [&](size_t k) {
    if (job::is_cancelled()) return;
    const uint64_t ty = ty0 + k / across, tx = tx0 + k % across;
    Px* tile = raster.tile_mut(ty * raster.tiles_x + tx);
    const uint64_t ya = std::max(y0, ty * TILE_SIDE), yb = std::min(y1, (ty + 1) * TILE_SIDE);
    const uint64_t xa = std::max(x0, tx * TILE_SIDE), xb = std::min(x1, (tx + 1) * TILE_SIDE);
    for (uint64_t y = ya; y < yb; ++y)
      for (uint64_t x = xa; x < xb; ++x)
        tile[Raster<Px>::element_index(x, y)] = OutputPixels<Px>::of(&rgb[((y - y0) * w + (x - x0)) * 3]);
  });
}

template <class Px>
void write_texel_rows(Raster<Px>& raster, const uint8_t* bytes, uint64_t pad, uint64_t sx, uint64_t x0, uint64_t y0,
                      uint64_t w, uint64_t n) {
  const uint64_t x1 = std::min(raster.width, x0 + w), y1 = std::min(raster.height, y0 + n);
  if (x1 <= x0 || y1 <= y0) return;
  const uint64_t tx0 = x0 / TILE_SIDE, tx1 = (x1 - 1) / TILE_SIDE;
  const uint64_t ty0 = y0 / TILE_SIDE, ty1 = (y1 - 1) / TILE_SIDE;
  const uint64_t across = tx1 - tx0 + 1;
  pool::parallel_for((ty1 - ty0 + 1) * across, [&](size_t k) {
    if (job::is_cancelled()) return;
    const uint64_t ty = ty0 + k / across, tx = tx0 + k % across;
    Px* tile = raster.tile_mut(ty * raster.tiles_x + tx);
    const uint64_t ya = std::max(y0, ty * TILE_SIDE), yb = std::min(y1, (ty + 1) * TILE_SIDE);
    const uint64_t xa = std::max(x0, tx * TILE_SIDE), xb = std::min(x1, (tx + 1) * TILE_SIDE);
    for (uint64_t y = ya; y < yb; ++y) {
      const uint8_t* row = bytes + (y - y0) * pad + (sx + xa - x0) * 16;
      for (uint64_t x = xa; x < xb; ++x) {
        float t[4];
        std::memcpy(t, row + (x - xa) * 16, 16);
        tile[Raster<Px>::element_index(x, y)] = OutputPixels<Px>::of(t);
      }
    }
  });
}

template void write_texel_rows<Rgba16>(Raster<Rgba16>&, const uint8_t*, uint64_t, uint64_t, uint64_t, uint64_t,
                                       uint64_t, uint64_t);
template void write_texel_rows<RgbaF32>(Raster<RgbaF32>&, const uint8_t*, uint64_t, uint64_t, uint64_t, uint64_t,
                                        uint64_t, uint64_t);
template void write_rect<Rgba16>(Raster<Rgba16>&, std::span<const float>, uint64_t, uint64_t, uint64_t, uint64_t);
template void write_rect<RgbaF32>(Raster<RgbaF32>&, std::span<const float>, uint64_t, uint64_t, uint64_t, uint64_t);

}  // namespace develop_gpu
