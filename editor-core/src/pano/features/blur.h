#pragma once
// The separable Gaussian blur of the feature detector.
#include <cstdint>
#include <span>
#include <vector>

namespace pano::features {

// A new W x H plane: the plane blurred with radius ceil(3 sigma), borders replicated.
std::vector<float> blur(std::span<const float> plane, uint64_t w, uint64_t h, float sigma);

}  // namespace pano::features
