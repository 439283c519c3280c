#pragma once
// The shared sRGB decode table (4097 entries) with its interpolating decode.
#include <array>

namespace color {

// Entry i is the sRGB decode of i / 4096; entry 4096 is 1. Built once by its first user.
const std::array<float, 4097>& srgb_decode_table();

// Three sRGB values to linear light through the table, interpolated; inputs clamped to 0..1, NaN stays NaN.
std::array<float, 3> srgb_to_linear_rgb(const std::array<float, 3>& rgb);

}  // namespace color
