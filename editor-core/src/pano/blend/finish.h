#pragma once
// The blended panorama's last steps: which pixels are covered, the padded margin cut away, and the pixels
// clamped (covered) or blackened (not covered).
#include <cstdint>
#include <vector>

#include "pano/blend/image.h"

namespace pano::blend {

// 1 for each of the width x height pixels whose level-0 weight sum in the padded frame is above 0.5.
std::vector<uint8_t> coverage_mask(const Plane& weight, uint64_t width, uint64_t height);

// Cuts a padded image to its first width x height pixels in place, rows moved down to the narrower stride.
void cut_to(RgbImage& image, uint64_t width, uint64_t height);

// Covered pixels keep each channel clamped below at 0; the rest become black.
void finish_pixels(std::vector<Rgb>& pixels, const std::vector<uint8_t>& coverage);

}  // namespace pano::blend
