#include "develop/denoise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "color/space.h"
#include "develop/ca_order.h"
#include "develop/capture.h"
#include "base/huge_pages.h"
#include "raster/pool.h"

namespace denoise {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The luminance balanced as shot, not-a-number where clipped: the camera transform's arithmetic (gains, the
// linear matrix, the root terms when there are any) inline, since a call per pixel was most of the pass.
class ShotLuma {
 public:
  ShotLuma(float clip, const std::optional<camcolor::Transform>& tr) : clip_(clip), tr_(tr ? &*tr : nullptr) {
    root_ = tr_ && tr_->has_root();
  }
  float operator()(const std::array<float, 3>& p) const {
    float m = -std::numeric_limits<float>::infinity();
    for (float v : p)
      if (v > m) m = v;
    if (m >= clip_) return NaN;
    const std::array<float, 3> c = tr_ ? apply(p) : p;
    return 0.288040f * c[0] + 0.711874f * c[1] + 0.000086f * c[2];
  }

 private:
  std::array<float, 3> apply(const std::array<float, 3>& c) const {
    const std::array<float, 3>& g = tr_->gains;
    const std::array<float, 3> b = {c[0] * g[0], c[1] * g[1], c[2] * g[2]};
    std::array<float, 3> out = color::mul(tr_->lin, b);
    if (root_) {
      const std::array<float, 3> p = {std::fmax(b[0], 0.0f), std::fmax(b[1], 0.0f), std::fmax(b[2], 0.0f)};
      const std::array<float, 3> q = {std::sqrt(p[0] * p[1]), std::sqrt(p[1] * p[2]), std::sqrt(p[0] * p[2])};
      const std::array<float, 3> r = color::mul(tr_->root, q);
      out = {out[0] + r[0], out[1] + r[1], out[2] + r[2]};
    }
    return out;
  }
  float clip_;
  const camcolor::Transform* tr_;
  bool root_ = false;
};

// Values the parallel histogram select ranks as the standard comparisons do: no NaN, no negative zero.
bool plain(const std::vector<float>& v) {
  return std::none_of(v.begin(), v.end(), [](float x) { return std::isnan(x) || (x == 0.0f && std::signbit(x)); });
}

float coarse_of(std::span<const float> plane, uint64_t w, uint64_t h, float gray, float lo, float hi, float dflt) {
  if (h < 7) return dflt;
  // Bands of 48 rows (a multiple of the sample spacing) joined in order: the samples of one pass over the plane.
  auto per_band = pool::map_collect((h + 47) / 48, [&](size_t b) { return flat_samples(plane, w, h, std::max<uint64_t>(48 * b, 3), std::min<uint64_t>(48 * b + 48, h - 3)); });
  auto f = fit(per_band);
  if (!f) return dflt;
  const float v = std::sqrt(0.18f * f->slope + f->intercept) / gray;
  return std::fmin(std::fmax(v, lo), hi);
}

}  // namespace

std::vector<NoiseSample> flat_samples(std::span<const float> Y, uint64_t W, uint64_t R, uint64_t first_row, uint64_t end_row) {
  std::vector<NoiseSample> out;
  if (W < 8 || R < 7) return out;
  uint64_t y0 = std::max<uint64_t>(first_row, 3);
  y0 = (y0 + 2) / 3 * 3;
  const uint64_t y1 = std::min(R - 3, end_row);
  auto at = [&](uint64_t x, uint64_t y) { return Y[y * W + x]; };
  // The sample at (x, y) from its 3 x 3 mean and its gradients' sum, kept when both qualify.
  auto keep = [&](uint64_t x, uint64_t y, float m, float G) {
    if (!(m > 0.002f && m < 0.8f) || !std::isfinite(G)) return;
    const float b = std::floor(std::log(m / 0.002f) / 5.9914646f * 12.0f);
    out.push_back({G / std::sqrt(m), 1.0606601f * std::fabs(at(x, y) - m), static_cast<uint8_t>(std::fmin(b, 11.0f)), m});
  };
  // Four samples at a time, their sums side by side: each sum alone is a chain of dependent additions (the
  // gradients' 50 of them), which kept the processor waiting. Every sum adds in the one-by-one order, and a
  // sample's gradients worked out but not kept change nothing.
  constexpr uint64_t LANES = 4;
  for (uint64_t y = y0; y < y1; y += 3) {
    uint64_t x = 3;
    for (; x + 3 * (LANES - 1) + 3 < W; x += 3 * LANES) {
      float s[LANES] = {}, G[LANES] = {};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          for (uint64_t l = 0; l < LANES; ++l) s[l] += at(x + 3 * l + dx, y + dy);
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          for (uint64_t l = 0; l < LANES; ++l) {
            const uint64_t i = x + 3 * l + dx, j = y + dy;
            G[l] += std::fabs(at(i + 1, j) - at(i - 1, j)) + std::fabs(at(i, j + 1) - at(i, j - 1));
          }
      for (uint64_t l = 0; l < LANES; ++l) keep(x + 3 * l, y, s[l] / 9.0f, G[l]);
    }
    for (; x + 3 < W; x += 3) {
      float s = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += at(x + dx, y + dy);
      const float m = s / 9.0f;
      if (!(m > 0.002f && m < 0.8f)) continue;
      float G = 0.0f;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const uint64_t i = x + dx, j = y + dy;
          G += std::fabs(at(i + 1, j) - at(i - 1, j)) + std::fabs(at(i, j + 1) - at(i, j - 1));
        }
      keep(x, y, m, G);
    }
  }
  return out;
}

