#pragma once
// The brightness ordering of film samples.
#include <array>
#include <vector>

namespace adjust {

// (R + G) + B of the linear values.
float linear_brightness(const std::array<float, 3>& rgb);

// Stable sort, brightest first, keys compared in the IEEE total order.
void sort_brightest_first(std::vector<const std::array<float, 3>*>& samples);

}  // namespace adjust
