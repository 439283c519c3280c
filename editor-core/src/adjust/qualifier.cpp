/*
 * Weighs a colour as the product of soft windows on hue, chroma and lightness, each widened by the
 * same softness, and flips the result last when inverted.
 */
#include "adjust/qualifier.h"

#include <cmath>

#include "base/numeric.h"

namespace {

inline float smoothstep01(float t) {
  t = clamp01(t);
  return t * t * (3.0f - 2.0f * t);
}

}  // namespace

float Qualifier::key_lch(float l, float c, float h) const {
  const float s = clamp01(soft);
  float k = 1.0f;
  if (hue_width < 180.0f) {
    // Folds the difference into -180..180, so hues 350 and 10 are 20 degrees apart.
    float d = std::fmod(h - hue, 360.0f);
    if (d < 0.0f) d += 360.0f;
    if (d > 180.0f) d -= 360.0f;
    k = (1.0f - smoothstep01((std::fabs(d) - hue_width) / (4.0f + 36.0f * s))) *
        smoothstep01((c - 0.008f) / (0.012f + 0.02f * s));
  }
  const float band = 0.02f + 0.15f * s;
  // Full weight at the edge, falling to zero one band below it; an edge at 0 does not fade.
  auto low = [band](float v, float edge) {
    return edge <= 0.0f ? 1.0f : smoothstep01((v - edge + band) / band);
  };
  auto high = [band](float v, float edge) {
    return edge >= 1.0f ? 1.0f : 1.0f - smoothstep01((v - edge) / band);
  };
  const float cn = c / 0.3f;
  float w = k * low(cn, chroma[0]) * high(cn, chroma[1]) * low(l, lum[0]) * high(l, lum[1]);
  return invert ? 1.0f - w : w;
}
