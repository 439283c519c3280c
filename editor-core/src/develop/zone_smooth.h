#pragma once
// Edge-preserving smoothing of the lightness plane behind the black-and-white zone map, so that zones form
// coherent areas instead of speckle.
#include <cstdint>
#include <span>
#include <vector>

namespace bw {

// Two passes of a 7 x 7 bilateral filter (spatial sigma 2 px, range sigma 4 plane units); edges repeat.
// A plane whose length is not width * height comes back unchanged.
std::vector<float> smooth_plane(std::span<const float> values, uint64_t width, uint64_t height);

}  // namespace bw
