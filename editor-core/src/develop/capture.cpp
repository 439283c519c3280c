#include "develop/capture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "base/huge_pages.h"
#include "develop/ca_order.h"
#include "develop/capture_cubic.h"
#include "develop/float_minmax.h"
#include "raster/pool.h"

namespace capture {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct EdgeSample {
  float r2, contrast, sigma;
};
struct BlockSample {
  float roughness, residual;
};

float clip_level(const std::array<float, 3>& white) { return 0.95f * std::fmin(std::fmin(white[0], white[1]), white[2]); }

bool clipped(const std::array<float, 3>& p, float clip) {
  float m = -std::numeric_limits<float>::infinity();
  for (float v : p)
    if (v > m) m = v;
  return m >= clip;
}

// Total order: not-a-number after every number.
bool total_less(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

float group_width(std::vector<EdgeSample> g) {
  std::stable_sort(g.begin(), g.end(), [](const EdgeSample& a, const EdgeSample& b) { return a.contrast > b.contrast; });
  const size_t n = g.size();
  const size_t k = (n + 4) / 5;
  std::vector<float> s;
  for (size_t i = 0; i < k; ++i) s.push_back(g[i].sigma);
  std::stable_sort(s.begin(), s.end(), total_less);
  const size_t idx = static_cast<size_t>(0.25f * static_cast<float>(k));
  return s[std::min(idx, s.size() - 1)];
}

// The residuals of the first `count` samples in order of roughness (ties in sample order), as a stable sort of
// the rows' samples joined in order would give them. `starts` holds where each row's samples begin in that order.
// The rank is found by a parallel histogram select and every row takes its share in parallel; a NaN roughness,
// which the select does not order as nth_element does, takes the serial selection instead.
std::vector<float> smoothest_residuals(const std::vector<std::vector<BlockSample>>& rows,
                                       const std::vector<size_t>& starts, size_t count) {
  std::vector<float> out;
  const size_t n = starts.back();
  if (count == 0) return out;
  std::vector<float, huge_pages::Allocator<float>> r(n);  // written in full below
  std::vector<uint8_t> nan_in(rows.size(), 0);
  pool::parallel_for(rows.size(), [&](size_t k) {
    float* o = r.data() + starts[k];
    for (const BlockSample& b : rows[k]) {
      *o++ = b.roughness;
      nan_in[k] |= std::isnan(b.roughness);
    }
  });
  float edge;
  if (std::find(nan_in.begin(), nan_in.end(), 1) == nan_in.end()) {
    edge = ca::value_at_rank(r, count - 1);
  } else {
    std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(count - 1), r.end());
    edge = r[count - 1];
  }
  r = {};
  struct Counts {
    size_t below = 0, equal = 0;
  };
  const auto counts = pool::map_collect(rows.size(), [&](size_t k) {
    Counts c;
    for (const BlockSample& b : rows[k]) {
      c.below += b.roughness < edge;
      c.equal += b.roughness == edge;
    }
    return c;
  });
  size_t below = 0;
  for (const Counts& c : counts) below += c.below;
  // Ties are taken in sample order until `count` are out (wrapping as the serial walk's counter does).
  const size_t ties = count - below;
  std::vector<size_t> out_at(rows.size() + 1, 0), taken(rows.size(), 0);
  size_t equal_before = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    const size_t left = ties > equal_before ? ties - equal_before : 0;
    taken[k] = std::min(counts[k].equal, left);
    equal_before += counts[k].equal;
    out_at[k + 1] = out_at[k] + counts[k].below + taken[k];
  }
  out.resize(out_at.back());
  pool::parallel_for(rows.size(), [&](size_t k) {
    size_t o = out_at[k], t = taken[k];
    for (const BlockSample& b : rows[k]) {
      if (b.roughness < edge) {
        out[o++] = b.residual;
      } else if (b.roughness == edge && t > 0) {
        out[o++] = b.residual;
        --t;
      }
    }
  });
  return out;
}

}  // namespace

