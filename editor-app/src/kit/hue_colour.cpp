/*
 * Converts a hue through Oklab and linear sRGB to bytes, with lightness and chroma fixed so that
 * hues differ in nothing else.
 */
#include "kit/hue_colour.h"

#include <algorithm>
#include <cmath>

#include "color/gamut.h"
#include "color/space.h"

namespace widgets {

std::array<uint8_t, 4> oklch_hue_color(float hue) {
  // A NaN or infinite hue counts as 0 degrees.
  const float h = (std::isfinite(hue) ? hue : 0.0f) * 0.017453292f;
  const color::OklabSpace& o = color::oklab_space_data(Space::Srgb);
  const color::Vec3 linear = color::oklab_to_linear(o, {0.68f, 0.13f * std::cos(h), 0.13f * std::sin(h)});
  std::array<uint8_t, 4> out{0, 0, 0, 255};
  for (int c = 0; c < 3; ++c) {
    const float e = color::srgb_encode(std::clamp(linear[c], 0.0f, 1.0f));
    // Adding 0.5 before the cast rounds to the nearest byte.
    out[c] = static_cast<uint8_t>(std::clamp(e, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
  return out;
}

}  // namespace widgets
