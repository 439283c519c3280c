#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adjust/curves.h"

namespace {

TEST(LevelsMap, DefaultLevelsClampOnly) {
  Levels l;
  for (float x : {-0.5f, 0.0f, 0.3f, 1.0f, 1.7f})
    for (size_t c = 0; c < 5; ++c) EXPECT_EQ(levels_map(l, c, x), std::min(1.0f, std::max(0.0f, x)));
}

TEST(LevelsMap, SingleLevelRules) {
  struct Case {
    Level level;
    float x, expect;
  } cases[] = {
      {{0.2f, 0.6f, 1.0f, 0.0f, 1.0f}, 0.4f, 0.5f},
      {{0.0f, 1.0f, 2.0f, 0.0f, 1.0f}, 0.5f, std::sqrt(0.5f)},         // gamma 2: 0.5^(1/2)
      {{0.0f, 1.0f, 2.0f, 0.2f, 0.6f}, 0.5f, 0.2f + 0.4f * std::sqrt(0.5f)},
      {{0.5f, 0.5f, 1.0f, 0.1f, 0.9f}, 0.5f, 0.1f},                    // empty span: a step at black
      {{0.5f, 0.5f, 1.0f, 0.1f, 0.9f}, 0.50001f, 0.9f},
      {{0.5f, 0.3f, 1.0f, 0.1f, 0.9f}, 0.50001f, 0.9f},                 // white below black
      {{0.0f, 1.0f, 0.0f, 0.2f, 0.8f}, 0.5f, 0.2f},                    // gamma 0: strictly inside maps to black
      {{0.0f, 1.0f, 0.0f, 0.2f, 0.8f}, 1.0f, 0.8f},
      {{0.0f, 1.0f, 1.0f, 1.0f, 0.0f}, 0.25f, 0.75f},                  // reversed output inverts
      {{std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 0.0f, 1.0f}, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    Levels l;
    l.levels[0] = c.level;
    EXPECT_NEAR(levels_map(l, 0, c.x), c.expect, 1e-6f);
    EXPECT_NEAR(apply_level(c.level, c.x), c.expect, 1e-6f);
  }
}

TEST(LevelsMap, ChannelThenMasterWithMasterClampingTheChannelResult) {
  Levels l;
  l.levels[2] = {0.0f, 1.0f, 1.0f, -0.5f, 1.5f};  // output range beyond 0..1
  l.levels[0] = {0.0f, 1.0f, 1.0f, 0.1f, 0.9f};
  // Channel: -0.5 + 2 * 0.1 = -0.3, cut to 0 by the master's input clamp, then 0.1.
  EXPECT_NEAR(levels_map(l, 2, 0.1f), 0.1f, 1e-7f);
  EXPECT_NEAR(levels_map(l, 2, 0.5f), 0.5f, 1e-6f);
  EXPECT_NEAR(levels_map(l, 2, 0.95f), 0.9f, 1e-6f);
  // Master alone on channel 0; other channels leave the value to the master.
  EXPECT_NEAR(levels_map(l, 0, 0.5f), 0.5f, 1e-6f);
  EXPECT_NEAR(levels_map(l, 1, 0.0f), 0.1f, 1e-7f);
  // An index beyond 4 goes through the master alone.
  EXPECT_NEAR(levels_map(l, 9, 0.1f), 0.1f + 0.8f * 0.1f, 1e-6f);
}

}  // namespace