namespace {

float erf_as(float z) {
  const float t = 1.0f / (1.0f + 0.3275911f * std::fabs(z));
  const float poly = t * (0.2548296f + t * (-0.28449675f + t * (1.4214138f + t * (-1.4531521f + t * 1.0614054f))));
  const float r = std::fabs(1.0f - poly * std::exp(-z * z));
  return z < 0 ? -r : r;
}

}  // namespace

float sigma_of_ratio(float R) {
  if (R >= 0.9999994f) return 0.2f;
  if (!(R > 0.0f)) return NaN;
  float lo = 0.2f, hi = 50.0f;
  for (int i = 0; i < 40; ++i) {
    const float mid = (lo + hi) / 2.0f;
    if (R < erf_as(1.0f / (mid * 1.4142135f)))
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) / 2.0f;
}

namespace {

// The block noise of the luminance `L(x, y)` gives.
template <class Luma>
float block_noise_of(const Luma& L, uint64_t width, uint64_t height) {
  if (width < 4 || height < 4) return 0.004f;
  const uint64_t rows = (height - 4 + 2) / 3, cols = (width - 4 + 2) / 3;
  auto per_row = pool::map_collect(rows, [&](size_t r) {
    std::vector<BlockSample> out;
    const uint64_t y = 2 + 3 * r;
    if (y + 1 >= height) return out;
    for (uint64_t c = 0; c < cols; ++c) {
      const uint64_t x = 2 + 3 * c;
      if (x + 1 >= width) break;
      const float ctr = L(x, y);
      if (!(ctr >= 0.01f && ctr < 0.7f)) continue;
      float sum = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += L(x + dx, y + dy);
      if (std::isnan(sum)) continue;
      const float k = std::sqrt(0.18f / ctr);
      const float mean = sum / 9.0f;
      out.push_back({k * (std::fabs(L(x, y + 1) - L(x, y - 1)) + std::fabs(L(x + 1, y) - L(x - 1, y))),
                     1.0606601f * k * std::fabs(ctr - mean)});
    }
    return out;
  });
  // Where each row's samples start in the rows' joined order; the samples stay in their rows.
  std::vector<size_t> starts(per_row.size() + 1, 0);
  for (size_t k = 0; k < per_row.size(); ++k) starts[k + 1] = starts[k] + per_row[k].size();
  const size_t n = starts.back();
  if (n < 100) return 0.004f;
  // The residuals of the smoothest fifth: a selection in place of a full sort gives the same set. Residuals are
  // never NaN (a NaN sum is skipped above) nor negative zero, so the parallel select finds nth_element's value.
  const std::vector<float> res = smoothest_residuals(per_row, starts, n / 5);
  const float v = ca::value_at_rank(res, n / 10);
  return std::fmax(1.4826f * v, 0.00001f);
}

// The linear luminance of a pixel, not-a-number where it is clipped.
float linear_luma(const std::array<float, 3>& p, float clip) {
  return clipped(p, clip) ? NaN : LUMA[0] * p[0] + LUMA[1] * p[1] + LUMA[2] * p[2];
}

}  // namespace

float block_noise(std::span<const float> l, uint64_t width, uint64_t height) {
  return block_noise_of([&](uint64_t x, uint64_t y) { return l[y * width + x]; }, width, height);
}

