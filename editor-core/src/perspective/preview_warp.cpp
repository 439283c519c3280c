/*
 * Fills the output rows in parallel, projecting each pixel centre through the matrix and blending
 * the four source pixels around the result. Rows share only the read-only input and each writes
 * its own stretch of the output, so no locking is needed. The output starts all zero, so a pixel
 * left by an early exit stays transparent.
 */
#include "perspective/preview_warp.h"

#include <cmath>

#include "raster/pool.h"

namespace perspective {

namespace {

// std::floor, inline below 2^52 where the int64 conversion is exact.
inline double fast_floor(double v) {
  // Negated so that NaN also goes to std::floor; casting NaN or infinity to int64 would be
  // undefined.
  if (!(std::abs(v) < 4503599627370496.0)) return std::floor(v);
  const double t = static_cast<double>(static_cast<int64_t>(v));
  // The cast truncates towards zero: -1.25 becomes -1, above the input, so it steps down to -2.
  return t > v ? t - 1.0 : t;
}

int64_t floor_i64(double v) {
  const double f = fast_floor(v);
  if (std::isnan(f)) return 0;
  if (f <= -9.2233720368547758e18) return INT64_MIN;
  if (f >= 9.2233720368547758e18) return INT64_MAX;
  return static_cast<int64_t>(f);
}

// Rounded with halves away from zero, clamped to 0..255 (NaN gives 0).
uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 254.5f) return 255;
  const int i = static_cast<int>(v);
  return static_cast<uint8_t>(i + (v - static_cast<float>(i) >= 0.5f ? 1 : 0));
}

}  // namespace

std::vector<uint8_t> warp_preview_rgba8(std::span<const uint8_t> image, uint64_t w, uint64_t h, const Homography& m) {
  std::vector<uint8_t> out(static_cast<size_t>(w * h * 4), 0);
  if (image.size() < out.size()) return out;
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) {
    uint8_t* row = out.data() + y * w * 4;
    const double Y = static_cast<double>(y) + 0.5;
    for (uint64_t x = 0; x < w; ++x) {
      const double X = static_cast<double>(x) + 0.5;
      const double den = m[6] * X + m[7] * Y + m[8];
      if (!(den > 1e-9)) continue;
      // The half pixels cancel under the identity matrix: x = 3 gives u = 3 and no blending.
      const double u = (m[0] * X + m[1] * Y + m[2]) / den - 0.5;
      const double v = (m[3] * X + m[4] * Y + m[5]) / den - 0.5;
      const int64_t x0 = floor_i64(u), y0 = floor_i64(v);
      const float fx = static_cast<float>(u - static_cast<double>(x0));
      const float fy = static_cast<float>(v - static_cast<double>(y0));
      // A saturated corner lies far outside, and so do its neighbours.
      if (x0 == INT64_MAX || y0 == INT64_MAX) continue;
      float q[4][4];  // per neighbour: R*a, G*a, B*a, a
      for (int k = 0; k < 4; ++k) {
        // Bit 0 of k steps right and bit 1 steps down, giving top left, top right, bottom left,
        // bottom right.
        const int64_t i = x0 + (k & 1), j = y0 + (k >> 1);
        const bool in = i >= 0 && j >= 0 && uint64_t(i) < w && uint64_t(j) < h;
        if (!in) {
          q[k][0] = q[k][1] = q[k][2] = q[k][3] = 0.0f;
          continue;
        }
        const uint8_t* p = image.data() + (uint64_t(j) * w + uint64_t(i)) * 4;
        const float a = p[3];
        // Weighting by alpha keeps the colour of transparent neighbours from bleeding in; dividing
        // by s below takes the weight out again.
        q[k][0] = float(p[0]) * a, q[k][1] = float(p[1]) * a, q[k][2] = float(p[2]) * a, q[k][3] = a;
      }
      float val[4];
      for (int c = 0; c < 4; ++c) {
        const float top = q[0][c] + fx * (q[1][c] - q[0][c]);
        const float bottom = q[2][c] + fx * (q[3][c] - q[2][c]);
        val[c] = top + fy * (bottom - top);
      }
      const float s = val[3];
      if (!(s > 0.5f)) continue;
      uint8_t* d = row + x * 4;
      d[0] = to_byte(val[0] / s), d[1] = to_byte(val[1] / s), d[2] = to_byte(val[2] / s), d[3] = to_byte(s);
    }
  });
  return out;
}

}  // namespace perspective
