/*
 * Fits a homography by linear least squares and tests which pairs it explains. Both point sets are
 * first centred and scaled, each pair then adds two rows to an 8 x 8 normal system, and the solved
 * matrix is carried back to the original coordinates. The inlier test works in those original
 * coordinates.
 */
#include "pano/geom/homography_fit.h"

#include <algorithm>
#include <cmath>

#include "pano/geom/rotation.h"
#include "pano/geom/solve.h"

namespace pano::geom {

namespace {

// The similarity that moves the points' centroid to 0 and their mean distance from it to sqrt(2).
Mat3 normalising(std::span<const Point2> p, size_t n) {
  double cx = 0, cy = 0;
  for (size_t k = 0; k < n; ++k) cx += p[k].x, cy += p[k].y;
  cx /= double(n);
  cy /= double(n);
  double d = 0;
  for (size_t k = 0; k < n; ++k) d += std::hypot(p[k].x - cx, p[k].y - cy);
  d /= double(n);
  // Points that all coincide have no spread to scale by, so they are only centred.
  const double s = d > 1e-12 ? std::sqrt(2.0) / d : 1.0;
  return {s, 0, -s * cx, 0, s, -s * cy, 0, 0, 1};
}

}  // namespace

std::optional<Homography> fit_homography(std::span<const Point2> a, std::span<const Point2> b) {
  const size_t n = std::min(a.size(), b.size());
  if (n < 4) return std::nullopt;
  const Mat3 ta = normalising(a, n), tb = normalising(b, n);
  std::vector<double> normal(64, 0.0), rhs(8, 0.0);
  auto add_row = [&](const double (&r)[8], double target) {
    for (int i = 0; i < 8; ++i) {
      if (r[i] == 0.0) continue;
      for (int j = 0; j < 8; ++j) normal[size_t(i * 8 + j)] += r[i] * r[j];
      rhs[size_t(i)] += r[i] * target;
    }
  };
  for (size_t k = 0; k < n; ++k) {
    const double x = ta[0] * a[k].x + ta[2], y = ta[4] * a[k].y + ta[5];
    const double u = tb[0] * b[k].x + tb[2], v = tb[4] * b[k].y + tb[5];
    // From u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1), multiplied out with the unknowns on the
    // left: hence -x u and -y u. The second row does the same for v.
    const double r1[8] = {x, y, 1, 0, 0, 0, -x * u, -y * u};
    const double r2[8] = {0, 0, 0, x, y, 1, -x * v, -y * v};
    add_row(r1, u);
    add_row(r2, v);
  }
  const auto h = solve_linear(std::move(normal), std::move(rhs), 8);
  if (!h) return std::nullopt;
  const Mat3 hn{(*h)[0], (*h)[1], (*h)[2], (*h)[3], (*h)[4], (*h)[5], (*h)[6], (*h)[7], 1.0};
  const auto tb_inverse = invert(tb);
  if (!tb_inverse) return std::nullopt;
  // hn maps normalised a to normalised b, so ta acts first and the inverse of tb last.
  const Mat3 full = mul(*tb_inverse, mul(hn, ta));
  if (!(std::fabs(full[8]) > 1e-12)) return std::nullopt;
  Homography out;
  for (int k = 0; k < 9; ++k) out.h[size_t(k)] = full[size_t(k)] / full[8];
  out.h[8] = 1.0;
  return out;
}

std::vector<uint8_t> homography_inliers(const Homography& h, std::span<const Point2> a, std::span<const Point2> b) {
  const size_t n = std::min(a.size(), b.size());
  std::vector<uint8_t> flags(n, 0);
  for (size_t k = 0; k < n; ++k) {
    const auto p = map_point(h.h, a[k].x, a[k].y);
    if (!p) continue;
    const double dx = p->x - b[k].x, dy = p->y - b[k].y;
    // Squared distance against 4 squared, and strict: an offset of (0, 4) is already an outlier.
    flags[k] = dx * dx + dy * dy < 16.0 ? 1 : 0;
  }
  return flags;
}

}  // namespace pano::geom
