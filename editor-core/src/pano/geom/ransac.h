#pragma once
// A homography estimated robustly from correspondences of which many are wrong: seeded four-point samples, a
// budget that shrinks as better models turn up, two refits on the inliers.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pano/geom/camera.h"
#include "pano/geom/homography.h"

namespace pano::geom {

struct HomographyFit {
  Homography homography;
  std::vector<uint8_t> inliers;  // one flag per correspondence, in order
};

// The same correspondences and seed always give the same fit. None for fewer than 4 correspondences, when no
// sample gives a model, or when the refits fail.
std::optional<HomographyFit> ransac_homography(std::span<const Point2> a, std::span<const Point2> b, uint64_t seed);

// The samples needed to draw one all-inlier sample with probability 0.995 when `inliers` of `count` agree: at
// least 50, saturating at the largest value.
uint64_t ransac_budget(uint64_t inliers, uint64_t count);

}  // namespace pano::geom
