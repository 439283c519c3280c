#pragma once
// The corner stages of the feature detector: gradient products, the corner measure, local maxima and the
// suppression radii that spread the kept points over the plane.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pano/features/feature.h"

namespace pano::features {

// gx², gy² and gx gy of the clamped central differences of L.
std::array<std::vector<float>, 3> structure_products(std::span<const float> l, uint64_t w, uint64_t h);

// (A B - C²) / (A + B + 1e-12) per pixel.
std::vector<float> corner_response(std::span<const float> a, std::span<const float> b, std::span<const float> c);

// Pixels at least 30 from every border, not below `floor` and above all eight neighbours, row-major.
std::vector<CornerCandidate> local_maxima(std::span<const float> response, uint64_t w, uint64_t h, float floor);

// Per candidate (sorted strongest first) the squared distance to the nearest clearly stronger one before it
// (response below 0.9 of it); +infinity when there is none.
std::vector<float> suppression_radii(std::span<const CornerCandidate> sorted);

}  // namespace pano::features
