/*
 * Finds straight edges by growing regions of similar direction over a gradient map. detect_lines
 * shrinks large input, takes luma, blurs it and lets edge_angles_parallel fill magnitude and
 * direction; the strongest pixels then seed regions, and each region that is long and thin enough
 * becomes one segment. The planes share one row-major index, and a pixel joins at most one region,
 * so the seed order affects the result.
 */
#include "perspective/detect_lines.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "filters/filters.h"
#include "raster/pool.h"
#include "raster/resample.h"

namespace perspective {

namespace {

constexpr float PI_F = 3.14159265358979f;

// Folds an angle into [0, pi).
float fold_pi(float a) {
  // fmod keeps the sign of its input, hence the shift: -0.5 becomes about 2.64, the same
  // undirected line.
  float d = std::fmod(a, PI_F);
  if (d < 0) d += PI_F;
  return d;
}

// f32 total order: NaN never reaches here (magnitudes are square roots of sums of squares of finite lumas, and
// NaN lumas are zeroed first), so plain comparison serves.
bool greater(float a, float b) { return a > b; }

}  // namespace

void edge_angles_parallel(const std::vector<float>& L, size_t w, size_t h, std::vector<float>& M,
                          std::vector<float>& D) {
  if (w < 3 || h < 3) return;
  // Each task writes only its own row of M and D, which the caller must already have sized to w *
  // h. The size check above also keeps h - 2 from wrapping around.
  pool::parallel_for(h - 2, [&](size_t k) {
    const size_t y = k + 1;
    const float* up = &L[(y - 1) * w];
    const float* mid = &L[y * w];
    const float* down = &L[(y + 1) * w];
    for (size_t x = 1; x + 1 < w; ++x) {
      const float gx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
      const float gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
      // The factor turns the Sobel sum into luma change per pixel: a ramp rising by 1 per pixel
      // sums to 8 and gives 1.
      M[y * w + x] = std::sqrt(gx * gx + gy * gy) * 0.125f;
      D[y * w + x] = fold_pi(std::atan2(gy, gx) + PI_F / 2);
    }
  });
}

std::vector<LineSegment> detect_lines(const RasterRgbaF32& composite) {
  std::vector<LineSegment> out;
  const uint64_t W = composite.width, H = composite.height;
  if (W < 8 || H < 8) return out;
  const float s = std::min(1.0f, 1000.0f / static_cast<float>(std::max(W, H)));
  const size_t w = std::max<size_t>(8, static_cast<size_t>(std::round(static_cast<float>(W) * s)));
  const size_t h = std::max<size_t>(8, static_cast<size_t>(std::round(static_cast<float>(H) * s)));
  const RasterRgbaF32 work = s < 1.0f ? resampled_rgba_f32(composite, w, h) : composite;

  std::vector<float> L(w * h);
  pool::parallel_for(h, [&](size_t y) {
    std::vector<RgbaF32> row(work.width);
    work.read_row(y, row.data());
    for (size_t x = 0; x < w; ++x) {
      const RgbaF32 p = row[x];
      const float v = (0.3f * p.r + 0.59f * p.g + 0.11f * p.b) * p.a;
      L[y * w + x] = std::isfinite(v) ? v : 0.0f;  // a NaN composite finds nothing rather than poisoning the fit
    }
  });
  gaussian_blur_plane(std::span<float>(L), w, h, 0.8f);
  std::vector<float> M(w * h, 0.0f), D(w * h, 0.0f);
  edge_angles_parallel(L, w, h, M, D);

  std::vector<float> positive;
  for (float m : M)
    if (m > 0) positive.push_back(m);
  // With no positive magnitude this value stands, no pixel reaches it and the result is empty.
  float T = 1.0f;
  if (!positive.empty()) {
    std::sort(positive.begin(), positive.end());
    // The 80th percentile of the positive magnitudes, index 8 of 10 for example; the floor stops a
    // nearly flat image from seeding on faint noise.
    T = std::max(positive[(20 * positive.size()) / 25], 0.012f);
  }
  std::vector<size_t> seeds;
  for (size_t i = 0; i < M.size(); ++i)
    if (M[i] >= T) seeds.push_back(i);
  // Strongest first; the stable sort keeps equal magnitudes in row order, so the output is
  // repeatable.
  std::stable_sort(seeds.begin(), seeds.end(), [&](size_t a, size_t b) { return greater(M[a], M[b]); });

  std::vector<uint8_t> used(w * h, 0);
  const float min_len = 0.04f * std::hypot(static_cast<float>(w), static_cast<float>(h));
  const double R = std::hypot(static_cast<double>(W), static_cast<double>(H)) / 2.0;
  auto normalise = [&](double px, double py) {
    // Pixel centre back to full-size pixels, then to normalised units. For 4000 x 3000, s is 0.25
    // and R is 2500, so px = 999.5 gives X = 4000 and a result of 0.8.
    const double X = (px + 0.5) / s, Y = (py + 0.5) / s;
    return std::pair{(X - static_cast<double>(W) / 2.0) / R, (Y - static_cast<double>(H) / 2.0) / R};
  };
  std::vector<size_t> region;
  for (size_t seed : seeds) {
    if (used[seed]) continue;
    region.assign(1, seed);
    used[seed] = 1;
    // Directions are summed at double angle because 0 and pi mean the same line; 0.01 and 3.13
    // then average to nearly 0 or pi instead of pi / 2.
    float sc = std::cos(2 * D[seed]), ss = std::sin(2 * D[seed]);
    // The region grows while it is walked, so size() must be read on each pass, and theta follows
    // the mean direction so far.
    for (size_t k = 0; k < region.size(); ++k) {
      const float theta = std::atan2(ss, sc) / 2;
      const int64_t px = static_cast<int64_t>(region[k] % w), py = static_cast<int64_t>(region[k] / w);
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dx = -1; dx <= 1; ++dx) {
          const int64_t nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= int64_t(w) || ny >= int64_t(h)) continue;
          const size_t q = size_t(ny) * w + size_t(nx);
          // Neighbours may be weaker than a seed, which carries a region across faint stretches of
          // an edge.
          if (used[q] || !(M[q] >= 0.7f * T)) continue;
          const float d = fold_pi(D[q] - theta);
          if (std::min(d, PI_F - d) > PI_F / 8) continue;
          used[q] = 1;
          region.push_back(q);
          sc += std::cos(2 * D[q]);
          ss += std::sin(2 * D[q]);
        }
    }
    // Pixels of a rejected region stay used, so later seeds cannot pick them up again.
    if (static_cast<float>(region.size()) < min_len) continue;
    double sw = 0, cx = 0, cy = 0;
    for (size_t p : region) {
      const double m = M[p];
      sw += m, cx += m * double(p % w), cy += m * double(p / w);
    }
    cx /= sw, cy /= sw;
    double cxx = 0, cxy = 0, cyy = 0;
    for (size_t p : region) {
      const double m = M[p], dx = double(p % w) - cx, dy = double(p / w) - cy;
      cxx += m * dx * dx, cxy += m * dx * dy, cyy += m * dy * dy;
    }
    cxx /= sw, cxy /= sw, cyy /= sw;
    // l1 and l2 are the eigenvalues of the magnitude-weighted covariance, the variances along and
    // across the region. The test below asks for a spread at least 8 times longer than wide.
    const double r = std::sqrt((cxx - cyy) * (cxx - cyy) * 0.25 + cxy * cxy);
    const double mean = (cxx + cyy) * 0.5;
    const double l1 = mean + r, l2 = std::max(mean - r, 0.000001);
    if (!(std::sqrt(l1 / l2) >= 8)) continue;
    const double phi = std::atan2(2 * cxy, cxx - cyy) * 0.5;
    const double ux = std::cos(phi), uy = std::sin(phi);
    double tmin = INFINITY, tmax = -INFINITY;
    for (size_t p : region) {
      const double t = (double(p % w) - cx) * ux + (double(p / w) - cy) * uy;
      tmin = std::min(tmin, t), tmax = std::max(tmax, t);
    }
    // The pixel count tested earlier can come from a thick region, so the extent along the axis is
    // checked too.
    if (static_cast<float>(tmax - tmin) < min_len) continue;
    const auto [ax, ay] = normalise(cx + tmin * ux, cy + tmin * uy);
    const auto [bx, by] = normalise(cx + tmax * ux, cy + tmax * uy);
    out.push_back(LineSegment{ax, ay, bx, by});
  }
  return out;
}

}  // namespace perspective
