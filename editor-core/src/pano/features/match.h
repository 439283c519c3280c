#pragma once
// Matching two photos' features: mutual nearest descriptors that pass the ratio test.
#include <cstdint>
#include <span>
#include <vector>

#include "pano/features/feature.h"

namespace pano::features {

struct NearestTwo {
  uint64_t index = 0;  // of the nearest descriptor in the other list (the first of equal ones)
  float best = 0, second = 0;  // squared distances
};

struct FeatureMatch {
  uint64_t p = 0, q = 0;  // indices into the first and the second list
  bool operator==(const FeatureMatch&) const = default;
};

// One entry per element of p, in order: its two nearest descriptors among q by brute force.
std::vector<NearestTwo> nearest_two(std::span<const PanoFeature> p, std::span<const PanoFeature> q);

// (k, m) where m is k's nearest in q, k is m's nearest in p, and the best distance is below 0.75 of the second;
// in increasing k.
std::vector<FeatureMatch> match_features(std::span<const PanoFeature> p, std::span<const PanoFeature> q);

}  // namespace pano::features
