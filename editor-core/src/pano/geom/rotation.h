#pragma once
// What one pair homography says about the cameras: the relative rotation nearest to it and a focal length.
#include <optional>

#include "pano/geom/camera.h"
#include "pano/geom/homography.h"

namespace pano::geom {

// The rotation nearest to m (scaled to determinant 1, then averaged with its inverse transpose until it
// settles); none for a degenerate matrix or one that settles on a reflection.
std::optional<Mat3> closest_rotation(const Mat3& m);

// The focal length a homography between two views of one turning camera implies; none when either of the two
// estimates is not positive and finite (a pure translation, for one).
std::optional<double> focal_from_homography(const Homography& hom);

// Rot(w): the rotation by |w| about w (first order below 1e-12).
Mat3 rotation_from_vector(const Vec3& w);

}  // namespace pano::geom