std::optional<NoiseFit> fit(const std::vector<NoiseSample>& samples) {
  return fit(std::span<const std::vector<NoiseSample>>(&samples, 1));
}

std::optional<NoiseFit> fit(std::span<const std::vector<NoiseSample>> parts) {
  std::vector<std::array<double, 3>> pts;  // x, y, weight
  // Each bin's samples in the parts' order, put in place in one pass over the parts: counted part by part in
  // parallel, then copied part by part in parallel to where the counts of the parts before put them.
  constexpr size_t BINS = 12;
  const auto counts = pool::map_collect(parts.size(), [&](size_t p) {
    std::array<size_t, BINS> c{};
    for (const auto& s : parts[p])
      if (s.bin < BINS) ++c[s.bin];
    return c;
  });
  std::vector<std::array<size_t, BINS>> at(parts.size());
  std::array<size_t, BINS> total{};
  for (size_t p = 0; p < parts.size(); ++p)
    for (size_t bin = 0; bin < BINS; ++bin) {
      at[p][bin] = total[bin];
      total[bin] += counts[p][bin];
    }
  std::array<std::vector<NoiseSample>, BINS> bins;
  pool::parallel_for(BINS, [&](size_t bin) { bins[bin].resize(total[bin]); });
  pool::parallel_for(parts.size(), [&](size_t p) {
    std::array<size_t, BINS> next = at[p];
    for (const auto& s : parts[p])
      if (s.bin < BINS) bins[s.bin][next[s.bin]++] = s;
  });
  // The bins are measured side by side; their points are taken in bin order.
  auto per_bin = pool::map_collect(BINS, [&](size_t bin) -> std::optional<std::array<double, 3>> {
    std::vector<NoiseSample> b = std::move(bins[bin]);
    const size_t k = b.size();
    if (k < 200) return std::nullopt;
    const size_t q = k / 5;
    // The smoothest fifth in the order a stable sort of the whole bin gives it: selected first, then only it
    // sorted.
    {
      std::vector<float> r(k);
      for (size_t i = 0; i < k; ++i) r[i] = b[i].roughness;
      float edge;
      if (plain(r)) {
        edge = ca::value_at_rank(r, q - 1);
      } else {
        std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(q - 1), r.end());
        edge = r[q - 1];
      }
      size_t below = 0;
      for (const auto& s : b) below += s.roughness < edge;
      size_t ties = q - below;
      std::vector<NoiseSample> first;
      first.reserve(q);
      for (const auto& s : b)
        if (s.roughness < edge || (s.roughness == edge && ties > 0 && ties--)) first.push_back(s);
      b.swap(first);
    }
    // The means are summed in the order of roughness, which only matters when the sum can round: when every
    // mean is 0 or at least 2^-9 in size (a whole multiple of 2^-32) and they add up to less than 2^21 in size,
    // every partial sum is exact in double whatever the order, and the sort is left out.
    float largest = 0.0f;
    bool coarse_enough = true;
    for (const auto& s : b) {
      const float m = std::fabs(s.mean);
      coarse_enough &= m == 0.0f || m >= 0x1p-9f;
      largest = m > largest ? m : largest;  // a NaN fails the test above
    }
    if (!(coarse_enough && static_cast<double>(largest) * static_cast<double>(q) < 0x1p21))
      std::stable_sort(b.begin(), b.end(), [](const NoiseSample& a, const NoiseSample& c) { return a.roughness < c.roughness; });
    double xm = 0;
    std::vector<float> res;
    for (size_t i = 0; i < q; ++i) {
      xm += b[i].mean;
      res.push_back(b[i].residual);
    }
    xm /= static_cast<double>(q);
    float tenth;
    if (plain(res)) {
      tenth = ca::value_at_rank(res, k / 10);
    } else {
      std::sort(res.begin(), res.end());
      tenth = res[k / 10];
    }
    const double sigma = 1.4826 * tenth;
    if (!(sigma > 0)) return std::nullopt;
    return std::array<double, 3>{xm, sigma * sigma, static_cast<double>(q) / (sigma * sigma * sigma * sigma)};
  });
  for (const auto& p : per_bin)
    if (p) pts.push_back(*p);
  if (pts.size() < 3) return std::nullopt;
  double Sw = 0, Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
  for (const auto& p : pts) {
    Sw += p[2];
    Sx += p[2] * p[0];
    Sy += p[2] * p[1];
    Sxx += p[2] * p[0] * p[0];
    Sxy += p[2] * p[0] * p[1];
  }
  const double d = Sw * Sxx - Sx * Sx;
  double a = (Sy * Sxx - Sx * Sxy) / d, b = (Sw * Sxy - Sx * Sy) / d;
  if (a < 0 || !(d > 0)) {
    b = Sxy / Sxx;
    a = 0;
  }
  if (!(b > 0) || !std::isfinite(b)) return std::nullopt;
  return NoiseFit{static_cast<float>(b), static_cast<float>(a)};
}

