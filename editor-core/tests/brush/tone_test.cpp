/*
 * Checks dodge and burn by toning a small raster of one colour with a single dab and reading back
 * one fully covered pixel. Most cases go through tone_once, which fixes the brush and varies
 * colour, direction, range, exposure, protection and Lab mode. Expected values are either worked
 * out from the tone formula or, where a weight is zero, equal to the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brush/brush_fixture.h"
#include "brush/tone.h"

namespace {

using brush::ToneRange;
using namespace brush_fixture;

// One hard dab of size 6 at the centre of a 12 x 12 raster of one colour; returns the centre pixel.
Rgba16 tone_once(Rgba16 colour, bool dodge, ToneRange range, float exposure, bool protect, bool lab = false) {
  RasterRgba16 r = RasterRgba16::filled(12, 12, colour);
  // Start and end are the same point, which lays one dab. The stroke takes lab before dodge, while
  // tone_once takes lab last; both are bool, so a swap would compile silently.
  EXPECT_TRUE(brush::dodge_burn_stroke(r, 6.0f, 1.0f, lab, dodge, range, exposure, protect, {6, 6}, {6, 6}, nullptr));
  return r.pixel_at(5, 5);
}

float unit(uint16_t v) { return float(v) / 65535.0f; }

TEST(DodgeBurn, MidGreyInMidtonesGainsFivePercent) {
  const Rgba16 out = tone_once({32768, 32768, 32768, 65535}, true, ToneRange::Midtones, 1.0f, false);
  // The midtones weight at 0.5 is 4 x 0.5 x 0.5 = 1, so the strength is 0.05 and the result 0.5 +
  // 0.05 x 0.5 = 0.525. The tolerance is one 16-bit step.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(unit(out[c]), 0.525f, 1.0f / 65535) << c;
  EXPECT_EQ(out.a, 65535);
}

TEST(DodgeBurn, CasesThatChangeNothing) {
  const struct {
    Rgba16 colour;
    bool dodge;
    ToneRange range;
    float exposure;
  } cases[] = {
      {{30000, 20000, 10000, 50000}, true, ToneRange::Midtones, 0.0f},  // exposure 0
      {{65535, 65535, 65535, 65535}, true, ToneRange::Shadows, 1.0f},   // shadows weight 0 on white
      {{0, 0, 0, 65535}, true, ToneRange::Highlights, 1.0f},            // highlights weight 0 on black
      {{0, 0, 0, 65535}, false, ToneRange::Shadows, 1.0f},              // burning black
  };
  for (const auto& c : cases) EXPECT_EQ(tone_once(c.colour, c.dodge, c.range, c.exposure, false), c.colour);
  // Burn with protect keeps black black.
  EXPECT_EQ(tone_once({0, 0, 0, 65535}, false, ToneRange::Shadows, 1.0f, true), (Rgba16{0, 0, 0, 65535}));
}

TEST(DodgeBurn, ProtectOnBlackAndOnSaturatedColour) {
  // Dodge with protect turns black into the grey s = 0.05.
  const Rgba16 grey = tone_once({0, 0, 0, 65535}, true, ToneRange::Shadows, 1.0f, true);
  // With y = 0 and full shadows weight, h = 0 + 0.05 x (1 - 0) = 0.05, and 0.05 x 65535 = 3276.75
  // is stored as 3277.
  EXPECT_EQ(grey, (Rgba16{3277, 3277, 3277, 65535}));
  // A saturated colour whose brightest channel would pass 1: it lands on exactly 1 and the luminance is h.
  const Rgba16 in{65000, 6000, 3000, 65535};
  const float y = 0.2126f * unit(in.r) + 0.7152f * unit(in.g) + 0.0722f * unit(in.b);
  // For this colour y is about 0.280, s about 0.040 and h about 0.309. Red already stands at
  // 0.992, so raising it by the same step would pass 1.
  const float s = 0.05f * 4.0f * y * (1.0f - y);
  const float h = y + s * (1.0f - y);
  const Rgba16 out = tone_once(in, true, ToneRange::Midtones, 1.0f, true);
  EXPECT_EQ(out.r, 65535);
  const float y2 = 0.2126f * unit(out.r) + 0.7152f * unit(out.g) + 0.0722f * unit(out.b);
  // Clipping red alone would leave the luminance short of h. The two-step tolerance covers
  // rounding of the stored channels.
  EXPECT_NEAR(y2, h, 2.0f / 65535);
  EXPECT_GT(out.g, in.g);  // pulled towards h, not clipped
}

TEST(DodgeBurn, RangeAboveTwoActsAsHighlights) {
  EXPECT_EQ(brush::tone_range_from(5), ToneRange::Highlights);
  EXPECT_EQ(brush::tone_range_from(1), ToneRange::Midtones);
  const Rgba16 c{50000, 40000, 30000, 65535};
  EXPECT_EQ(tone_once(c, false, static_cast<ToneRange>(5), 1.0f, false),
            tone_once(c, false, ToneRange::Highlights, 1.0f, false));
  // Guards the comparison above, which would also hold if both calls did nothing.
  EXPECT_NE(tone_once(c, false, ToneRange::Highlights, 1.0f, false), c);
}

TEST(DodgeBurn, LabChangesOnlyLightness) {
  const Rgba16 in{30000, 12345, 54321, 40000};
  for (bool protect : {false, true}) {
    const Rgba16 out = tone_once(in, true, ToneRange::Midtones, 1.0f, protect, true);
    // In Lab mode the first channel holds lightness, so it alone may rise; the other two and alpha
    // must stay exact, with protection on or off.
    EXPECT_GT(out.r, in.r) << protect;
    EXPECT_EQ(out.g, in.g);
    EXPECT_EQ(out.b, in.b);
    EXPECT_EQ(out.a, in.a);
  }
}

TEST(DodgeBurn, RefusesValuesThatAreNotNumbers) {
  RasterRgba16 r = gradient(16, 16);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto res = brush::dodge_burn_stroke(r, 6.0f, 0.5f, false, true, ToneRange::Midtones, nan, false, {6, 6}, {6, 6},
                                      nullptr);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), brush::BrushError::NotFinite);
  EXPECT_FALSE(brush::dodge_burn_stroke(r, nan, 0.5f, false, true, ToneRange::Midtones, 1.0f, false, {6, 6},
                                        {6, 6}, nullptr));
}

}  // namespace
