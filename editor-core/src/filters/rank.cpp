#include "filters/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/numeric.h"
#include "raster/job.h"
#include "raster/pool.h"

#include "filters/filter_kernels_impl.h"

using namespace filter_impl;

// ---------------------------------------------------------------------------------------------------------
// Median, minimum and maximum
// ---------------------------------------------------------------------------------------------------------

size_t filter_window_radius(float radius) {
  float r = std::round(radius);
  if (!(r > 0.0f)) return 0;
  return static_cast<size_t>(sat_u64(static_cast<double>(r)));
}

namespace {

// Comparisons that ignore NaN: with one operand NaN the result is the other.
inline float max_ignoring_nan(float a, float b) {
  if (b > a) return b;
  if (a != a) return b;
  return a;
}
inline float min_ignoring_nan(float a, float b) {
  if (b < a) return b;
  if (a != a) return b;
  return a;
}

}  // namespace

void median_filter(std::span<float> plane, size_t width, size_t height, size_t r) {
  if (r == 0 || width == 0 || height == 0) return;
  const size_t n = width * height;
  std::vector<uint16_t> q(n);
  pool::parallel_for_chunks(n, 1 << 15, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) {
      float v = plane[i];
      float c = std::isnan(v) ? 0.0f : clamp01(v);
      q[i] = static_cast<uint16_t>(sat_u16(std::round(c * 1023.0f)));
    }
  });
  const size_t side = 2 * r + 1;
  const uint32_t m = static_cast<uint32_t>(side * side / 2);
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  float* out = plane.data();
  pool::parallel_for_chunks(height, 1, [&](size_t ya, size_t yb) {
    std::vector<const uint16_t*> rows(side);
    uint32_t hist[1024];
    for (size_t y = ya; y < yb; ++y) {
      if (job::is_cancelled()) continue;
      for (size_t i = 0; i < side; ++i)
        rows[i] = q.data() + clampi(static_cast<ptrdiff_t>(y) + static_cast<ptrdiff_t>(i) - rr, height) * width;
      std::fill_n(hist, 1024, 0u);
      for (size_t i = 0; i < side; ++i)
        for (ptrdiff_t j = -rr; j <= rr; ++j) hist[rows[i][clampi(j, width)]]++;
      uint32_t below = 0;
      size_t C = 0;
      while (below + hist[C] <= m) below += hist[C++];
      const uint16_t* own = q.data() + y * width;
      float* o = out + y * width;
      for (size_t x = 0;; ++x) {
        if (C != own[x]) o[x] = static_cast<float>(C) / 1023.0f;
        if (x + 1 == width) break;
        const size_t xo = clampi(static_cast<ptrdiff_t>(x) - rr, width);
        const size_t xi = clampi(static_cast<ptrdiff_t>(x) + rr + 1, width);
        for (size_t i = 0; i < side; ++i) {
          uint16_t a = rows[i][xo];
          uint16_t b = rows[i][xi];
          hist[a]--;
          below -= a < C;
          hist[b]++;
          below += b < C;
        }
        while (below > m) below -= hist[--C];
        while (below + hist[C] <= m) below += hist[C++];
      }
    }
  });
}

namespace {

// Extreme over columns x - r..x + r of every row, limited to the row: the row padded by r copies of its end
// samples, cut into blocks of 2r + 1, with running extremes from each block's two ends.
template <bool MAX>
void min_max_rows(float* plane, size_t width, size_t height, size_t r) {
  const size_t side = 2 * r + 1;
  const size_t padded = width + 2 * r;
  auto op = [](float a, float b) { return MAX ? max_ignoring_nan(a, b) : min_ignoring_nan(a, b); };
  pool::parallel_for_chunks(height, row_grain(width), [&](size_t ya, size_t yb) {
    std::vector<float> pad(padded), left(padded), right(padded);
    for (size_t y = ya; y < yb; ++y) {
      if (job::is_cancelled()) continue;
      float* row = plane + y * width;
      std::fill_n(pad.data(), r, row[0]);
      std::copy_n(row, width, pad.data() + r);
      std::fill_n(pad.data() + r + width, r, row[width - 1]);
      for (size_t b0 = 0; b0 < padded; b0 += side) {
        size_t b1 = std::min(padded, b0 + side);
        left[b0] = pad[b0];
        for (size_t i = b0 + 1; i < b1; ++i) left[i] = op(left[i - 1], pad[i]);
        right[b1 - 1] = pad[b1 - 1];
        for (size_t i = b1 - 1; i > b0; --i) right[i - 1] = op(right[i], pad[i - 1]);
      }
      for (size_t x = 0; x < width; ++x) row[x] = op(right[x], left[x + 2 * r]);
    }
  });
}

}  // namespace

