// The development's tone table: the worked values of the colour curve, contrast, the black-and-white kinds,
// split-grade printing at the ends of the grades, and the zone curve keeping the table within 0..1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "develop/tone_table.h"

namespace {

float stops_of(int i) { return -16.0f + 20.0f * i / 2047.0f; }
int entry_at(float x) { return int(std::lround((x + 16.0f) / 20.0f * 2047.0f)); }

TEST(ToneTable, ColourCurveWorkedValues) {
  Develop d;
  d.look = Look::Standard;
  const auto t = develop::tone_curve_table(d);
  ASSERT_EQ(t.size(), 2048u);
  // Mid gray in (x = -2.473931) gives 0.18 * 2^1.41; 1.0 in gives about 0.977 (within one entry's slope).
  EXPECT_NEAR(t[entry_at(-2.473931f)], 0.18f * std::exp2(1.41f), 3e-3f);
  EXPECT_NEAR(t[entry_at(0.0f)], 0.977f, 2e-3f);
  // White is reached 3.5 stops over mid gray, about 1.03 stops over 1.0, and never passed.
  for (int i = 0; i < 2048; ++i) {
    if (stops_of(i) >= 1.03f) {
      ASSERT_EQ(t[i], 1.0f) << i;
    }
    if (stops_of(i) < 1.0f) {
      ASSERT_LT(t[i], 1.0f) << i;
    }
    ASSERT_GT(t[i], 0.0f);
    if (i) {
      ASSERT_GE(t[i], t[i - 1]);
    }
  }
  // Contrast scales the slope about the pivot; beyond +-100 it is held.
  d.contrast = 100;
  EXPECT_EQ(develop::tone_curve_table(d), develop::base_tone_table(std::exp2(0.6f), 0));
  d.contrast = 250;
  EXPECT_EQ(develop::tone_curve_table(d), develop::base_tone_table(std::exp2(0.6f), 0));
  d.contrast = 0;
  d.look = Look::Vivid;
  EXPECT_EQ(develop::tone_curve_table(d), develop::base_tone_table(1.12f, 0));
}

TEST(ToneTable, BlackAndWhitePrint) {
  Develop d;
  d.bw = Bw::of_kind(BwKind::HighKey);
  // HighKey reads the scene half a stop brighter, with its contrast factor.
  EXPECT_EQ(develop::tone_curve_table(d), develop::base_tone_table(0.9f, 0.5f));
  // A numeric grade: k = 95 / R(grade); grade 2 is R 95, slope 1.
  d.bw = Bw::of_kind(BwKind::Classic);
  d.bw->grade = 2.0f;
  EXPECT_EQ(develop::tone_curve_table(d), develop::base_tone_table(1.0f, 0.0f));
  // Split grade at grade -1 is the soft exposure alone, at grade 5 the hard one alone.
  d.bw->split = std::make_pair(0.3f, -0.2f);
  d.bw->grade = -1.0f;
  EXPECT_EQ(develop::tone_curve_table(d), develop::base_tone_table(0.5588235f, 0.3f));
  d.bw->grade = 5.0f;
  EXPECT_EQ(develop::tone_curve_table(d), develop::base_tone_table(1.9f, -0.2f));
  // Between the ends both exposures count.
  d.bw->grade = 2.0f;
  const auto mid = develop::tone_curve_table(d);
  EXPECT_NE(mid, develop::base_tone_table(0.5588235f, 0.3f));
  EXPECT_NE(mid, develop::base_tone_table(1.9f, -0.2f));
  // The zone curve: darker zones lower the print, and the table stays within 0..1 and rising.
  d.bw->split.reset();
  const auto plain = develop::tone_curve_table(d);
  d.bw->zones = {0, -1, -1, -1, -0.5f, 0, 0, 0, 0, 0, 1};
  const auto zoned = develop::tone_curve_table(d);
  EXPECT_LT(zoned[entry_at(-6.0f)], plain[entry_at(-6.0f)]);
  for (int i = 0; i < 2048; ++i) {
    ASSERT_GE(zoned[i], 0.0f);
    ASSERT_LE(zoned[i], 1.0f);
    if (i) {
      ASSERT_GE(zoned[i], zoned[i - 1]);
    }
  }
}

}  // namespace
