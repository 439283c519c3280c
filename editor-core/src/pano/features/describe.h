#pragma once
// The descriptor of a corner: an 8 x 8 patch turned to the local gradient, normalised to zero mean and unit
// deviation.
#include <cstdint>
#include <optional>
#include <span>

#include "pano/features/feature.h"

namespace pano::features {

// `orient` is the plane blurred with sigma 4.5, `patch` the plane blurred with sigma 2.0, both W x H. None when
// the patch is flat (deviation below 1e-6).
std::optional<PanoFeature> describe(std::span<const float> orient, std::span<const float> patch, uint64_t w,
                                    uint64_t h, uint64_t x, uint64_t y);

}  // namespace pano::features