namespace {

// The same extreme down the columns, computed across a strip of columns at once: identical results to
// transposing, filtering the rows and transposing back, without moving the plane twice.
template <bool MAX>
void min_max_columns(float* plane, size_t width, size_t height, size_t r) {
  const size_t side = 2 * r + 1;
  const size_t padded = height + 2 * r;
  const size_t blocks = (padded + side - 1) / side;
  constexpr size_t STRIP = 256;
  const size_t strips = (width + STRIP - 1) / STRIP;
  auto op = [](float a, float b) { return MAX ? max_ignoring_nan(a, b) : min_ignoring_nan(a, b); };
  auto row_at = [&](size_t p) {  // padded row p reads image row clamp(p - r)
    return plane + clampi(static_cast<ptrdiff_t>(p) - static_cast<ptrdiff_t>(r), height) * width;
  };
  // Reads must see the input, so results go to a copy of each strip written back at the end.
  pool::parallel_for(strips, [&](size_t st) {
    if (job::is_cancelled()) return;
    const size_t x0 = st * STRIP;
    const size_t nx = std::min(width, x0 + STRIP) - x0;
    // Running extremes from the top (left) and bottom (right) of each block, for two blocks at a time.
    thread_local std::vector<float> left, right, out;
    left.resize(2 * side * STRIP);
    right.resize(side * STRIP);
    out.resize(height * STRIP);
    auto fill_left = [&](size_t block, float* dst) {
      const size_t b0 = block * side, b1 = std::min(padded, b0 + side);
      std::copy_n(row_at(b0) + x0, nx, dst);
      for (size_t p = b0 + 1; p < b1; ++p) {
        const float* in = row_at(p) + x0;
        float* d = dst + (p - b0) * STRIP;
        const float* prev = d - STRIP;
        for (size_t x = 0; x < nx; ++x) d[x] = op(prev[x], in[x]);
      }
    };
    auto fill_right = [&](size_t block, float* dst) {
      const size_t b0 = block * side, b1 = std::min(padded, b0 + side);
      std::copy_n(row_at(b1 - 1) + x0, nx, dst + (b1 - 1 - b0) * STRIP);
      for (size_t p = b1 - 1; p > b0; --p) {
        const float* in = row_at(p - 1) + x0;
        float* d = dst + (p - 1 - b0) * STRIP;
        const float* next = d + STRIP;
        for (size_t x = 0; x < nx; ++x) d[x] = op(next[x], in[x]);
      }
    };
    float* left_cur = left.data();
    float* left_next = left.data() + side * STRIP;
    fill_left(0, left_cur);
    for (size_t b = 0; b < blocks; ++b) {
      const size_t b0 = b * side;
      if (b0 >= height) break;
      fill_right(b, right.data());
      if (b + 1 < blocks) fill_left(b + 1, left_next);
      for (size_t y = b0; y < std::min(height, b0 + side); ++y) {
        const float* rv = right.data() + (y - b0) * STRIP;
        const size_t q = y + 2 * r;  // in this block or the next
        const float* lv = q < b0 + side ? left_cur + (q - b0) * STRIP : left_next + (q - b0 - side) * STRIP;
        float* o = out.data() + y * STRIP;
        for (size_t x = 0; x < nx; ++x) o[x] = op(rv[x], lv[x]);
      }
      std::swap(left_cur, left_next);
    }
    // Every strip has read all it needs from its own columns only: write back in place.
    for (size_t y = 0; y < height; ++y) std::copy_n(out.data() + y * STRIP, nx, plane + y * width + x0);
  });
}

}  // namespace

void min_max_filter(std::span<float> plane, size_t width, size_t height, size_t r, bool maximum) {
  if (r == 0 || width == 0 || height == 0 || plane.size() < width * height) return;
  // Windows are limited to the image, so any radius beyond its longer side gives the same result.
  r = std::min(r, std::max(width, height));
  if (maximum) {
    min_max_rows<true>(plane.data(), width, height, r);
    min_max_columns<true>(plane.data(), width, height, r);
  } else {
    min_max_rows<false>(plane.data(), width, height, r);
    min_max_columns<false>(plane.data(), width, height, r);
  }
}
