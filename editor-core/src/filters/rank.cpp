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

namespace {

// 10-bit bin of a sample: NaN counts as 0, the rest is clamped to 0..1.
inline uint16_t median_bin(float v) {
  float c = std::isnan(v) ? 0.0f : clamp01(v);
  return static_cast<uint16_t>(sat_u16(std::round(c * 1023.0f)));
}

}  // namespace

namespace {

// The median in bands of rows. bin_row(y, q) fills q with the bins of input row y; row_begin(y, scratch) gives
// the samples of row y to overwrite with medians (the plane's own row, or scratch filled from elsewhere) and
// row_end(y, samples) takes them once the row is done. Rows may be overwritten in place: a band needs the bins
// of r rows on either side and the rows above it are already filtered, so the bins live in a ring of band + 2r
// rows, each row binned once before its samples change.
template <class BinRow, class RowBegin, class RowEnd>
void median_bands(size_t width, size_t height, size_t r, const BinRow& bin_row, const RowBegin& row_begin,
                  const RowEnd& row_end) {
  const size_t band = std::max<size_t>(64, 2 * r);
  const size_t ring_rows = std::min(height, band + 2 * r);
  std::vector<uint16_t> ring(ring_rows * width);
  auto bins = [&](size_t y) { return ring.data() + (y % ring_rows) * width; };
  const size_t side = 2 * r + 1;
  const uint32_t m = static_cast<uint32_t>(side * side / 2);
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  size_t binned = 0;  // rows [0, binned) have their bins (the oldest may have left the ring)
  for (size_t y0 = 0; y0 < height && !job::is_cancelled(); y0 += band) {
    const size_t y1 = std::min(height, y0 + band);
    const size_t need = std::min(height, y1 + r);
    pool::parallel_for_chunks(need - binned, std::max<size_t>(1, (1 << 15) / width), [&](size_t a, size_t b) {
      for (size_t y = binned + a; y < binned + b; ++y) bin_row(y, bins(y));
    });
    binned = need;
    pool::parallel_for_chunks(y1 - y0, 1, [&](size_t ya, size_t yb) {
      std::vector<const uint16_t*> rows(side);
      std::vector<float> scratch(width);
      uint32_t hist[1024];
      for (size_t y = y0 + ya; y < y0 + yb; ++y) {
        if (job::is_cancelled()) continue;
        for (size_t i = 0; i < side; ++i)
          rows[i] = bins(clampi(static_cast<ptrdiff_t>(y) + static_cast<ptrdiff_t>(i) - rr, height));
        std::fill_n(hist, 1024, 0u);
        for (size_t i = 0; i < side; ++i)
          for (ptrdiff_t j = -rr; j <= rr; ++j) hist[rows[i][clampi(j, width)]]++;
        uint32_t below = 0;
        size_t C = 0;
        while (below + hist[C] <= m) below += hist[C++];
        const uint16_t* own = bins(y);
        float* o = row_begin(y, scratch.data());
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
        row_end(y, o);
      }
    });
  }
}

}  // namespace

void median_filter(std::span<float> plane, size_t width, size_t height, size_t r) {
  if (r == 0 || width == 0 || height == 0) return;
  float* p = plane.data();
  median_bands(
      width, height, r,
      [&](size_t y, uint16_t* q) {
        const float* src = p + y * width;
        for (size_t x = 0; x < width; ++x) q[x] = median_bin(src[x]);
      },
      [&](size_t y, float*) { return p + y * width; }, [](size_t, float*) {});
}

namespace filter_impl {

void median_channel(const ChannelIO& io, size_t r) {
  const size_t width = io.width, height = io.height;
  if (width == 0 || height == 0) return;
  auto load = [&](size_t y, float* row) {
    for (size_t x = 0; x < width; ++x) row[x] = io.in(y, x);
  };
  auto store = [&](size_t y, const float* row) {
    for (size_t x = 0; x < width; ++x) io.out(y, x, row[x]);
  };
  if (r == 0) {
    for_rows(height, width, [&](size_t y) {
      std::vector<float> row(width);
      load(y, row.data());
      store(y, row.data());
    });
    return;
  }
  median_bands(
      width, height, r,
      [&](size_t y, uint16_t* q) {
        for (size_t x = 0; x < width; ++x) q[x] = median_bin(io.in(y, x));
      },
      [&](size_t y, float* scratch) {
        load(y, scratch);
        return scratch;
      },
      store);
}

}  // namespace filter_impl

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
  // Reads must see the input, so results wait in a copy until no later block reads their rows: after block b,
  // image rows below (b + 1) side - r are never read again, which covers every output row of block b - 1. Two
  // blocks of results are held per strip rather than the strip's whole height.
  const size_t out_rows = std::min(2 * side, height);
  pool::parallel_for(strips, [&](size_t st) {
    if (job::is_cancelled()) return;
    const size_t x0 = st * STRIP;
    const size_t nx = std::min(width, x0 + STRIP) - x0;
    // Running extremes from the top (left) and bottom (right) of each block, for two blocks at a time.
    std::vector<float> left(2 * side * STRIP), right(side * STRIP), out(out_rows * STRIP);
    auto out_row = [&](size_t y) { return out.data() + (y % out_rows) * STRIP; };
    auto write_back = [&](size_t ya, size_t yb) {
      for (size_t y = ya; y < yb; ++y) std::copy_n(out_row(y), nx, plane + y * width + x0);
    };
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
        float* o = out_row(y);
        for (size_t x = 0; x < nx; ++x) o[x] = op(rv[x], lv[x]);
      }
      if (b > 0) write_back(b0 - side, b0);
      std::swap(left_cur, left_next);
    }
    // The last block's rows (or all of them when one block covers the strip).
    const size_t last_block = (height - 1) / side;
    write_back(last_block * side, height);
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
