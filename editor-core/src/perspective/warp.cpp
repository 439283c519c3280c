#include "perspective/warp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "raster/job.h"
#include "raster/pool.h"
#include "transform/samplers.h"

namespace perspective {

namespace {

struct GridPoint {
  bool valid = false;
  double x = 0, y = 0;
};

GridPoint map_centre(const Homography& m, double x, double y) {
  const double w = m[6] * x + m[7] * y + m[8];
  if (!(w > 1e-9)) return {};
  return {true, (m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

// Drives the per-tile work shared by both warps. `one(x, y)` samples and quantises at a source position,
// `many(samples, k)` averages k x k quantised sub-samples (invalid ones hold the default value).
template <class T, class One, class Many>
Raster<T> warp_tiles(uint64_t width, uint64_t height, const T& initial, const Homography& m, One&& one,
                     Many&& many) {
  Raster<T> out = Raster<T>::filled(width, height, initial);
  if (width == 0 || height == 0) return out;
  pool::parallel_for(out.tiles.size(), [&](size_t t) {
    if (job::is_cancelled()) return;
    const uint64_t c0 = (t % out.tiles_x) * TILE_SIDE, r0 = (t / out.tiles_x) * TILE_SIDE;
    const uint64_t c1 = std::min(width, c0 + TILE_SIDE), r1 = std::min(height, r0 + TILE_SIDE);
    const uint64_t gw = c1 - c0 + 1, gh = r1 - r0 + 1;
    // Each centre is mapped once and serves as a pixel, its left neighbour's right and its upper neighbour's
    // lower point.
    std::vector<GridPoint> grid(gw * gh);
    for (uint64_t r = r0; r <= r1; ++r)
      for (uint64_t c = c0; c <= c1; ++c)
        grid[(r - r0) * gw + (c - c0)] = map_centre(m, static_cast<double>(c) + 0.5, static_cast<double>(r) + 0.5);
    Tile<T> tile = Tile<T>::filled(initial);
    T* data = tile.make_mut();
    std::array<T, 16> subs;
    for (uint64_t r = r0; r < r1; ++r)
      for (uint64_t c = c0; c < c1; ++c) {
        const GridPoint& g = grid[(r - r0) * gw + (c - c0)];
        const GridPoint& gx = grid[(r - r0) * gw + (c - c0) + 1];
        const GridPoint& gy = grid[(r - r0 + 1) * gw + (c - c0)];
        T& px = data[Raster<T>::element_index(c, r)];
        if (!g.valid || !gx.valid || !gy.valid) {
          px = initial;
          continue;
        }
        // n = ceil(d) for the longer step d, decided on squares: d <= 1 is d^2 <= 1 and so on (NaN takes one
        // sample), which spares two hypot calls per pixel.
        const double ax = gx.x - g.x, ay = gx.y - g.y, bx = gy.x - g.x, by = gy.y - g.y;
        const double d2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
        const uint64_t n = !(d2 > 1.0) ? 1 : d2 <= 4.0 ? 2 : d2 <= 9.0 ? 3 : 4;
        if (n < 2) {
          px = one(static_cast<float>(g.x), static_cast<float>(g.y));
          continue;
        }
        const uint64_t k = n;
        for (uint64_t j = 0; j < k; ++j)
          for (uint64_t i = 0; i < k; ++i) {
            const GridPoint s = map_centre(m, static_cast<double>(c) + (static_cast<double>(i) + 0.5) / double(k),
                                           static_cast<double>(r) + (static_cast<double>(j) + 0.5) / double(k));
            subs[j * k + i] = s.valid ? one(static_cast<float>(s.x), static_cast<float>(s.y)) : initial;
          }
        px = many(subs, k);
      }
    out.tiles[t] = std::move(tile);
  });
  return out;
}

}  // namespace

RasterRgba16 warp_rgba_homography(const RasterRgba16& src, const Homography& m) {
  auto one = [&](float x, float y) {
    const std::array<float, 4> s = transform::sample_rgba_bilinear(src, x, y);
    return Rgba16{quantize16(s[0]), quantize16(s[1]), quantize16(s[2]), quantize16(s[3])};
  };
  // Colour is averaged with alpha weights (transparent sub-samples lend none), alpha plainly.
  const float* unit = transform::unit16_table();
  auto many = [unit](const std::array<Rgba16, 16>& subs, uint64_t k) {
    float a_sum = 0, r_sum = 0, g_sum = 0, b_sum = 0;
    for (uint64_t s = 0; s < k * k; ++s) {
      const float a = unit[subs[s].a];
      a_sum += a;
      r_sum += a * unit[subs[s].r];
      g_sum += a * unit[subs[s].g];
      b_sum += a * unit[subs[s].b];
    }
    if (!(a_sum > 0.000001f)) return Rgba16{};
    const float kk = static_cast<float>(k * k);
    return Rgba16{quantize16(std::max(r_sum / a_sum, 0.0f)), quantize16(std::max(g_sum / a_sum, 0.0f)),
                  quantize16(std::max(b_sum / a_sum, 0.0f)), quantize16(a_sum / kk)};
  };
  return warp_tiles<Rgba16>(src.width, src.height, Rgba16{}, m, one, many);
}

RasterU16 warp_plane_homography(const RasterU16& src, const Homography& m, uint16_t fill, float outside) {
  auto one = [&](float x, float y) { return quantize16(sample_plane_bilinear(src, x, y, outside)); };
  auto many = [](const std::array<uint16_t, 16>& subs, uint64_t k) {
    float sum = 0;
    for (uint64_t s = 0; s < k * k; ++s) sum += subs[s] / 65535.0f;
    return quantize16(sum / static_cast<float>(k * k));
  };
  return warp_tiles<uint16_t>(src.width, src.height, fill, m, one, many);
}

}  // namespace perspective
