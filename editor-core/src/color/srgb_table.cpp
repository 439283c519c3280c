/*
 * Tabulates the sRGB decode once, in a function-local static whose initialisation C++ makes
 * thread-safe, and answers lookups by linear interpolation between neighbouring entries.
 */
#include "color/srgb_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace color {

const std::array<float, 4097>& srgb_decode_table() {
  static const std::array<float, 4097> table = [] {
    std::array<float, 4097> t{};
    for (int i = 0; i < 4096; ++i) {
      float x = static_cast<float>(i) * (1.0f / 4096.0f);
      t[i] = x <= 0.04045f ? x / 12.92f
                           : static_cast<float>(std::pow(static_cast<double>((x + 0.055f) / 1.055f),
                                                         static_cast<double>(2.4f)));
    }
    t[4096] = 1.0f;
    return t;
  }();
  return table;
}

std::array<float, 3> srgb_to_linear_rgb(const std::array<float, 3>& rgb) {
  const auto& t = srgb_decode_table();
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    float v = rgb[c];
    // Without this branch the fmax below would turn NaN into 0.
    if (std::isnan(v)) {  // keeps its sign, which the brightness ordering reads
      out[c] = v;
      continue;
    }
    float p = std::fmin(1.0f, std::fmax(0.0f, v)) * 4096.0f;
    // An input of 1 gives p = 4096; capping i at 4095 keeps t[i + 1] inside the table, and the
    // fraction of 1 then lands on entry 4096.
    uint32_t i = std::min(static_cast<uint32_t>(p), 4095u);
    out[c] = t[i] + (t[i + 1] - t[i]) * (p - static_cast<float>(i));
  }
  return out;
}

}  // namespace color
