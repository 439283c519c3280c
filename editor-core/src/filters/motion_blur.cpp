#include "filters/filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "raster/pool.h"

#include "filters/filter_kernels_impl.h"

using namespace filter_impl;

// ---------------------------------------------------------------------------------------------------------
// Transposition and motion blur
// ---------------------------------------------------------------------------------------------------------

std::vector<float> transpose_plane(std::span<const float> plane, size_t width, size_t height) {
  std::vector<float> out(width * height);
  constexpr size_t STRIP = 64;
  const size_t strips = (width + STRIP - 1) / STRIP;
  const float* in = plane.data();
  pool::parallel_for(strips, [&](size_t s) {
    const size_t x0 = s * STRIP;
    const size_t x1 = std::min(width, x0 + STRIP);
    // Blocks of 64 input rows keep both sides of the copy in cache.
    for (size_t yb = 0; yb < height; yb += STRIP) {
      const size_t yb1 = std::min(height, yb + STRIP);
      for (size_t y = yb; y < yb1; ++y) {
        const float* row = in + y * width;
        for (size_t x = x0; x < x1; ++x) out[x * height + y] = row[x];
      }
    }
  });
  return out;
}

namespace {

// Mean of the row, seen as a step function extended by its end samples, over [a, b]; prefix[j] is the
// sum of the first j samples.
inline double window_sum(const float* v, const double* prefix, size_t n, double a, double b) {
  auto sample = [&](int64_t j) -> double {
    if (j < 0) return v[0];
    if (j >= static_cast<int64_t>(n)) return v[n - 1];
    return v[j];
  };
  // Sum of whole samples [i, j) for any integers i <= j.
  auto whole = [&](int64_t i, int64_t j) -> double {
    double total = 0.0;
    int64_t nn = static_cast<int64_t>(n);
    if (i < 0) {
      int64_t e = std::min<int64_t>(j, 0);
      total += static_cast<double>(e - i) * v[0];
      i = e;
    }
    if (i < j && i < nn) {
      int64_t e = std::min(j, nn);
      total += prefix[e] - prefix[i];
      i = e;
    }
    if (i < j) total += static_cast<double>(j - i) * v[n - 1];
    return total;
  };
  double fa = std::floor(a), fb = std::floor(b);
  // Saturated so that absurdly long movements stay defined; the window then reaches far past both ends.
  int64_t ia = sat_i32(fa), ib = sat_i32(fb);
  if (ia == ib) return (b - a) * sample(ia);
  double total = (fa + 1.0 - a) * sample(ia);
  total += whole(ia + 1, ib);
  total += (b - fb) * sample(ib);
  return total;
}

}  // namespace

namespace {
// Linear interpolation down column x of a rows x width plane at row position pos, clamped to [0, last].
inline float column_lerp(const float* plane, size_t width, size_t rows, size_t x, float pos, float last) {
  pos = std::min(last, std::max(0.0f, pos));
  const float fp = std::floor(pos);
  const size_t i0 = static_cast<size_t>(fp);
  const size_t i1 = std::min(i0 + 1, rows - 1);
  const float f = pos - fp;
  const float v0 = plane[i0 * width + x];
  const float v1 = plane[i1 * width + x];
  return v0 + (v1 - v0) * f;
}
}  // namespace

void motion_blur_rows(std::span<float> plane, size_t width, size_t height, float angle, float distance) {
  if (width == 0 || height == 0) return;
  float e = angle;
  if (e > 90.0f) e -= 180.0f;
  const float rad = e * 0.017453292f;
  const float c = std::cos(rad);
  const float s = std::sin(rad);
  const float k = -s / c;
  const float off = std::max(0.0f, static_cast<float>(width - 1) * k);
  const size_t extra = static_cast<size_t>(std::max<int32_t>(0, sat_i32(std::ceil(static_cast<float>(width - 1) * std::fabs(k)))));
  const size_t hb = height + extra + 1;
  std::vector<float> buf(hb * width);
  const float* in = plane.data();
  const float hmax = static_cast<float>(height - 1);

  for_rows(hb, width, [&](size_t R) {
    float* o = buf.data() + R * width;
    for (size_t x = 0; x < width; ++x) {
      o[x] = column_lerp(in, width, height, x, static_cast<float>(R) - off + static_cast<float>(x) * k, hmax);
    }
  });

  const float Lf = std::max(distance * c, 0.5f);
  const double half = static_cast<double>(Lf) / 2.0;
  pool::parallel_for_chunks(hb, row_grain(width), [&](size_t r0, size_t r1) {
    std::vector<double> prefix(width + 1);
    std::vector<float> row(width);
    for (size_t R = r0; R < r1; ++R) {
      float* v = buf.data() + R * width;
      prefix[0] = 0.0;
      for (size_t j = 0; j < width; ++j) prefix[j + 1] = prefix[j] + v[j];
      for (size_t i = 0; i < width; ++i) {
        double centre = static_cast<double>(i) + 0.5;
        row[i] = static_cast<float>(window_sum(v, prefix.data(), width, centre - half, centre + half) /
                                    static_cast<double>(Lf));
      }
      std::copy(row.begin(), row.end(), v);
    }
  });

  const float hbmax = static_cast<float>(hb - 1);
  float* outp = plane.data();
  for_rows(height, width, [&](size_t y) {
    float* o = outp + y * width;
    for (size_t x = 0; x < width; ++x) {
      o[x] = column_lerp(buf.data(), width, hb, x, static_cast<float>(y) + off - static_cast<float>(x) * k, hbmax);
    }
  });
}

namespace filter_impl {

void motion_dispatch(std::span<float> plane, size_t w, size_t h, float angle, float distance) {
  if (w == 0 || h == 0 || !(distance >= 1.0f)) return;
  // A direction or length that is not a number describes no movement.
  if (!std::isfinite(angle) || !std::isfinite(distance)) return;
  float e = std::fmod(angle, 180.0f);
  if (e > 90.0f)
    e -= 180.0f;
  else if (e <= -90.0f)
    e += 180.0f;
  if (std::fabs(e) <= 45.0f) {
    motion_blur_rows(plane, w, h, e, distance);
    return;
  }
  std::vector<float> t = transpose_plane(plane, w, h);
  motion_blur_rows(t, h, w, 90.0f - e, distance);
  std::vector<float> back = transpose_plane(t, h, w);
  std::copy(back.begin(), back.end(), plane.begin());
}

}  // namespace filter_impl
