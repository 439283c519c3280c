#pragma once
// Capture blur of a decoded photo (edge widths at the centre and the corners) and its noise at mid gray.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "develop/analysis_types.h"

namespace capture {

// Luminance weights on camera RGB.
inline constexpr std::array<float, 3> LUMA = {0.25f, 0.5f, 0.25f};

Blur measure(std::span<const std::array<float, 3>> pixels, uint64_t width, uint64_t height,
             const std::array<float, 3>& white);
// The Gaussian sigma (0.2 to 50 px) of a blurred step edge that rises by the share R of its whole height within one
// pixel either side of the edge; not-a-number for R of 0 or less.
float sigma_of_ratio(float R);

// The noise deviation at 0.18 from flat 3 x 3 blocks of a linear luminance plane (not-a-number = clipped).
float block_noise(std::span<const float> luma, uint64_t width, uint64_t height);

}  // namespace capture
