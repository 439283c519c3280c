// The harmony palette and hue mapping, and the tonal zones' weights, that the grading panel draws and the grade
// applies.
#include <gtest/gtest.h>

#include "adjust/grade_maps.h"

namespace {

TEST(HarmonyMap, PaletteAndMapping) {
  // The palette wraps and sorts; the offsets keep the scheme's order.
  EXPECT_EQ(grade::harmony_palette(Harmony::Analogous, 350), (std::vector<float>{25, 315, 350}));
  EXPECT_EQ(grade::harmony_offsets(Harmony::Analogous), (std::vector<float>{-35, 0, 35}));
  EXPECT_TRUE(grade::harmony_palette(Harmony::Off, 55).empty());
  // A single hue at full strength: 90 degrees from the key lands about 24 from it (f 0.25 -> 0.0656 of the
  // turn); the opposite hue stays; strength 0 moves nothing.
  const std::vector<float> mono = grade::harmony_palette(Harmony::Monochrome, 0);
  EXPECT_NEAR(grade::harmony_map_hue(mono, 90, 1), 360 * 0.065613f, 0.01f);
  EXPECT_NEAR(grade::harmony_map_hue(mono, 180, 1), 180, 1e-3f);
  EXPECT_NEAR(grade::harmony_map_hue(mono, 90, 0), 90, 1e-4f);
  // Below every palette hue the gap wraps from the last one: complementary 100/280, hue 10 lies 90 past 280
  // (f 0.5 of the 180 gap) and stays; hue 300 (f 1/9) moves towards 280.
  const std::vector<float> comp = grade::harmony_palette(Harmony::Complementary, 100);
  EXPECT_NEAR(grade::harmony_map_hue(comp, 10, 1), 10, 1e-3f);
  EXPECT_LT(grade::harmony_map_hue(comp, 300, 1), 300);
  EXPECT_GT(grade::harmony_map_hue(comp, 300, 1), 280);
  // Strength above 1 acts as 1; a NaN hue gives no crash.
  EXPECT_EQ(grade::harmony_map_hue(mono, 90, 5), grade::harmony_map_hue(mono, 90, 1));
  (void)grade::harmony_map_hue(grade::harmony_palette(Harmony::Triad, NAN), 90, 1);
}

TEST(ZoneWeights, DefaultsEqualAndWideRanges) {
  struct Case {
    float ev, low, high, shadows, midtones, highlights;
  };
  const Case cases[] = {
      {-2.8f, -1.5f, 1.5f, 1, 0, 0},  {-0.3f, -1.5f, 1.5f, 0, 1, 0}, {0.3f, -1.5f, 1.5f, 0, 1, 0},
      {2.8f, -1.5f, 1.5f, 0, 0, 1},   {0, 0, 0, 0.5f, 0, 0.5f},       {0.7f, 0, 0, 0.1121f, 0, 0.8879f},
      {-1.5f, -1.5f, 1.5f, 0.5f, 0.5f, 0},
  };
  for (const Case& c : cases) {
    const grade::ZoneWeights w = grade::zone_weights(c.ev, c.low, c.high);
    EXPECT_NEAR(w.shadows, c.shadows, 1e-3f) << c.ev << " " << c.low << " " << c.high;
    EXPECT_NEAR(w.midtones, c.midtones, 1e-3f) << c.ev << " " << c.low << " " << c.high;
    EXPECT_NEAR(w.highlights, c.highlights, 1e-3f) << c.ev << " " << c.low << " " << c.high;
  }
  // Equal ranges leave no midtones anywhere; ranges 2.4 stops apart reach a full midtone only at one point.
  for (float e = -6; e <= 4; e += 0.05f) EXPECT_EQ(grade::zone_weights(e, 0.5f, 0.5f).midtones, 0.0f) << e;
  float best = 0;
  for (float e = -6; e <= 4; e += 0.01f) best = std::max(best, grade::zone_weights(e, -1.2f, 1.2f).midtones);
  EXPECT_NEAR(best, 1.0f, 1e-3f);
  for (float e = -6; e <= 4; e += 0.01f) EXPECT_LT(grade::zone_weights(e, -1.0f, 1.0f).midtones, 0.99f) << e;
}

}  // namespace
