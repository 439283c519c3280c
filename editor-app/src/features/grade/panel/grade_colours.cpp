/*
 * Converts an OKLCh colour to the packed bytes ImGui draws with; each channel outside the sRGB
 * range is clipped on its own.
 */
#include "features/grade/panel/grade_colours.h"

#include <algorithm>
#include <cmath>

#include "color/display.h"

ImU32 oklch_colour(float l, float c, float hue, uint8_t alpha) {
  const color::Vec3 rgb = color::oklch_to_srgb(l, c, hue);
  int out[3];
  for (int i = 0; i < 3; ++i) {
    // A colour from a NaN setting draws black.
    const float v = std::isfinite(rgb[i]) ? std::clamp(rgb[i], 0.0f, 1.0f) : 0.0f;
    out[i] = static_cast<int>(std::lround(v * 255.0f));
  }
  return IM_COL32(out[0], out[1], out[2], alpha);
}
