/*
 * Averages each sample over a clipped window in two passes that keep running sums, so the work per
 * sample does not grow with r. Rows are averaged first, one task per row; columns follow in
 * vertical strips, each task with its own sums and buffer. A last pass puts the strips back into
 * row order.
 */
#include "filters/boxmean.h"

#include <algorithm>
#include <cassert>

#include "raster/pool.h"

namespace {

constexpr size_t STRIP = 64;

// One line of n samples at the given stride: running sum over the clipped window.
void box_line(const float* in, size_t stride, float* out, size_t out_stride, size_t n, size_t r) {
  double sum = 0.0;
  // When r + 1 exceeds the line, the first window is simply the whole line.
  size_t first = std::min(n, r + 1);
  for (size_t k = 0; k < first; ++k) sum += in[k * stride];
  for (size_t j = 0; j < n; ++j) {
    size_t hi = std::min(n, j + r + 1);
    size_t lo = j >= r ? j - r : 0;
    out[j * out_stride] = static_cast<float>(sum / static_cast<double>(hi - lo));
    // The window moves on after the output is written. With n = 5 and r = 1, j = 0 averages
    // samples 0..1, then adds sample 2; j = 1 averages 0..2, then adds 3 and drops 0.
    if (j + r + 1 < n) sum += in[(j + r + 1) * stride];
    if (j >= r) sum -= in[(j - r) * stride];
  }
}

}  // namespace

std::vector<float> box_mean_f32(std::span<const float> input, size_t w, size_t h, size_t r) {
  // A zero width has no samples to average; the result is simply empty.
  if (w == 0 || h == 0) return {};
  assert(input.size() >= w * h);
  if (input.size() < w * h) return {};
  const float* src = input.data();

  std::vector<float> rows(w * h, 0.0f);
  pool::parallel_for(h, [&](size_t y) { box_line(src + y * w, 1, rows.data() + y * w, 1, w, r); });

  // Rounded up, so the last strip may be narrower: w = 150 gives strips of 64, 64 and 22.
  size_t strips = (w + STRIP - 1) / STRIP;
  std::vector<std::vector<float>> strip_out(strips);
  pool::parallel_for(strips, [&](size_t s) {
    size_t x0 = s * STRIP;
    size_t sw = std::min(w, x0 + STRIP) - x0;
    std::vector<double> acc(sw, 0.0);
    std::vector<float>& buf = strip_out[s];
    buf.assign(sw * h, 0.0f);
    size_t first = std::min(h, r + 1);
    for (size_t k = 0; k < first; ++k) {
      const float* row = rows.data() + k * w + x0;
      for (size_t i = 0; i < sw; ++i) acc[i] += row[i];
    }
    for (size_t j = 0; j < h; ++j) {
      size_t hi = std::min(h, j + r + 1);
      size_t lo = j >= r ? j - r : 0;
      double count = static_cast<double>(hi - lo);
      float* o = buf.data() + j * sw;
      for (size_t i = 0; i < sw; ++i) o[i] = static_cast<float>(acc[i] / count);
      if (j + r + 1 < h) {
        const float* add = rows.data() + (j + r + 1) * w + x0;
        for (size_t i = 0; i < sw; ++i) acc[i] += add[i];
      }
      if (j >= r) {
        const float* sub = rows.data() + (j - r) * w + x0;
        for (size_t i = 0; i < sw; ++i) acc[i] -= sub[i];
      }
    }
  });
  // The row means are released before the output is allocated, which lowers peak memory.
  rows = {};

  std::vector<float> out(w * h, 0.0f);
  pool::parallel_for(h, [&](size_t y) {
    for (size_t s = 0; s < strips; ++s) {
      size_t x0 = s * STRIP;
      size_t sw = std::min(w, x0 + STRIP) - x0;
      std::copy_n(strip_out[s].data() + y * sw, sw, out.data() + y * w + x0);
    }
  });
  return out;
}
