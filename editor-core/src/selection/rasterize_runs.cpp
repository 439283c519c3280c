#include "selection/rasterize_runs.h"

#include <algorithm>
#include <cmath>

#include "raster/pool.h"

namespace {

// clamp that lets a NaN through, so that the combine keeps the old value.
float clamp_nan(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Coordinates up to this size keep pixel centres exact in f32 with room to spare.
constexpr double SAFE_COORD = 4194304.0;

bool safe(float v) { return std::isfinite(v) && std::fabs(static_cast<double>(v)) <= SAFE_COORD; }

// v limited to [lo, hi] as a column index.
uint64_t column(double v, uint64_t lo, uint64_t hi) {
  if (!(v > static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<uint64_t>(v);
}

// The row's runs: [e0, i0) and [i1, e1) pixel by pixel, [i0, i1) one value, the rest 0.
template <class F>
void edge_and_inside(std::vector<CoverageRun>& row, uint64_t e0, uint64_t i0, uint64_t i1, uint64_t e1, float inside,
                     F&& at) {
  if (i0 >= i1) i0 = i1 = e1;
  for (uint64_t x = e0; x < i0; ++x) push_run(row, x, x + 1, at(x));
  push_run(row, i0, i1, inside);
  for (uint64_t x = i1; x < e1; ++x) push_run(row, x, x + 1, at(x));
}

}  // namespace

float rect_pixel_coverage(float X0, float Y0, float X1, float Y1, uint64_t x, uint64_t y) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  return clamp_nan(std::fmin(fx + 1.0f, X1) - std::fmax(fx, X0)) *
         clamp_nan(std::fmin(fy + 1.0f, Y1) - std::fmax(fy, Y0));
}

float ellipse_pixel_coverage(float X0, float Y0, float X1, float Y1, uint64_t x, uint64_t y) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const float kx = (X1 - X0) * 0.5f, ky = (Y1 - Y0) * 0.5f;
  if (!(kx > 0.0f) || !(ky > 0.0f)) return 0.0f;
  const float ux = (fx + 0.5f - (X0 + kx)) / kx, uy = (fy + 0.5f - (Y0 + ky)) / ky;
  const float r = std::sqrt(ux * ux + uy * uy);
  if (r < 0.000001f) return 1.0f;
  const float qx = ux / kx, qy = uy / ky;
  // (1 - r) over the length of r's gradient: the signed distance to the edge in pixels.
  return clamp_nan((1.0f - r) / (std::sqrt(qx * qx + qy * qy) / r) + 0.5f);
}

std::optional<std::vector<std::vector<CoverageRun>>> rect_row_runs(float X0, float Y0, float X1, float Y1,
                                                                   PixelRect R) {
  if (!safe(X0) || !safe(Y0) || !safe(X1) || !safe(Y1)) return std::nullopt;
  std::vector<std::vector<CoverageRun>> out(R.empty() ? 0 : static_cast<size_t>(R.y1 - R.y0));
  // Columns x with X0 <= x and x + 1 <= X1 are wholly inside across: their coverage is the row's own (1 x cy);
  // one column of slack on each side keeps the bound safe from rounding.
  const uint64_t i0 = column(std::ceil(static_cast<double>(X0)) + 1.0, R.x0, R.x1);
  const uint64_t i1 = std::max(i0, column(std::floor(static_cast<double>(X1)) - 1.0, R.x0, R.x1));
  pool::parallel_for_chunks(out.size(), 64, [&](size_t a, size_t b) {
    for (size_t j = a; j < b; ++j) {
      const uint64_t y = R.y0 + j;
      auto at = [&](uint64_t x) { return rect_pixel_coverage(X0, Y0, X1, Y1, x, y); };
      edge_and_inside(out[j], R.x0, i0, i1, R.x1, i0 < i1 ? at(i0) : 0.0f, at);
    }
  });
  return out;
}

std::optional<std::vector<std::vector<CoverageRun>>> ellipse_row_runs(float X0, float Y0, float X1, float Y1,
                                                                      PixelRect R) {
  if (!safe(X0) || !safe(Y0) || !safe(X1) || !safe(Y1)) return std::nullopt;
  std::vector<std::vector<CoverageRun>> out(R.empty() ? 0 : static_cast<size_t>(R.y1 - R.y0));
  const float kx = (X1 - X0) * 0.5f, ky = (Y1 - Y0) * 0.5f;
  if (!(kx > 0.0f) || !(ky > 0.0f)) return out;  // selects nothing
  // With r the normalised radius and q its gradient, |q| <= r / min(kx, ky), so the estimated distance
  // (1 - r) r / |q| is at least (1 - r) min(kx, ky) inside and at most that outside. Pixels with r beyond
  // 1 -+ (0.5 + slack) / min(kx, ky) are therefore exactly 1 or 0; the slack covers f32 rounding.
  const double kmin = std::min(kx, ky), kmax = std::max(kx, ky);
  const double slack = 2.0 + 1e-5 * kmax;
  const double r_in = 1.0 - (0.5 + slack) / kmin, r_out = 1.0 + (0.5 + slack) / kmin;
  const double xc = static_cast<double>(X0 + kx) - 0.5;
  const double kxd = kx;
  pool::parallel_for_chunks(out.size(), 64, [&](size_t a, size_t b) {
    for (size_t j = a; j < b; ++j) {
      const uint64_t y = R.y0 + j;
      const float fy = static_cast<float>(y);
      const double uy = static_cast<double>((fy + 0.5f - (Y0 + ky)) / ky);
      const double uy2 = uy * uy;
      if (!(r_out * r_out > uy2)) continue;
      const double ao = std::sqrt(r_out * r_out - uy2) * kxd;
      const uint64_t e0 = column(std::floor(xc - ao) - 1.0, R.x0, R.x1);
      const uint64_t e1 = std::max(e0, column(std::ceil(xc + ao) + 2.0, R.x0, R.x1));
      uint64_t i0 = e1, i1 = e1;
      if (r_in > 0.0 && r_in * r_in > uy2) {
        const double ai = std::sqrt(r_in * r_in - uy2) * kxd;
        i0 = std::clamp(column(std::ceil(xc - ai) + 1.0, R.x0, R.x1), e0, e1);
        i1 = std::clamp(column(std::floor(xc + ai), R.x0, R.x1), i0, e1);
      }
      edge_and_inside(out[j], e0, i0, i1, e1, 1.0f,
                      [&](uint64_t x) { return ellipse_pixel_coverage(X0, Y0, X1, Y1, x, y); });
    }
  });
  return out;
}
