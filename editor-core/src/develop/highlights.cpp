#include "develop/highlights.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "develop/float_minmax.h"
#include "raster/pool.h"

namespace highlights {
namespace {

constexpr size_t CHUNK = 4096;

float smooth(float x) { return (3.0f - 2.0f * x) * x * x; }
float clampf(float v, float lo, float hi) { return fmin_inline(fmax_inline(v, lo), hi); }

size_t bin_of(float num, float den) {
  if (!(den > 0.0f)) return 32;
  float k = num / den;
  float b = std::floor(fmax_inline(k, 0.0f) * 64.0f);
  if (!(b < 63.0f)) return 63;
  return static_cast<size_t>(b);
}

}  // namespace

bool any_near_white(std::span<const Rgb> px, const Rgb& t) {
  std::atomic<bool> found{false};
  pool::parallel_for_chunks(px.size(), 65536, [&](size_t b, size_t e) {
    if (found.load(std::memory_order_relaxed)) return;
    for (size_t i = b; i < e; ++i) {
      const Rgb& p = px[i];
      if (p[0] >= t[0] || p[1] >= t[1] || p[2] >= t[2]) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return found.load();
}

namespace {

// The statistics of one chunk of CHUNK pixels.
void chunk_statistics(std::span<const Rgb> px, const Rgb& t, const Rgb& c, size_t k, RatioStatistics& s) {
  const size_t e = std::min(px.size(), (k + 1) * CHUNK);
  // A pixel under half of white in every channel weighs nothing (its largest ratio to white is under 0.5): one
  // surely under it, below 0.49 of white, is passed over without the divisions. Most of a photo is.
  const bool plain_white = std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && c[0] > 0.0f &&
                           c[1] > 0.0f && c[2] > 0.0f;
  const float dark[3] = {0.49f * c[0], 0.49f * c[1], 0.49f * c[2]};
  for (size_t i = k * CHUNK; i < e; ++i) {
    const float R = px[i][0], G = px[i][1], B = px[i][2];
    if (!(R < 0.85f * t[0] && G < 0.85f * t[1] && B < 0.85f * t[2])) continue;
    if (plain_white && R < dark[0] && G < dark[1] && B < dark[2]) continue;
    const float u = (R + G + B) / 3.0f;
    if (!(u > 0.0f)) continue;
    const float m = fmax_inline(fmax_inline(fmax_inline(R / c[0], 0.0f), G / c[1]), B / c[2]);
    const float q = clampf((m - 0.5f) / 0.3f, 0.0f, 1.0f);
    const float w = (3.0f - 2.0f * q) * q * q;
    if (!(w > 0.0f)) continue;
    const double rr = clampf(R / u, 0.25f, 4.0f), rg = clampf(G / u, 0.25f, 4.0f), rb = clampf(B / u, 0.25f, 4.0f);
    const double wd = w;
    s.v[0] += wd;
    s.v[1] += wd * rr;
    s.v[2] += wd * rg;
    s.v[3] += wd * rb;
    const size_t bins[3] = {bin_of(G, G + B), bin_of(R, R + B), bin_of(R, R + G)};
    for (int h = 0; h < 3; ++h) {
      double* b = &s.v[4 + h * 256 + bins[h] * 4];
      b[0] += wd;
      b[1] += wd * rr;
      b[2] += wd * rg;
      b[3] += wd * rb;
    }
  }
}

// The chunks' statistics are summed pairwise, level by level: at each level the sum of an aligned run of 2^l
// chunks takes in the next run's sum, when that run starts before the last chunk. This is the sum of the run
// [first, first + 2^level) (cut at `chunks`) in that same tree, worked out in local memory.
void run_statistics(std::span<const Rgb> px, const Rgb& t, const Rgb& c, size_t first, unsigned level, size_t chunks,
                    RatioStatistics& out) {
  if (level == 0) {
    chunk_statistics(px, t, c, first, out);
    return;
  }
  run_statistics(px, t, c, first, level - 1, chunks, out);
  const size_t half = size_t{1} << (level - 1);
  if (first + half < chunks) {
    RatioStatistics right;
    run_statistics(px, t, c, first + half, level - 1, chunks, right);
    for (size_t k = 0; k < out.v.size(); ++k) out.v[k] += right.v[k];
  }
}

}  // namespace

RatioStatistics ratio_statistics(std::span<const Rgb> px, const Rgb& t, const Rgb& c) {
  // The result depends only on the chunking, not on the threads. Runs of 64 chunks are summed each on one
  // thread (rather than a 6 KB sum per 4096 pixels all kept at once), then the runs' sums level by level in
  // place, the pairs of a level in parallel.
  constexpr unsigned RUN_LEVEL = 6;
  constexpr size_t RUN = size_t{1} << RUN_LEVEL;
  const size_t chunks = (px.size() + CHUNK - 1) / CHUNK;
  std::vector<RatioStatistics> parts((chunks + RUN - 1) / RUN);
  pool::parallel_for(parts.size(), [&](size_t r) { run_statistics(px, t, c, r * RUN, RUN_LEVEL, chunks, parts[r]); });
  for (size_t stride = 1; stride < parts.size(); stride *= 2) {
    const size_t span = 2 * stride;
    pool::parallel_for((parts.size() + span - 1) / span, [&](size_t p) {
      const size_t i = p * span, j = i + stride;
      if (j < parts.size())
        for (size_t k = 0; k < 772; ++k) parts[i].v[k] += parts[j].v[k];
    });
  }
  return parts.empty() ? RatioStatistics{} : parts[0];
}

RatioTables build_tables(const RatioStatistics& s) {
  static const float G[6] = {1.0f, 0.80073738f, 0.41111225f, 0.13533528f, 0.028565492f, 0.0038659209f};
  RatioTables t;
  const double W = s.v[0];
  double M[3] = {1, 1, 1};
  if (W > 0)
    for (int c = 0; c < 3; ++c) M[c] = s.v[1 + c] / W;
  const double p = W * 0.02 / 64.0;
  for (int h = 0; h < 3; ++h)
    for (int b = 0; b < 64; ++b) {
      double D = p, N[3] = {p * M[0], p * M[1], p * M[2]};
      for (int k = -5; k <= 5; ++k) {
        const int j = std::min(std::max(b + k, 0), 63);
        const double g = G[k < 0 ? -k : k];
        const double* bin = &s.v[4 + h * 256 + j * 4];
        D += g * bin[0];
        for (int c = 0; c < 3; ++c) N[c] += g * bin[1 + c];
      }
      for (int c = 0; c < 3; ++c) t.tables[h][b][c] = static_cast<float>(D > 0 ? N[c] / D : M[c]);
    }
  for (int c = 0; c < 3; ++c) t.mean[c] = static_cast<float>(M[c]);
  return t;
}

namespace {

// One pixel near white rebuilt from the ratio tables.
void rebuild(Rgb& p, const Rgb& T, const RatioTables& tab, float c_max) {
  float t[3];
  for (int c = 0; c < 3; ++c) t[c] = smooth(clampf((1.0f - p[c] / T[c]) / 0.15f, 0.0f, 1.0f));
  const float tmax = fmax_inline(fmax_inline(fmax_inline(t[0], 0.0f), t[1]), t[2]);
  if (!(tmax > 0.0f)) {
    p = {c_max, c_max, c_max};
    return;
  }
  Rgb est = tab.mean;
  auto blend = [&](float weight, float num, float den, int table) {
    if (!(weight > 0.0f)) return;
    float x = den > 0.0f ? clampf(num / den, 0.0f, 1.0f) * 64.0f - 0.5f : 31.5f;
    x = clampf(x, 0.0f, 63.0f);
    const int ii = static_cast<int>(std::floor(x));
    const float f = x - static_cast<float>(ii);
    const auto& tb = tab.tables[table];
    for (int c = 0; c < 3; ++c) {
      const float v = tb[ii][c] + f * (tb[std::min(ii, 62) + 1][c] - tb[ii][c]);
      est[c] += weight * (v - tab.mean[c]);
    }
  };
  const float R = p[0], Gv = p[1], B = p[2];
  blend((1.0f - t[0]) * t[1] * t[2], Gv, Gv + B, 0);
  blend((1.0f - t[1]) * t[0] * t[2], R, R + B, 1);
  blend(t[1] * (1.0f - t[2]) * t[0], R, R + Gv, 2);
  const float mu = (est[0] + est[1] + est[2]) / 3.0f;
  Rgb rho = mu > 0.0f ? Rgb{est[0] / mu, est[1] / mu, est[2] / mu} : Rgb{1, 1, 1};
  const float L = (Gv * t[1] / rho[1] + R * t[0] / rho[0] + B * t[2] / rho[2]) / (t[1] + t[0] + t[2]);
  for (int c = 0; c < 3; ++c) {
    const float v = p[c];
    const float r = rho[c] * L;
    const float x = std::isnan(r) ? r : fmin_inline(r, c_max);
    const float y = t[c] * v + (1.0f - t[c]) * x;
    const float z = fmax_inline(v, y);
    float o = c_max + tmax * (z - c_max);
    if (!std::isfinite(o)) o = c_max;
    p[c] = fmax_inline(o, v);
  }
}

}  // namespace

float reconstruct_highlights(std::span<Rgb> px, const Rgb& T, const RatioTables& tab, float c_max) {
  // The pass reads every pixel: it also finds the largest sample the 16-bit packing needs, sparing the packing a
  // pass of its own over the photo.
  constexpr size_t STEP = 16384;
  constexpr float inf = std::numeric_limits<float>::infinity();
  const size_t chunks = (px.size() + STEP - 1) / STEP;
  std::vector<float> maxima(chunks, 0.0f);
  pool::parallel_for(chunks, [&](size_t k) {
    const size_t b = k * STEP, e = std::min(px.size(), b + STEP);
    for (size_t i = b; i < e; ++i) {
      Rgb& p = px[i];
      if (p[0] >= T[0] || p[1] >= T[1] || p[2] >= T[2]) rebuild(p, T, tab, c_max);
    }
    // The chunk again while it is in cache, branch-free so that the loop runs many samples a step.
    const float* v = px[b].data();
    const size_t n = 3 * (e - b);
    float mx = 0.0f;
    bool bad = false;
    for (size_t i = 0; i < n; ++i) {
      bad |= !(v[i] >= 0.0f) | (v[i] == inf);
      mx = v[i] > mx ? v[i] : mx;
    }
    maxima[k] = bad ? inf : mx;
  });
  float mx = 0.0f;
  for (float m : maxima) mx = std::fmax(mx, m);
  return mx;
}

std::optional<float> reconstruct(std::span<Rgb> pixels, const Rgb& white) {
  const Rgb T = {0.985f * white[0], 0.985f * white[1], 0.985f * white[2]};
  if (!any_near_white(pixels, T)) return std::nullopt;
  const RatioStatistics s = ratio_statistics(pixels, T, white);
  const RatioTables tab = build_tables(s);
  const float c_max = fmax_inline(fmax_inline(fmax_inline(white[0], white[1]), white[2]), 0.0f);
  return reconstruct_highlights(pixels, T, tab, c_max);
}

}  // namespace highlights
