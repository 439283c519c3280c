/*
 * Builds the exact Euclidean distance transform out of two one-dimensional passes, and holds the
 * per-pixel joins of the refine step. distance_transform seeds mask pixels with 0 and the others
 * with the sentinel, runs the row pass, transposes so that columns lie in rows, runs the same pass
 * again, transposes back and takes square roots. The values stay squared until that last step,
 * because only squares add up across the two axes. Parallel chunks write separate elements, so no
 * locking is needed.
 */
#include "selection/matting_planes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "raster/pool.h"

namespace {

constexpr size_t BLOCK = 64;

// f is a double copy of the row, v the heads of the parabolas on the lower envelope and z the
// borders between them: parabola k is lowest from z[k] to z[k + 1]. The caller passes the vectors
// in so that one chunk reuses them for all its rows.
void squared_distance_row(float* row, size_t n, std::vector<double>& f, std::vector<size_t>& v,
                          std::vector<double>& z) {
  if (n == 0) return;
  f.resize(n);
  v.assign(n, 0);
  z.assign(n + 1, 0.0);
  for (size_t i = 0; i < n; ++i) f[i] = row[i];
  const double inf = std::numeric_limits<double>::infinity();
  // Squares are exact as integers before the conversion, so large rows keep whole-number parabola heads.
  auto sq = [](size_t q) { return static_cast<double>(static_cast<uint64_t>(q) * static_cast<uint64_t>(q)); };
  size_t k = 0;
  v[0] = 0;
  z[0] = -inf;
  z[1] = inf;
  for (size_t q = 1; q < n; ++q) {
    double s;
    for (;;) {
      size_t vk = v[k];
      // s is where the parabolas of q and v[k] cross. With f = 0 at 0 and at 3, s = 9 / 6 = 1.5,
      // so pixels 0 and 1 belong to the first and 2 and 3 to the second.
      s = ((f[q] + sq(q)) - (f[vk] + sq(vk))) / (2.0 * static_cast<double>(q - vk));
      // A crossing at or before the start of the last parabola means that one is nowhere lowest,
      // so it is dropped and q is tested against the one before.
      if (z[k] >= s && k > 0) {
        --k;
        continue;
      }
      break;
    }
    // z[0] is minus infinity, so the envelope never empties: k stops at 0.
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = inf;
  }
  k = 0;
  for (size_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<double>(q)) ++k;
    double d = static_cast<double>(q) - static_cast<double>(v[k]);
    double val = std::min(d * d + f[v[k]], static_cast<double>(DISTANCE_SENTINEL));
    row[q] = static_cast<float>(val);
  }
}

}  // namespace

void squared_distance_rows(std::span<float> buffer, size_t n) {
  if (n == 0) return;
  size_t rows = buffer.size() / n;
  pool::parallel_for_chunks(rows, 1, [&](size_t begin, size_t end) {
    std::vector<double> f, z;
    std::vector<size_t> v;
    for (size_t y = begin; y < end; ++y) squared_distance_row(buffer.data() + y * n, n, f, v, z);
  });
}

std::vector<float> transpose_f32(std::span<const float> src, size_t w, size_t h) {
  if (w == 0 || h == 0 || src.size() < w * h) return {};
  std::vector<float> out(w * h, 0.0f);
  // Each chunk takes 64 source columns, which are 64 whole output rows, so tasks never share a
  // row. The count rounds up: w = 130 gives 3 chunks, the last with 2 columns.
  size_t chunks = (w + BLOCK - 1) / BLOCK;
  pool::parallel_for(chunks, [&](size_t c) {
    size_t cx0 = c * BLOCK, cx1 = std::min(w, cx0 + BLOCK);
    for (size_t by = 0; by < h; by += BLOCK) {
      size_t by1 = std::min(h, by + BLOCK);
      for (size_t x = cx0; x < cx1; ++x) {
        float* o = out.data() + x * h;
        for (size_t y = by; y < by1; ++y) o[y] = src[y * w + x];
      }
    }
  });
  return out;
}

std::vector<float> distance_transform(std::span<const uint8_t> mask, size_t w, size_t h) {
  if (w == 0 || h == 0 || mask.size() < w * h) return {};
  std::vector<float> d(w * h);
  pool::parallel_for_chunks(w * h, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) d[i] = mask[i] != 0 ? 0.0f : DISTANCE_SENTINEL;
  });
  // For a single mask pixel at (0, 0), this pass leaves 9 at (3, 0); the column pass turns that
  // into 9 + 16 = 25 at (3, 4), whose root is 5.
  squared_distance_rows(d, w);
  std::vector<float> t = transpose_f32(d, w, h);
  d = {};
  squared_distance_rows(t, h);
  std::vector<float> out = transpose_f32(t, h, w);
  t = {};
  pool::parallel_for_chunks(out.size(), 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) out[i] = std::sqrt(out[i]);
  });
  return out;
}

void alpha_in_band_par(std::span<float> alpha, std::span<const uint8_t> band, std::span<const float> coverage) {
  size_t n = std::min({alpha.size(), band.size(), coverage.size()});
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) alpha[i] = band[i] == 1 ? std::clamp(alpha[i], 0.0f, 1.0f) : coverage[i];
  });
}

void fill_unflagged_par(std::span<float> a, std::span<const uint8_t> flag, std::span<const float> b) {
  size_t n = std::min({a.size(), flag.size(), b.size()});
  pool::parallel_for_chunks(n, 4096, [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i)
      if (flag[i] == 0) a[i] = b[i];
  });
}
