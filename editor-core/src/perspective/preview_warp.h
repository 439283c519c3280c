#pragma once
// The live perspective preview: an 8-bit display image warped through a homography from destination positions
// to source positions, one bilinear sample per pixel.
#include <cstdint>
#include <span>
#include <vector>

#include "perspective/settings.h"

namespace perspective {

// image: w x h pixels of R, G, B, A bytes (straight alpha). Pixels that map behind the camera, or whose
// interpolated alpha is 0.5 or less, stay transparent.
std::vector<uint8_t> warp_preview_rgba8(std::span<const uint8_t> image, uint64_t w, uint64_t h, const Homography& m);

}  // namespace perspective
