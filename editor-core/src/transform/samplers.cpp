/*
 * Reads tiled rasters at fractional positions by blending the four nearest pixels. Both samplers
 * shift the position by half a pixel, split it into an integer cell and a fraction, fetch the
 * neighbours and pass them to the same interpolation. The colour sampler also weights by alpha
 * before blending and divides it out afterwards, taking its 0..1 values from a shared lookup
 * table.
 */
#include "transform/samplers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// std::floor, inline for the magnitudes pixel positions have (below 2^23 every float converts to int32 exactly).
inline float fast_floor(float v) {
  // Written as a negation so that NaN takes the std::floor path as well; casting NaN or a huge
  // float to int32_t would be undefined.
  if (!(std::abs(v) < 8388608.0f)) return std::floor(v);
  const float t = static_cast<float>(static_cast<int32_t>(v));
  // The cast truncates toward zero, so negative fractions need a step down: -1.25 becomes -1, then
  // -2.
  return t > v ? t - 1.0f : t;
}

// floor(v) as a signed integer; NaN gives 0 and values past the range saturate (and so lie outside).
int64_t floor_i64(float f) {
  if (std::isnan(f)) return 0;
  if (f <= -9.2233720e18f) return INT64_MIN;
  if (f >= 9.2233720e18f) return INT64_MAX;
  return static_cast<int64_t>(f);
}

template <class T>
bool inside(const Raster<T>& r, int64_t i, int64_t j) {
  return i >= 0 && j >= 0 && static_cast<uint64_t>(i) < r.width && static_cast<uint64_t>(j) < r.height;
}

float lerp2(float p00, float p10, float p01, float p11, float fx, float fy) {
  const float top = p00 + fx * (p10 - p00);
  const float bottom = p01 + fx * (p11 - p01);
  return top + fy * (bottom - top);
}

std::array<float, 4> premultiplied(const float* unit, const Rgba16& p) {
  const float a = unit[p.a];
  return {unit[p.r] * a, unit[p.g] * a, unit[p.b] * a, a};
}

}  // namespace

namespace transform {

const float* unit16_table() {
  // Built once on the first call; initialization of a function-local static is thread-safe. The
  // array is never freed, so callers may keep the pointer.
  static const float* table = [] {
    float* t = new float[65536];
    for (uint32_t v = 0; v < 65536; ++v) t[v] = static_cast<float>(v) / 65535.0f;
    return t;
  }();
  return table;
}

}  // namespace transform

float sample_plane_bilinear(const RasterU16& plane, float x, float y, float outside) {
  // The shift puts pixel centres on whole numbers: x = 3.0 gives u = 2.5, so pixels 2 and 3 weigh
  // one half each.
  const float u = x - 0.5f, v = y - 0.5f;
  const float fu = fast_floor(u), fv = fast_floor(v);
  const int64_t x0 = floor_i64(fu), y0 = floor_i64(fv);
  const float fx = u - fu, fy = v - fv;
  auto at = [&](int64_t i, int64_t j) {
    return inside(plane, i, j) ? plane.pixel_at(uint64_t(i), uint64_t(j)) / 65535.0f : outside;
  };
  // x0 + 1 cannot overflow harmfully: a saturated x0 is far outside and x0 + 1 only wraps from INT64_MAX.
  const int64_t x1 = x0 == INT64_MAX ? x0 : x0 + 1, y1 = y0 == INT64_MAX ? y0 : y0 + 1;
  return lerp2(at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y1), fx, fy);
}

namespace transform {

std::array<float, 4> sample_rgba_bilinear(const RasterRgba16& r, float x, float y) {
  const float u = x - 0.5f, v = y - 0.5f;
  const float fu = fast_floor(u), fv = fast_floor(v);
  const int64_t x0 = floor_i64(fu), y0 = floor_i64(fv);
  const float fx = u - fu, fy = v - fv;
  const float* unit = unit16_table();
  std::array<float, 4> p00, p10, p01, p11;
  // The last column and row of a tile are excluded, because there the right or lower neighbour
  // lives in another tile and base[1] or base[TILE_SIDE] would read the wrong element.
  if (x0 >= 0 && y0 >= 0 && uint64_t(x0) + 1 < r.width && uint64_t(y0) + 1 < r.height &&
      (uint64_t(x0) & TILE_MASK) != TILE_MASK && (uint64_t(y0) & TILE_MASK) != TILE_MASK) {
    // All four neighbours in one tile: one lookup.
    const Rgba16* base = r.tiles[r.tile_index(uint64_t(x0), uint64_t(y0))].data() +
                         RasterRgba16::element_index(uint64_t(x0), uint64_t(y0));
    p00 = premultiplied(unit, base[0]);
    p10 = premultiplied(unit, base[1]);
    p01 = premultiplied(unit, base[TILE_SIDE]);
    p11 = premultiplied(unit, base[TILE_SIDE + 1]);
  } else {
    auto at = [&](int64_t i, int64_t j) -> std::array<float, 4> {
      if (!inside(r, i, j)) return {0, 0, 0, 0};
      return premultiplied(unit, r.pixel_at(uint64_t(i), uint64_t(j)));
    };
    const int64_t x1 = x0 == INT64_MAX ? x0 : x0 + 1, y1 = y0 == INT64_MAX ? y0 : y0 + 1;
    p00 = at(x0, y0);
    p10 = at(x1, y0);
    p01 = at(x0, y1);
    p11 = at(x1, y1);
  }
  std::array<float, 4> s;
  for (int k = 0; k < 4; ++k) s[k] = lerp2(p00[k], p10[k], p01[k], p11[k], fx, fy);
  // The negated test also turns a NaN alpha, which a NaN position produces through fx or fy, into
  // the clear pixel.
  if (!(s[3] > 0.000001f)) return {0, 0, 0, 0};
  // Dividing by alpha restores straight colour: halfway between opaque red and a clear pixel the
  // sums are (0.5, 0, 0, 0.5), which gives (1, 0, 0, 0.5), still full red.
  return {s[0] / s[3], s[1] / s[3], s[2] / s[3], std::min(s[3], 1.0f)};
}

}  // namespace transform
