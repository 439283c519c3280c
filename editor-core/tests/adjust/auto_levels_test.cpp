// Auto levels: the ranks it takes, the nudge off a mass of equal tones, the level it changes per mode, and the
// inputs that leave the levels alone (no samples, flat, already spread, CMYK).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "adjust/auto_levels.h"

namespace {

using curves::auto_levels;

std::vector<Vec3> greys(size_t n, float lo, float hi) {
  std::vector<Vec3> s;
  for (size_t i = 0; i < n; ++i) {
    const float v = lo + (hi - lo) * float(i) / float(n - 1);
    s.push_back({v, v, v});
  }
  return s;
}

TEST(AutoLevels, TakesRanksTenAndNineNinetyOfTenThousandAndOne) {
  const std::vector<Vec3> s = greys(10001, 0.1f, 0.9f);
  const auto r = auto_levels(Levels{}, s, Mode::Rgb);
  ASSERT_TRUE(r.changed);
  EXPECT_FLOAT_EQ(r.levels.levels[0].black, s[10][0]);
  EXPECT_FLOAT_EQ(r.levels.levels[0].white, s[9990][0]);
  EXPECT_EQ(r.levels.levels[1], Level{});  // the channels stay
  EXPECT_NEAR(r.clip.dark, 11.0f / 10001.0f, 1e-4f);
  // A second run finds nothing left to spread.
  EXPECT_FALSE(auto_levels(r.levels, s, Mode::Rgb).changed);
}

TEST(AutoLevels, AMassAtTheDarkestToneIsKeptOffPureBlack) {
  std::vector<Vec3> s = greys(1000, 0.2f, 0.8f);
  for (int i = 0; i < 10; ++i) s.push_back({0.2f, 0.2f, 0.2f});  // 1 % at the darkest value
  const auto r = auto_levels(Levels{}, s, Mode::Rgb);
  ASSERT_TRUE(r.changed);
  EXPECT_FLOAT_EQ(r.levels.levels[0].black, 0.2f - 1.0f / 1024.0f);
}

TEST(AutoLevels, ModesChannelsAndInputsLeftAlone) {
  const std::vector<Vec3> s = greys(500, 0.3f, 0.7f);
  const auto lab = auto_levels(Levels{}, s, Mode::Lab);
  ASSERT_TRUE(lab.changed);
  EXPECT_EQ(lab.levels.levels[0], Level{});
  EXPECT_GT(lab.levels.levels[1].black, 0.29f);
  const auto gray = auto_levels(Levels{}, s, Mode::Gray);
  EXPECT_TRUE(gray.changed && gray.levels.levels[0].black > 0.29f);
  EXPECT_FALSE(auto_levels(Levels{}, s, Mode::Cmyk).changed);
  EXPECT_FALSE(auto_levels(Levels{}, {}, Mode::Rgb).changed) << "no samples: no rank is taken";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(auto_levels(Levels{}, {{nan, nan, nan}}, Mode::Rgb).changed);
  EXPECT_FALSE(auto_levels(Levels{}, greys(100, 0.5f, 0.52f), Mode::Rgb).changed) << "flat";
  // A red channel already pushed by its own level is measured after it.
  Levels pushed;
  pushed.levels[1].white = 0.5f;
  std::vector<Vec3> red;
  for (int i = 0; i <= 1000; ++i) {
    const float x = 0.1f + 0.8f * float(i) / 1000.0f;
    red.push_back({0.5f * x, x, x});  // red at half, which its level doubles back
  }
  const auto r = auto_levels(pushed, red, Mode::Rgb);
  ASSERT_TRUE(r.changed);
  EXPECT_GT(r.levels.levels[0].black, 0.09f) << "measured after the red level, not at half of it";
  EXPECT_EQ(r.levels.levels[1], pushed.levels[1]);
}

}  // namespace
