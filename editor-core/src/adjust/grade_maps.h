#pragma once
// The shapes of a grade that its panel draws and its evaluation applies alike: the harmony palette and where
// it takes a hue, and the weights of the three tonal zones at an exposure.
#include <algorithm>
#include <cmath>
#include <vector>

#include "adjust/grade.h"

namespace grade {

// An angle in degrees wrapped into 0..360, and folded into -180..180.
inline float wrap_degrees(float d) {
  const float r = std::fmod(d, 360.0f);
  return r < 0 ? r + 360.0f : r;
}
inline float fold_degrees(float d) {
  const float r = wrap_degrees(d);
  return r > 180.0f ? r - 360.0f : r;
}

// The palette's offsets from the key hue, in the scheme's own order (the key's offset is 0); none for Off.
std::vector<float> harmony_offsets(Harmony h);
// The palette hues (key + offsets), each wrapped into 0..360, sorted ascending (a NaN key sorts last).
std::vector<float> harmony_palette(Harmony h, float key);

// Where the harmony takes a hue (degrees) towards a sorted palette at a strength (at most 1): between its two
// neighbouring palette hues, along S(S(f)) with S the smoothstep. Nothing moves at strength 0 or without a
// palette.
inline float harmony_map_hue(const std::vector<float>& palette, float hue, float strength) {
  if (palette.empty()) return hue;
  const auto wrap = wrap_degrees;
  auto smooth = [](float t) {
    const float u = std::fmin(std::fmax(t, 0.0f), 1.0f);
    return u * u * (3.0f - 2.0f * u);
  };
  const float v = wrap(hue);
  const size_t n = palette.size();
  size_t lo = n - 1;
  for (size_t k = n; k-- > 0;)
    if (palette[k] <= v) {
      lo = k;
      break;
    }
  const float a = palette[lo];
  const float b = lo + 1 < n ? palette[lo + 1] : palette[0] + 360.0f;
  const float f = std::fmin(std::fmax(wrap(v - a) / std::fmax(b - a, 0.001f), 0.0f), 1.0f);
  const float g = smooth(smooth(f));
  return wrap(a + (b - a) * (f + (g - f) * std::fmin(strength, 1.0f)));
}

struct ZoneWeights {
  float shadows = 0, midtones = 0, highlights = 0;
};
// The zones' weights at an exposure in stops from middle grey: transitions 2.4 stops wide centred on the
// shadows' end and the highlights' start.
ZoneWeights zone_weights(float ev, float low_range, float high_range);

}  // namespace grade
