#include "selection/coverage.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/numeric.h"

namespace {

struct Crossing {
  uint64_t k;  // sub-row
  float x;
};

// A total order over floats (NaN included) so that the sort is defined for any input.
int32_t total_key(float v) {
  int32_t b = std::bit_cast<int32_t>(v);
  return b ^ static_cast<int32_t>(static_cast<uint32_t>(b >> 31) >> 1);
}

// ceil(v), as a sub-row index limited to 0..limit; NaN gives 0.
uint64_t sub_row(float v, uint64_t limit) {
  uint64_t k = sat_u64(static_cast<double>(std::ceil(v)));
  return k < limit ? k : limit;
}

}  // namespace

std::vector<float> fill_polygon_rings(const std::vector<Ring>& rings, uint64_t w, uint64_t h) {
  if (w == 0 || h == 0) return {};
  std::vector<float> grid(static_cast<size_t>(w * h), 0.0f);
  const uint64_t rows4 = h * 4;
  std::vector<Crossing> xs;
  for (const Ring& r : rings) {
    if (r.size() < 3) continue;
    for (size_t i = 0; i < r.size(); ++i) {
      const ShapePoint a = r[i];
      const ShapePoint b = r[(i + 1) % r.size()];
      if (!std::isfinite(a.y) || !std::isfinite(b.y) || a.y == b.y) continue;
      // Sub-row centres from the upper end inclusive to the lower end exclusive: a shared vertex counts once.
      const uint64_t k0 = sub_row(std::min(a.y, b.y) * 4.0f - 0.5f, rows4);
      const uint64_t k1 = sub_row(std::max(a.y, b.y) * 4.0f - 0.5f, rows4);
      const float slope = (b.x - a.x) / (b.y - a.y);
      for (uint64_t k = k0; k < k1; ++k) {
        const float yk = (static_cast<float>(k) + 0.5f) * 0.25f;
        xs.push_back({k, (yk - a.y) * slope + a.x});
      }
    }
  }
  std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) {
    if (p.k != q.k) return p.k < q.k;
    return total_key(p.x) < total_key(q.x);
  });

  // Spans' interiors go into the accumulation row as a step up and a step down; flushing adds its running sum.
  std::vector<float> acc(static_cast<size_t>(w + 1), 0.0f);
  const float wf = static_cast<float>(w);
  auto flush = [&](uint64_t row) {
    float* g = grid.data() + row * w;
    float sum = 0.0f;
    for (uint64_t x = 0; x < w; ++x) {
      sum += acc[x];
      g[x] = std::fmin(std::fmax(g[x] + sum, 0.0f), 1.0f);
    }
    std::fill(acc.begin(), acc.end(), 0.0f);
  };
  bool have_row = false;
  uint64_t open_row = 0;
  size_t i = 0;
  while (i < xs.size()) {
    const uint64_t k = xs[i].k;
    size_t end = i;
    while (end < xs.size() && xs[end].k == k) ++end;
    const uint64_t f = k / 4;
    if (have_row && f != open_row) flush(open_row);
    open_row = f;
    have_row = true;
    float* g = grid.data() + f * w;
    for (size_t j = i; j + 1 < end; j += 2) {
      const float a = std::fmin(std::fmax(xs[j].x, 0.0f), wf);
      const float b = std::fmin(std::fmax(xs[j + 1].x, 0.0f), wf);
      if (!(b > a)) continue;
      const uint64_t p = static_cast<uint64_t>(std::floor(a));
      const uint64_t q = static_cast<uint64_t>(std::floor(b));
      if (p == q) {
        if (p < w) g[p] += (b - a) * 0.25f;
      } else {
        g[p] += (static_cast<float>(p + 1) - a) * 0.25f;
        acc[p + 1] += 0.25f;
        acc[q] -= 0.25f;
        if (q < w) g[q] += (b - static_cast<float>(q)) * 0.25f;
      }
    }
    i = end;
  }
  if (have_row) flush(open_row);
  return grid;
}
