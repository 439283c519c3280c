#pragma once
// A plane projective mapping between two photos' centred coordinates.
#include <array>
#include <optional>

#include "pano/geom/camera.h"

namespace pano::geom {

// Row-major h0 .. h8: d = h6 x + h7 y + h8, x' = (h0 x + h1 y + h2) / d, y' = (h3 x + h4 y + h5) / d.
struct Homography {
  std::array<double, 9> h{1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool operator==(const Homography&) const = default;
};

// The mapped point; none when |d| is not above 1e-12.
inline std::optional<Point2> map_point(const std::array<double, 9>& h, double x, double y) {
  const double d = h[6] * x + h[7] * y + h[8];
  if (!(d > 1e-12 || d < -1e-12)) return std::nullopt;
  return Point2{(h[0] * x + h[1] * y + h[2]) / d, (h[3] * x + h[4] * y + h[5]) / d};
}

// The inverse by adjugate and determinant; none when the determinant is not finite or below 1e-18 in magnitude.
std::optional<Mat3> invert(const Mat3& m);

}  // namespace pano::geom
