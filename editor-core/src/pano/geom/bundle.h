#pragma once
// Global refinement of the panorama's rotations and focal length over every pair's observations.
#include <cstddef>
#include <vector>

#include "pano/geom/camera.h"

namespace pano::geom {

// Two 2-D residuals per observation, pair by pair in list order: a[k] carried through camera a into camera b
// minus b[k], then b[k] carried into camera a minus a[k]; (1000, 1000) when the ray misses the other camera.
// Flattened as x, y, x, y ...
std::vector<double> reprojection_residuals(const std::vector<PanoCamera>& cameras, double f,
                                           const std::vector<PairPoints>& pairs);

// Levenberg-Marquardt with a robust cost over every camera's rotation (the reference camera's held) and the
// shared focal length; leaves the last accepted cameras and focal in place. Never fails.
void bundle_adjust(std::vector<PanoCamera>& cameras, double& f, const std::vector<PairPoints>& pairs,
                   size_t reference);

}  // namespace pano::geom
