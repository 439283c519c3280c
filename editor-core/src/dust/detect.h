#pragma once
// Dust detection on a film scan's infrared plane: the red leak is removed, the plane normalised by its local
// clear level, defects found by thresholds from its own noise, shifted onto the colour image and widened into
// a soft repair map.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "dust/dust_map.h"

namespace dust {

using Rgb = std::array<float, 3>;

struct Detection {
  DustMap map;
  float leak = 0;                 // k: infrared density lost per unit of red density
  int32_t shift_x = 0, shift_y = 0;  // the global shift of the measured defects
};

// No map when the input is refused (fewer pixels or samples than w * h, a side under 32, a size whose pixel
// count does not fit) or when no defect is found.
std::optional<Detection> detect(std::span<const Rgb> image, std::span<const uint16_t> infrared, uint64_t w,
                                uint64_t h);

}  // namespace dust
