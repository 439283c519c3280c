#pragma once
// The direct linear fit of a homography to point correspondences, and the test of which ones it explains.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pano/geom/camera.h"
#include "pano/geom/homography.h"

namespace pano::geom {

// Least squares over the first min(|a|, |b|) pairs, on normalised coordinates with h8 fixed at 1; none for fewer
// than 4 pairs or a degenerate set. The result has h8 = 1.
std::optional<Homography> fit_homography(std::span<const Point2> a, std::span<const Point2> b);

// 1 where h maps a[k] closer than 4 pixels to b[k] (a denominator within 1e-12 of zero never is), else 0.
std::vector<uint8_t> homography_inliers(const Homography& h, std::span<const Point2> a, std::span<const Point2> b);

}  // namespace pano::geom