HalfPlane halve(std::span<const float> p, uint64_t w, uint64_t h) {
  const uint64_t hw = w / 2, hh = h / 2;
  HalfPlane out(hw * hh);
  pool::parallel_for(hh, [&](size_t y) {
    for (uint64_t x = 0; x < hw; ++x) {
      const float s = p[2 * y * w + 2 * x] + p[2 * y * w + 2 * x + 1] + p[(2 * y + 1) * w + 2 * x] + p[(2 * y + 1) * w + 2 * x + 1];
      out[y * hw + x] = s / 4.0f;
    }
  });
  return out;
}

Noise measure(std::span<const std::array<float, 3>> px, uint64_t width, uint64_t height, const std::array<float, 3>& white,
              const std::optional<camcolor::Transform>& transform) {
  Noise n;
  if (width < 128 || height < 128 || px.size() < width * height) return n;
  const float clip = 0.95f * std::fmin(std::fmin(white[0], white[1]), white[2]);
  const ShotLuma luma(clip, transform);
  const uint64_t bands = (height + 47) / 48;
  const uint64_t hw = width / 2, hh = height / 2;
  HalfPlane half(hw * hh);
  auto per_band = pool::map_collect(bands, [&](size_t b) {
    const uint64_t r0 = 48 * b >= 3 ? 48 * b - 3 : 0;
    const uint64_t r1 = std::min<uint64_t>(48 * b + 51, height);
    // Written in full below before any read: no zero-fill.
    const size_t copy_size = (r1 - r0) * width;
    const std::unique_ptr<float[]> copy(new float[copy_size]);
    for (uint64_t y = r0; y < r1; ++y)
      for (uint64_t x = 0; x < width; ++x) copy[(y - r0) * width + x] = luma(px[y * width + x]);
    // The half-size plane's rows whose two source rows lie in this band's own 48 rows, from the band's copy, so
    // that every pixel's luma is computed once.
    for (uint64_t y = 24 * b; y < std::min<uint64_t>(24 * b + 24, hh); ++y) {
      const float* top = copy.get() + (2 * y - r0) * width;
      const float* bot = top + width;
      for (uint64_t x = 0; x < hw; ++x) {
        const float s = top[2 * x] + top[2 * x + 1] + bot[2 * x] + bot[2 * x + 1];
        half[y * hw + x] = s / 4.0f;
      }
    }
    const uint64_t s0 = std::max<uint64_t>(48 * b, 3), s1 = std::min<uint64_t>(height - 3, 48 * b + 48);
    if (s1 <= s0) return std::vector<NoiseSample>{};
    // The copy starts at a multiple of 3, so its sample rows are image rows that are multiples of 3.
    return flat_samples(std::span<const float>(copy.get(), copy_size), width, r1 - r0, s0 - r0, s1 - r0);
  });
  if (auto f = fit(per_band)) {
    n.gray = std::sqrt(0.18f * f->slope + f->intercept);
    n.floor = f->intercept / f->slope;
  } else {
    n.floor = 0.0f;
    HalfPlane lum(width * height);
    pool::parallel_for(height, [&](size_t y) {
      for (uint64_t x = 0; x < width; ++x) lum[y * width + x] = luma(px[y * width + x]);
    });
    n.gray = capture::block_noise(lum, width, height);
  }
  auto quarter = halve(half, hw, hh);
  auto eighth = halve(quarter, hw / 2, hh / 2);
  // The three levels are independent of one another.
  pool::parallel_for(3, [&](size_t level) {
    if (level == 0) n.coarse[0] = coarse_of(half, hw, hh, n.gray, 0.05f, 0.8f, 0.8f);
    if (level == 1) n.coarse[1] = coarse_of(quarter, hw / 2, hh / 2, n.gray, 0.05f, 0.5f, 0.5f);
    if (level == 2) n.coarse[2] = coarse_of(eighth, hw / 4, hh / 4, n.gray, 0.05f, 0.3f, 0.3f);
  });
  return n;
}

}  // namespace denoise
