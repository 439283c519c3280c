#include "selection/brush_stroke.h"

#include <algorithm>
#include <cmath>

BrushStroke BrushStroke::make(float size, MixerSettings settings, std::optional<MixerColour> loaded) {
  // NaN fails the comparison and counts as 0; the cap keeps the cells at most 2502 x 2502.
  const float held = size > 0.0f ? std::min(size, MIXER_MAX_SIZE) : 0.0f;
  BrushStroke s;
  s.side = static_cast<uint64_t>(std::ceil(held)) + 2;
  s.half = static_cast<float>(s.side / 2);
  s.pickup.assign(static_cast<size_t>(s.side * s.side), RgbaF32{});
  s.loaded = loaded;
  s.wet = settings.wet;
  s.load = settings.load;
  s.mix = settings.mix;
  return s;
}
