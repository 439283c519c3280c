/*
 * Moves flat region buffers into tiled rasters. The writers clip the rectangle to the raster,
 * check with covers that the buffer reaches every remaining pixel, and only then touch tiles, so a
 * refusal leaves the raster as it was. Work is split by tile, which means no two tasks write the
 * same one. alpha_rows_to_plane_par and the colour writers edit samples in place through
 * write_rect, while plane_u16_to_f32_tiles_par builds new tiles.
 */
#include "selection/matting_tiles.h"

#include <algorithm>
#include <cmath>

#include "raster/job.h"
#include "raster/pool.h"

namespace {

// NaN is caught first, since converting it to an integer is undefined. Adding 0.5 makes the cast
// round: 0.5 becomes 32767.5 + 0.5 = 32768, and 1.0 becomes 65535.5, which the upper limit brings
// back to 65535.
uint16_t to_u16(float v) {
  if (std::isnan(v)) return 0;
  float c = std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f;
  return static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, c)));
}

// The buffer must hold every pixel of the clipped rectangle at the region's indexing.
bool covers(PixelRect c, size_t len, RegionOrigin at) {
  if (c.empty()) return true;
  // The origin tests come first so that the subtractions cannot wrap. A rectangle wider than the
  // stride would read on into the next buffer row.
  if (c.x0 < at.x0 || c.y0 < at.y0 || c.x1 - at.x0 > at.stride) return false;
  // This is the index of the bottom right pixel. With origin (5, 5), stride 10 and a rectangle
  // ending at (15, 7), it is 9 + 1 * 10 = 19, so 20 entries are needed.
  uint64_t last = (c.x1 - 1 - at.x0) + (c.y1 - 1 - at.y0) * at.stride;
  return last < len;
}

template <class T, class Write>
void write_rect(Raster<T>& dest, PixelRect c, Write&& write) {
  pool::parallel_for(dest.tiles.size(), [&](size_t t) {
    uint64_t tx = t % dest.tiles_x, ty = t / dest.tiles_x;
    uint64_t px0 = std::max(c.x0, tx * TILE_SIDE), px1 = std::min(c.x1, tx * TILE_SIDE + TILE_SIDE);
    uint64_t py0 = std::max(c.y0, ty * TILE_SIDE), py1 = std::min(c.y1, ty * TILE_SIDE + TILE_SIDE);
    // Leaving before make_mut is what keeps tiles outside the rectangle shared.
    if (px0 >= px1 || py0 >= py1) return;
    T* samples = dest.tiles[t].make_mut();
    for (uint64_t y = py0; y < py1; ++y)
      for (uint64_t x = px0; x < px1; ++x) write(samples[Raster<T>::element_index(x, y)], x, y);
  });
}

template <class T, class Px>
bool write_colours(Raster<T>& dest, PixelRect rect, std::span<const RgbF32> colours, RegionOrigin at, Px&& px) {
  PixelRect c = clip_to(rect, dest.width, dest.height);
  if (c.empty()) return true;
  if (!covers(c, colours.size(), at)) return false;
  write_rect(dest, c, [&](T& out, uint64_t x, uint64_t y) {
    // The index is relative to the region's origin, not the rectangle's, so a rectangle may pick
    // out part of a larger buffer.
    px(out, colours[(x - at.x0) + (y - at.y0) * at.stride]);
  });
  return true;
}

}  // namespace

// All four edges are clamped, so a rectangle beyond the raster collapses to an empty one: x from
// 120 to 150 with w = 100 becomes 100 to 100.
PixelRect clip_to(PixelRect r, uint64_t w, uint64_t h) {
  return {std::min(w, r.x0), std::min(h, r.y0), std::min(w, r.x1), std::min(h, r.y1)};
}

bool alpha_rows_to_plane_par(RasterU16& dest, PixelRect rect, std::span<const float> alpha, RegionOrigin at) {
  PixelRect c = clip_to(rect, dest.width, dest.height);
  if (c.empty()) return true;
  if (!covers(c, alpha.size(), at)) return false;
  write_rect(dest, c, [&](uint16_t& out, uint64_t x, uint64_t y) {
    out = to_u16(alpha[(x - at.x0) + (y - at.y0) * at.stride]);
  });
  return true;
}

bool rgb_rows_to_tiles_par(RasterRgbaF32& dest, PixelRect rect, std::span<const RgbF32> colours, RegionOrigin at) {
  return write_colours(dest, rect, colours, at, [](RgbaF32& o, const RgbF32& c) {
    o.r = c.r;
    o.g = c.g;
    o.b = c.b;
  });
}

bool rgb_rows_to_tiles_par(RasterRgba16& dest, PixelRect rect, std::span<const RgbF32> colours, RegionOrigin at) {
  return write_colours(dest, rect, colours, at, [](Rgba16& o, const RgbF32& c) {
    o.r = to_u16(c.r);
    o.g = to_u16(c.g);
    o.b = to_u16(c.b);
  });
}

bool plane_u16_to_f32_tiles_par(RasterF32& dest, float fill, PixelRect rect, std::span<const float> alpha,
                                uint64_t stride, const RasterU16& source) {
  if (!dest.same_size(source) || dest.tiles.size() != source.tiles.size()) return false;
  PixelRect c = clip_to(rect, dest.width, dest.height);
  // The buffer starts at the corner of the unclipped rectangle. An empty clipped rectangle passes,
  // and every pixel then comes from source.
  if (!covers(c, alpha.size(), {rect.x0, rect.y0, stride})) return false;
  const uint64_t w = dest.width, h = dest.height;
  pool::parallel_for(dest.tiles.size(), [&](size_t t) {
    // Cancelling is tested once per tile, and the function still returns true afterwards, so true
    // does not prove that every tile was rebuilt.
    if (job::is_cancelled()) return;
    uint64_t tx = t % dest.tiles_x, ty = t / dest.tiles_x;
    Tile<float> fresh = Tile<float>::filled(fill);
    float* out = fresh.make_mut();
    const uint16_t* src = source.tiles[t].data();
    for (uint64_t j = 0; j < TILE_SIDE && ty * TILE_SIDE + j < h; ++j) {
      uint64_t y = ty * TILE_SIDE + j;
      for (uint64_t i = 0; i < TILE_SIDE && tx * TILE_SIDE + i < w; ++i) {
        uint64_t x = tx * TILE_SIDE + i;
        size_t k = static_cast<size_t>(j * TILE_SIDE + i);
        if (x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1)
          out[k] = alpha[(x - rect.x0) + (y - rect.y0) * stride];
        else
          out[k] = static_cast<float>(src[k]) / 65535.0f;
      }
    }
    // The tile is replaced only once it is filled, so a cancelled run leaves each tile either old
    // or complete.
    dest.tiles[t] = std::move(fresh);
  });
  return true;
}
