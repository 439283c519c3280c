/*
 * Both filters rewrite a row-major plane of width times height floats in place and treat samples
 * beyond an edge as copies of the edge sample. The median slides a histogram of 10-bit levels
 * along each row. Motion blur folds its angle, transposes the plane when the direction is steeper
 * than 45 degrees, and hands it to motion_rows, which resamples through column_lerp and averages
 * through window_sum. No state outlives a call.
 */
#pragma once
// Median and motion blur as they were computed before they worked in bands: whole scratch planes, one pass at a
// time, on one thread. The banded kernels must give exactly these samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/numeric.h"

namespace whole_plane {

// n must be at least 1, since n - 1 would wrap at zero; median returns early on empty planes for
// this reason.
inline size_t clampi(ptrdiff_t v, size_t n) { return v < 0 ? 0 : (size_t(v) >= n ? n - 1 : size_t(v)); }

inline void median(std::vector<float>& plane, size_t width, size_t height, size_t r) {
  if (r == 0 || width == 0 || height == 0) return;
  std::vector<uint16_t> q(width * height);
  for (size_t i = 0; i < q.size(); ++i) {
    float v = plane[i];
    // NaN has to be replaced before the clamp, which would pass it through and leave no valid
    // histogram bin.
    float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    q[i] = static_cast<uint16_t>(sat_u16(std::round(c * 1023.0f)));
  }
  const size_t side = 2 * r + 1;
  // Zero-based rank of the middle sample: r = 1 gives 9 / 2 = 4, the fifth smallest of nine.
  const uint32_t m = static_cast<uint32_t>(side * side / 2);
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  for (size_t y = 0; y < height; ++y) {
    uint32_t hist[1024] = {};
    for (ptrdiff_t i = -rr; i <= rr; ++i)
      for (ptrdiff_t j = -rr; j <= rr; ++j)
        hist[q[clampi(ptrdiff_t(y) + i, height) * width + clampi(j, width)]]++;
    for (size_t x = 0; x < width; ++x) {
      if (x > 0)
        for (ptrdiff_t i = -rr; i <= rr; ++i) {
          const size_t row = clampi(ptrdiff_t(y) + i, height) * width;
          // The leaving column was counted under the same clamped index, so no bin drops below
          // zero, even at the edges.
          hist[q[row + clampi(ptrdiff_t(x) - rr - 1, width)]]--;
          hist[q[row + clampi(ptrdiff_t(x) + rr, width)]]++;
        }
      uint32_t below = 0;
      size_t c = 0;
      while (below + hist[c] <= m) below += hist[c++];
      // A pixel already at the median level keeps its exact float, including values outside 0..1
      // or NaN, instead of being rounded to 1/1023 steps.
      if (c != q[y * width + x]) plane[y * width + x] = static_cast<float>(c) / 1023.0f;
    }
  }
}

inline std::vector<float> transpose(const std::vector<float>& p, size_t w, size_t h) {
  std::vector<float> t(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) t[x * h + y] = p[y * w + x];
  return t;
}

// Mean of a row seen as a step function extended by its end samples, over [a, b]; prefix[j] sums the first j.
inline double window_sum(const float* v, const double* prefix, size_t n, double a, double b) {
  auto sample = [&](int64_t j) -> double { return v[j < 0 ? 0 : (j >= int64_t(n) ? int64_t(n) - 1 : j)]; };
  auto whole = [&](int64_t i, int64_t j) -> double {
    double total = 0.0;
    const int64_t nn = int64_t(n);
    // Cells i up to but excluding j split into those before the row, inside it and past it; only
    // the inside part uses prefix, which needs n + 1 entries.
    if (i < 0) {
      int64_t e = std::min<int64_t>(j, 0);
      total += double(e - i) * v[0];
      i = e;
    }
    if (i < j && i < nn) {
      int64_t e = std::min(j, nn);
      total += prefix[e] - prefix[i];
      i = e;
    }
    if (i < j) total += double(j - i) * v[n - 1];
    return total;
  };
  double fa = std::floor(a), fb = std::floor(b);
  int64_t ia = sat_i32(fa), ib = sat_i32(fb);
  // Within one cell the two partial ends below would overlap. Otherwise, a = -1.5 and b = 1.5 give
  // 0.5 v[0], then v[0] + v[0], then 0.5 v[1].
  if (ia == ib) return (b - a) * sample(ia);
  double total = (fa + 1.0 - a) * sample(ia);
  total += whole(ia + 1, ib);
  total += (b - fb) * sample(ib);
  return total;
}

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

// Shear the rows into a taller plane, average along its rows, shear back.
inline void motion_rows(std::vector<float>& plane, size_t width, size_t height, float angle, float distance) {
  float e = angle;
  // The transposed call can pass up to 180: e = -60 arrives as 150 and becomes -30, which keeps
  // the cosine well away from zero.
  if (e > 90.0f) e -= 180.0f;
  const float rad = e * 0.017453292f;
  const float c = std::cos(rad), s = std::sin(rad);
  const float k = -s / c;
  // With a positive slope the shear reaches above row 0, so this offset shifts everything down to
  // keep buffer rows non-negative.
  const float off = std::max(0.0f, static_cast<float>(width - 1) * k);
  const size_t extra =
      static_cast<size_t>(std::max<int32_t>(0, sat_i32(std::ceil(static_cast<float>(width - 1) * std::fabs(k)))));
  const size_t hb = height + extra + 1;
  std::vector<float> buf(hb * width);
  const float hmax = static_cast<float>(height - 1);
  for (size_t R = 0; R < hb; ++R)
    for (size_t x = 0; x < width; ++x)
      buf[R * width + x] = column_lerp(plane.data(), width, height, x,
                                       static_cast<float>(R) - off + static_cast<float>(x) * k, hmax);
  // A step of one column covers 1 / c along the blur direction, so distance 20 at 45 degrees spans
  // about 14.14 columns.
  const float Lf = std::max(distance * c, 0.5f);
  const double half = static_cast<double>(Lf) / 2.0;
  std::vector<double> prefix(width + 1);
  std::vector<float> row(width);
  for (size_t R = 0; R < hb; ++R) {
    float* v = buf.data() + R * width;
    for (size_t j = 0; j < width; ++j) prefix[j + 1] = prefix[j] + v[j];
    for (size_t i = 0; i < width; ++i) {
      const double centre = static_cast<double>(i) + 0.5;
      row[i] = static_cast<float>(window_sum(v, prefix.data(), width, centre - half, centre + half) /
                                  static_cast<double>(Lf));
    }
    // Results wait in row until here because window_sum still reads the unblurred samples of v.
    std::copy(row.begin(), row.end(), v);
  }
  const float hbmax = static_cast<float>(hb - 1);
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x)
      plane[y * width + x] =
          column_lerp(buf.data(), width, hb, x, static_cast<float>(y) + off - static_cast<float>(x) * k, hbmax);
}

inline void motion(std::vector<float>& plane, size_t w, size_t h, float angle, float distance) {
  if (w == 0 || h == 0 || !(distance >= 1.0f)) return;
  // Infinite input stops here; a NaN distance already failed the negated comparison above.
  if (!std::isfinite(angle) || !std::isfinite(distance)) return;
  float e = std::fmod(angle, 180.0f);
  if (e > 90.0f)
    e -= 180.0f;
  else if (e <= -90.0f)
    e += 180.0f;
  if (std::fabs(e) <= 45.0f) {
    motion_rows(plane, w, h, e, distance);
    return;
  }
  std::vector<float> t = transpose(plane, w, h);
  // Swapping the axes turns angle e into 90 - e, and width and height trade places.
  motion_rows(t, h, w, 90.0f - e, distance);
  plane = transpose(t, h, w);
}

}  // namespace whole_plane
