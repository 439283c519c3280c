/*
 * Extracts camera quantities from 3 x 3 matrices and builds rotations from vectors. Inversion and
 * the search for the nearest rotation share the cofactor matrix and the same determinant check,
 * since both divide by the determinant. The focal estimate uses the constraints that a rotation's
 * columns and rows are orthogonal and equally long.
 */
#include "pano/geom/rotation.h"

#include <algorithm>
#include <cmath>

namespace pano::geom {

namespace {

// The cofactor matrix: the inverse transpose times the determinant.
Mat3 cofactors(const Mat3& m) {
  return {m[4] * m[8] - m[5] * m[7], m[5] * m[6] - m[3] * m[8], m[3] * m[7] - m[4] * m[6],
          m[2] * m[7] - m[1] * m[8], m[0] * m[8] - m[2] * m[6], m[1] * m[6] - m[0] * m[7],
          m[1] * m[5] - m[2] * m[4], m[2] * m[3] - m[0] * m[5], m[0] * m[4] - m[1] * m[3]};
}

bool usable_det(double d) { return std::isfinite(d) && std::fabs(d) >= 1e-18; }

// p was divided by d1 and q by d2; the one with the larger divisor is preferred as the less
// sensitive to noise. If it is not positive the larger of the two is tried. A zero divisor may
// have made either infinite or NaN, which the last check rejects.
std::optional<double> squared_focal(double p, double q, double d1, double d2) {
  const double c = std::fabs(d2) < std::fabs(d1) ? p : q;
  const double sq = c > 0 ? c : std::max(p, q);
  if (!(sq > 0) || !std::isfinite(sq)) return std::nullopt;
  return sq;
}

}  // namespace

std::optional<Mat3> invert(const Mat3& m) {
  const double d = det(m);
  if (!usable_det(d)) return std::nullopt;
  const Mat3 c = cofactors(m);
  Mat3 r{};
  // The indices into c are swapped because the inverse needs the transposed cofactors.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = c[j * 3 + i] / d;
  return r;
}

std::optional<Mat3> closest_rotation(const Mat3& m) {
  const double d = det(m);
  if (!usable_det(d)) return std::nullopt;
  // Dividing nine entries by s divides the determinant by s^3 = d, leaving 1. The sign matters:
  // minus the identity has d = -1 and becomes the identity.
  const double s = (d > 0 ? 1.0 : -1.0) * std::cbrt(std::fabs(d));
  Mat3 x{};
  for (int k = 0; k < 9; ++k) x[k] = m[k] / s;
  for (int it = 0; it < 30; ++it) {
    const double dx = det(x);
    if (!usable_det(dx)) return std::nullopt;
    const Mat3 c = cofactors(x);
    double change = 0;
    for (int k = 0; k < 9; ++k) {
      // c / dx is the inverse transpose, which for a rotation equals the matrix itself, so the
      // averaging comes to rest there.
      const double next = (x[k] + c[k] / dx) * 0.5;
      change += std::fabs(next - x[k]);
      x[k] = next;
    }
    if (change < 1e-12) break;
  }
  if (!(det(x) > 0)) return std::nullopt;
  return x;
}

std::optional<double> focal_from_homography(const Homography& hom) {
  const auto& h = hom.h;
  // For a homography in centred coordinates, the first estimate is the squared focal length of the
  // picture mapped to, from columns 0 and 1; the second is that of the picture mapped from, from
  // rows 0 and 1.
  double d1 = h[6] * h[7], d2 = (h[7] - h[6]) * (h[7] + h[6]);
  const auto first = squared_focal(-(h[0] * h[1] + h[3] * h[4]) / d1,
                                   (h[0] * h[0] + h[3] * h[3] - h[1] * h[1] - h[4] * h[4]) / d2, d1, d2);
  d1 = h[0] * h[3] + h[1] * h[4];
  d2 = h[0] * h[0] + h[1] * h[1] - h[3] * h[3] - h[4] * h[4];
  const auto second = squared_focal(-h[2] * h[5] / d1, (h[5] * h[5] - h[2] * h[2]) / d2, d1, d2);
  if (!first || !second) return std::nullopt;
  // The geometric mean of the two focal lengths: 900 and 1600 give 1200.
  return std::sqrt(std::sqrt(*first) * std::sqrt(*second));
}

Mat3 rotation_from_vector(const Vec3& w) {
  const double t = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  // Too short to divide by t for an axis; a zero vector gives the identity.
  if (t < 1e-12) return {1, -w[2], w[1], w[2], 1, -w[0], -w[1], w[0], 1};
  const Vec3 k{w[0] / t, w[1] / t, w[2] / t};
  const double c = std::cos(t), s = std::sin(t), v = 1 - c;
  return {c + v * k[0] * k[0],        -s * k[2] + v * k[0] * k[1], s * k[1] + v * k[0] * k[2],
          s * k[2] + v * k[1] * k[0], c + v * k[1] * k[1],         -s * k[0] + v * k[1] * k[2],
          -s * k[1] + v * k[2] * k[0], s * k[0] + v * k[2] * k[1], c + v * k[2] * k[2]};
}

}  // namespace pano::geom
