#include "selection/coverage.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/numeric.h"
#include "raster/pool.h"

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

// min(max(x, 0), w) with a NaN taken as 0.
float clip_x(float x, float w) { return x > 0.0f ? (x < w ? x : w) : 0.0f; }

// Every edge's crossings with the sub-row centres it spans, in edge order.
std::vector<Crossing> crossings_of(const std::vector<Ring>& rings, uint64_t rows4) {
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
  return xs;
}

bool crossing_less(const Crossing& p, const Crossing& q) {
  if (p.k != q.k) return p.k < q.k;
  return total_key(p.x) < total_key(q.x);
}

}  // namespace

std::vector<float> fill_polygon_rings(const std::vector<Ring>& rings, uint64_t w, uint64_t h) {
  if (w == 0 || h == 0) return {};
  std::vector<float> grid(static_cast<size_t>(w * h), 0.0f);
  const uint64_t rows4 = h * 4;
  std::vector<Crossing> xs = crossings_of(rings, rows4);
  std::sort(xs.begin(), xs.end(), crossing_less);

  // Spans' interiors go into the accumulation row as a step up and a step down; flushing adds its running sum.
  // Only the columns a row's spans touched are walked: before them the sum is exactly 0 and after them it is
  // back to 0, and untouched pixels hold 0 already.
  std::vector<float> acc(static_cast<size_t>(w + 1), 0.0f);
  const float wf = static_cast<float>(w);
  uint64_t lo = w, hi = 0;  // touched columns [lo, hi)
  auto flush = [&](uint64_t row) {
    float* g = grid.data() + row * w;
    const uint64_t end = std::min(hi, w);
    float sum = 0.0f;
    for (uint64_t x = lo; x < end; ++x) {
      sum += acc[x];
      const float v = g[x] + sum;
      g[x] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    }
    if (lo < hi) std::fill(acc.begin() + static_cast<ptrdiff_t>(lo), acc.begin() + static_cast<ptrdiff_t>(std::min(hi + 1, w + 1)), 0.0f);
    lo = w;
    hi = 0;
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
      const float a = clip_x(xs[j].x, wf);
      const float b = clip_x(xs[j + 1].x, wf);
      if (!(b > a)) continue;
      const uint64_t p = static_cast<uint64_t>(std::floor(a));
      const uint64_t q = static_cast<uint64_t>(std::floor(b));
      lo = std::min(lo, p);
      hi = std::max(hi, q + 1);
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

std::vector<std::vector<CoverageRun>> polygon_row_runs(const std::vector<Ring>& rings, uint64_t w, uint64_t h) {
  std::vector<std::vector<CoverageRun>> out(static_cast<size_t>(h));
  if (w == 0 || h == 0) return out;
  const uint64_t rows4 = h * 4;
  std::vector<Crossing> xs = crossings_of(rings, rows4);
  // Counting sort by pixel row, then each row's crossings sorted on its own task: the same order as one sort of
  // the whole list (equal keys are equal bits, so ties cannot tell apart).
  std::vector<size_t> start(static_cast<size_t>(h) + 1, 0);
  for (const Crossing& c : xs) ++start[static_cast<size_t>(c.k / 4) + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<Crossing> sorted(xs.size());
  {
    std::vector<size_t> at(start.begin(), start.end() - 1);
    for (const Crossing& c : xs) sorted[at[static_cast<size_t>(c.k / 4)]++] = c;
  }
  xs = {};
  const float wf = static_cast<float>(w);
  pool::parallel_for_chunks(static_cast<size_t>(h), 16, [&](size_t r0, size_t r1) {
    // One row's partial pixels, summed in crossing order as the grid fill does; reset after each row.
    std::vector<float> g(static_cast<size_t>(w), 0.0f);
    std::vector<uint64_t> touched;
    std::vector<std::pair<uint64_t, float>> steps;  // accumulation changes: column, +-0.25
    std::vector<uint64_t> cols;
    for (size_t f = r0; f < r1; ++f) {
      Crossing* b = sorted.data() + start[f];
      Crossing* e = sorted.data() + start[f + 1];
      if (b == e) continue;
      std::sort(b, e, crossing_less);
      touched.clear();
      steps.clear();
      uint64_t lo = w, hi = 0;
      size_t i = 0;
      const size_t n = static_cast<size_t>(e - b);
      while (i < n) {
        const uint64_t k = b[i].k;
        size_t end = i;
        while (end < n && b[end].k == k) ++end;
        for (size_t j = i; j + 1 < end; j += 2) {
          const float a = clip_x(b[j].x, wf);
          const float bb = clip_x(b[j + 1].x, wf);
          if (!(bb > a)) continue;
          const uint64_t p = static_cast<uint64_t>(std::floor(a));
          const uint64_t q = static_cast<uint64_t>(std::floor(bb));
          lo = std::min(lo, p);
          hi = std::max(hi, q + 1);
          if (p == q) {
            if (p < w) {
              g[p] += (bb - a) * 0.25f;
              touched.push_back(p);
            }
          } else {
            g[p] += (static_cast<float>(p + 1) - a) * 0.25f;
            touched.push_back(p);
            steps.push_back({p + 1, 0.25f});
            steps.push_back({q, -0.25f});
            if (q < w) {
              g[q] += (bb - static_cast<float>(q)) * 0.25f;
              touched.push_back(q);
            }
          }
        }
        i = end;
      }
      // The flush over [lo, end): the running sum only changes at steps and is a multiple of 0.25, so it is exact
      // in any order; untouched pixels between breakpoints share one value.
      const uint64_t stop = std::min(hi, w);
      std::vector<CoverageRun>& row = out[f];
      if (lo < stop) {
        std::sort(steps.begin(), steps.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        cols = touched;
        for (const auto& s : steps) cols.push_back(s.first);
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        float sum = 0.0f;
        size_t si = 0;
        uint64_t x = lo;
        auto clamp01f = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
        for (uint64_t c : cols) {
          if (c < lo) continue;
          if (c >= stop) break;
          push_run(row, x, c, clamp01f(sum));
          while (si < steps.size() && steps[si].first <= c) sum += steps[si++].second;
          push_run(row, c, c + 1, clamp01f(g[c] + sum));
          x = c + 1;
        }
        push_run(row, x, stop, clamp01f(sum));
      }
      for (uint64_t c : touched) g[c] = 0.0f;
    }
  });
  return out;
}
