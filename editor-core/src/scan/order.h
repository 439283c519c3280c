#pragma once
// Small helpers the film-scan measurements share: floats in their total order (so that every sort, and so every
// result, is the same on every run), and the decoding of one stored value to linear light.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "color/srgb_table.h"

namespace scan::order {

// A key whose unsigned order is the IEEE total order of the float.
inline uint32_t key(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}
inline bool less(float a, float b) { return key(a) < key(b); }

// The element at index i of the values in ascending total order (the values are reordered).
inline float select(std::vector<float>& values, size_t i) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i), values.end(), less);
  return values[i];
}

// A stored value through the 4097-entry sRGB table (clamped to 0..1, read linearly), or, for linear light,
// only raised to 0.
inline float decode(float v, bool linear) {
  if (linear) return std::fmax(v, 0.0f);
  const std::array<float, 4097>& t = color::srgb_decode_table();
  const float s = std::fmin(std::fmax(v, 0.0f), 1.0f) * 4096.0f;
  const size_t i = std::min(static_cast<size_t>(s), size_t{4095});
  return t[i] + (t[i + 1] - t[i]) * (s - static_cast<float>(i));
}

}  // namespace scan::order
