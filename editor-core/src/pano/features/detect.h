#pragma once
// Corner features of one grey plane: at most 1500 points spread over the plane, each with its descriptor.
#include <cstdint>
#include <span>
#include <vector>

#include "pano/features/feature.h"

namespace pano::features {

// In the order of their suppression radii, largest first. Empty for a plane under 64 x 64, one without any
// positive corner response, or one whose values do not fill W x H.
std::vector<PanoFeature> detect_features(std::span<const float> plane, uint64_t w, uint64_t h);

}  // namespace pano::features