Blur measure(std::span<const std::array<float, 3>> px, uint64_t width, uint64_t height, const std::array<float, 3>& white) {
  Blur b;
  if (width <= 63 || height <= 63 || px.size() < width * height) return b;
  const float clip = clip_level(white);
  const uint64_t n = width * height;
  const uint64_t s = n > 8000000 ? 3 : 2;
  const uint64_t rows = (height - 20 + s - 1) / s, cols = (width - 20 + s - 1) / s;
  const float hw = static_cast<float>(width) / 2.0f, hh = static_cast<float>(height) / 2.0f;
  // The square-root luminance (not-a-number where clipped) is never kept as a plane: a fresh plane's pages cost
  // more than the pass. Each task takes a run of sample rows and makes the rows their reads reach (at most 8
  // away: 6 along the edge's normal and the cubic's reach) one by one into a ring of its own, so that only the
  // first rows of a run are made twice.
  // RING > 2 * MARGIN + s: the rows a sample row reads are still in the ring when it is measured.
  constexpr uint64_t MARGIN = 10, RING = 32;
  const size_t tasks = std::min<size_t>(rows, 2 * std::max(1u, std::thread::hardware_concurrency()));
  const uint64_t ring_floats = RING * width;
  const std::unique_ptr<float[]> rings(new float[tasks * ring_floats]);  // each row written before it is read
  std::vector<std::vector<EdgeSample>> per_row(tasks);
  pool::parallel_for(tasks, [&](size_t task) {
    float* const ring = rings.get() + task * ring_floats;
    std::vector<EdgeSample>& out = per_row[task];
    const uint64_t first = rows * task / tasks, last = rows * (task + 1) / tasks;
    if (first == last) return;
    uint64_t made = 10 + s * first - MARGIN;  // the next row to make
    const auto row_at = [&](uint64_t yy) { return ring + (yy % RING) * width; };
    for (uint64_t r = first; r < last; ++r) {
      const uint64_t y = 10 + s * r;
      for (; made <= std::min(height - 1, y + MARGIN); ++made) {
        float* const Yr = ring + (made % RING) * width;
        const std::array<float, 3>* const pr = px.data() + made * width;
        for (uint64_t x = 0; x < width; ++x) {
          const auto& p = pr[x];
          Yr[x] = clipped(p, clip) ? NaN : std::sqrt(fmax_inline(0.0f, LUMA[0] * p[0] + LUMA[1] * p[1] + LUMA[2] * p[2]));
        }
      }
      for (uint64_t c = 0; c < cols; ++c) {
        const uint64_t x = 10 + s * c;
        auto at = [&](uint64_t xx, uint64_t yy) { return row_at(yy)[xx]; };
        const float gx = (at(x + 1, y) - at(x - 1, y)) / 2.0f, gy = (at(x, y + 1) - at(x, y - 1)) / 2.0f;
        const float m = std::sqrt(gx * gx + gy * gy);
        if (!(m >= 0.01f)) continue;
        const float nx = gx / m, ny = gy / m;
        auto S = [&](float t) {
          return cubic_rows(row_at, width, height, static_cast<float>(x) + t * nx, static_cast<float>(y) + t * ny);
        };
        const float L = (S(1.0f) - S(-1.0f)) / 2.0f;
        if (!(L >= (S(0.5f) - S(-1.5f)) / 2.0f && L >= (S(1.5f) - S(-0.5f)) / 2.0f)) continue;
        const float D = S(6.0f) - S(-6.0f);
        if (!(D >= 0.05f && std::fabs(S(6.0f) - S(4.0f)) <= 0.1f * D && std::fabs(S(-6.0f) - S(-4.0f)) <= 0.1f * D))
          continue;
        const float R = 2.0f * L / D;
        const float dy = static_cast<float>(y) - hh, dx = static_cast<float>(x) - hw;
        out.push_back({(dy * dy + dx * dx) / (hw * hw + hh * hh), D, sigma_of_ratio(R)});
      }
    }
  });
  std::vector<EdgeSample> all, centre, corners;
  for (auto& r : per_row)
    for (auto& e : r) {
      all.push_back(e);
      if (e.r2 < 0.25f) centre.push_back(e);
      if (e.r2 > 0.36f) corners.push_back(e);
    }
  if (all.size() >= 40) {
    const float wa = group_width(all);
    const float c = centre.size() >= 40 ? group_width(centre) : wa;
    const float e = corners.size() >= 40 ? group_width(corners) : wa;
    b.center = std::fmin(std::fmax(c, 0.4f), 2.0f);
    b.edge = std::fmin(std::fmax(e, 0.4f), 2.0f);
    if (b.edge < b.center) b.edge = b.center;
    b.measured = true;
  }
  b.noise = block_noise_of([&](uint64_t x, uint64_t y) { return linear_luma(px[y * width + x], clip); }, width, height);
  return b;
}

}  // namespace capture
