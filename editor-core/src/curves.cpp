/*
 * Maps values through levels: levels_map sends a value through its channel's own level first and
 * the master level, index 0, last.
 */
#include "curves.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------------------
// Levels mapping
// ---------------------------------------------------------------------------------------------------------

float apply_level(const Level& level, float v) {
  float span = level.white - level.black;
  // A span that is too small or not a number becomes the smallest allowed one.
  if (!(span >= 1e-6f)) span = 1e-6f;
  float g = (v - level.black) / span;
  // The argument order makes a NaN 0, and the range keeps pow from getting a negative base.
  g = std::min(1.0f, std::max(0.0f, g));
  // With gamma 2, 0.25 becomes 0.5.
  if (!(level.gamma == 1.0f)) {
    double e = 1.0 / static_cast<double>(level.gamma);
    g = static_cast<float>(std::pow(static_cast<double>(g), e));
  }
  return level.out_black + (level.out_white - level.out_black) * g;
}

float levels_map(const Levels& levels, size_t channel, float x) {
  // Channel 0 and numbers above 4 get the master level alone.
  if (channel >= 1 && channel <= 4) x = apply_level(levels.levels[channel], x);
  return apply_level(levels.levels[0], x);
}
