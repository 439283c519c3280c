#pragma once
// Dab centres along a painted polyline: the first point, then each segment cut into max(ceil(length / spacing),
// 1) equal steps, so every input point after the first is kept.
#include <array>
#include <vector>

namespace fill {

std::vector<std::array<float, 2>> resample_polyline(const std::vector<std::array<float, 2>>& points, float spacing);

}  // namespace fill
