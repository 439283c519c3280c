#pragma once
// The panorama's three output projections, both ways, and the extent the photos cover in one of them.
#include <cstdint>
#include <optional>
#include <span>

#include "merge/pano_photo.h"
#include "pano/geom/camera.h"

namespace pano::geom {

using merge::PanoProjection;

// The projected position of a world ray in units of the focal length; none when the ray has no place in the
// projection (a zero ray, straight up or down in a cylinder, not in front for perspective).
std::optional<Point2> project_forward(PanoProjection kind, const Vec3& ray);

// The world ray of output pixel (x, y) of a frame with scale f and offset (ox, oy); none beyond the poles of the
// spherical projection.
std::optional<Vec3> project_inverse(PanoProjection kind, double x, double y, double f, double ox, double oy);

struct PanoBounds {
  bool valid = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // projected units times f
};

// One source of the bounds: the size of its picture and its camera.
struct BoundsSource {
  uint64_t width = 0, height = 0;
  PanoCamera camera;
};

// The extent of 65 samples along each border of every source; invalid when any sample has no projection or
// there is nothing to bound.
PanoBounds projected_bounds(PanoProjection kind, double f, std::span<const BoundsSource> sources);

}  // namespace pano::geom
