/*
 * Computes harmony palettes as sorted hue lists and the blend weights of three tonal zones.
 */
#include "adjust/grade_maps.h"

#include <cstdint>
#include <cstring>

namespace grade {

namespace {

float smoothstep(float t) {
  const float u = std::fmin(std::fmax(t, 0.0f), 1.0f);
  return u * u * (3.0f - 2.0f * u);
}

// Total order of floats: NaNs after every number.
bool float_less(float a, float b) {
  // Maps the bits to unsigned integers that sort like the numbers. std::sort needs a consistent
  // order, which plain < does not give once a NaN is present.
  auto key = [](float f) {
    int32_t i;
    std::memcpy(&i, &f, 4);
    return static_cast<uint32_t>(i < 0 ? ~i : i | INT32_MIN);
  };
  return key(a) < key(b);
}

}  // namespace

std::vector<float> harmony_offsets(Harmony h) {
  switch (h) {
    case Harmony::Off: return {};
    case Harmony::Monochrome: return {0};
    case Harmony::Analogous: return {-35, 0, 35};
    case Harmony::Complementary: return {0, 180};
    case Harmony::SplitComplementary: return {0, 150, 210};
    case Harmony::Triad: return {0, 120, 240};
    case Harmony::Tetrad: return {0, 90, 180, 270};
  }
  return {};
}

std::vector<float> harmony_palette(Harmony h, float key) {
  std::vector<float> hues;
  for (float o : harmony_offsets(h)) hues.push_back(wrap_degrees(key + o));
  // Wrapping can break the order: key 350 with offset 35 lands at 25. harmony_map_hue relies on
  // ascending hues.
  std::sort(hues.begin(), hues.end(), float_less);
  return hues;
}

ZoneWeights zone_weights(float ev, float low_range, float high_range) {
  const float sa = smoothstep((ev - (low_range - 1.2f)) / 2.4f);
  const float sb = smoothstep((ev - (high_range - 1.2f)) / 2.4f);
  // The weights add up to 1 as long as low_range does not exceed high_range.
  return {1.0f - sa, std::fmax(0.0f, sa - sb), sb};
}

}  // namespace grade
