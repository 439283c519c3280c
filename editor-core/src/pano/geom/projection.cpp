/*
 * Converts between world rays and the output surface, and measures the area the photos cover on
 * it. The forward direction yields positions in focal lengths, while the inverse takes pixels and
 * undoes offset and scale itself. The bounds send border pixels through their camera and then the
 * forward projection, multiplying by f at the end.
 */
#include "pano/geom/projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pano::geom {

std::optional<Point2> project_forward(PanoProjection kind, const Vec3& x) {
  switch (kind) {
    case PanoProjection::Spherical: {
      const double len2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
      if (!(len2 > 0)) return std::nullopt;
      // Rounding can push the ratio slightly past 1, where asin gives NaN; the clamp prevents
      // that.
      return Point2{std::atan2(x[0], x[2]), std::asin(std::clamp(x[1] / std::sqrt(len2), -1.0, 1.0))};
    }
    case PanoProjection::Cylindrical: {
      const double r = std::sqrt(x[0] * x[0] + x[2] * x[2]);
      if (!(r > 1e-9)) return std::nullopt;
      return Point2{std::atan2(x[0], x[2]), x[1] / r};
    }
    case PanoProjection::Perspective:
      if (!(x[2] > 1e-6)) return std::nullopt;
      return Point2{x[0] / x[2], x[1] / x[2]};
  }
  return std::nullopt;
}

std::optional<Vec3> project_inverse(PanoProjection kind, double x, double y, double f, double ox, double oy) {
  const double u = (x + ox) / f, v = (y + oy) / f;
  switch (kind) {
    case PanoProjection::Spherical:
      // v is the latitude in radians, so past a quarter turn there is no point on the sphere.
      if (std::fabs(v) > 1.5707963267948966) return std::nullopt;
      return Vec3{std::sin(u) * std::cos(v), std::sin(v), std::cos(u) * std::cos(v)};
    case PanoProjection::Cylindrical:
      return Vec3{std::sin(u), v, std::cos(u)};
    case PanoProjection::Perspective:
      return Vec3{u, v, 1.0};
  }
  return std::nullopt;
}

PanoBounds projected_bounds(PanoProjection kind, double f, std::span<const BoundsSource> sources) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  PanoBounds b{false, inf, inf, -inf, -inf};
  for (const BoundsSource& s : sources) {
    const double w = double(s.width), h = double(s.height);
    // Both ends are included, so the corners are sampled; a 640 pixel border is read every 10
    // pixels.
    for (int k = 0; k <= 64; ++k) {
      const double t = k / 64.0;
      const Point2 border[4] = {{t * w, 0}, {t * w, h}, {0, t * h}, {w, t * h}};
      for (const Point2& p : border) {
        const auto q = project_forward(kind, pixel_ray(s.camera, f, p.x, p.y));
        // One sample without a projection discards the whole extent, not just that source.
        if (!q) return PanoBounds{};
        const double px = q->x * f, py = q->y * f;
        if (!std::isnan(px)) b.min_x = std::min(b.min_x, px), b.max_x = std::max(b.max_x, px);
        if (!std::isnan(py)) b.min_y = std::min(b.min_y, py), b.max_y = std::max(b.max_y, py);
      }
    }
  }
  // With no sources min_x is still infinite, and the caller gets the zeroed, invalid bounds
  // instead of infinities.
  b.valid = std::isfinite(b.min_x);
  if (!b.valid) return PanoBounds{};
  return b;
}

}  // namespace pano::geom
