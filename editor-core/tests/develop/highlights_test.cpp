#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "develop/highlights.h"

namespace {

TEST(Highlights, PhotoWithoutNearWhiteSamplesIsUntouched) {
  std::vector<Rgb> px;
  for (int i = 0; i < 5000; ++i) px.push_back({0.001f * (i % 900), 0.0009f * (i % 1000), 0.5f});
  px.push_back({std::nanf(""), 0.1f, 0.1f});
  const std::vector<Rgb> before = px;
  highlights::reconstruct(px, {1.0f, 1.0f, 1.0f});
  ASSERT_EQ(std::memcmp(px.data(), before.data(), px.size() * sizeof(Rgb)), 0);
}

TEST(Highlights, ClippedPixelsAreRebuiltFromTrustedChannels) {
  const Rgb T = {0.985f * 2.0f, 0.985f, 0.985f * 1.5f};
  // No usable statistics: every table entry is the mean (1, 1, 1).
  const highlights::RatioTables flat = highlights::build_tables(highlights::RatioStatistics{});
  for (const auto& t : flat.tables)
    for (const Rgb& e : t) EXPECT_EQ(e, (Rgb{1, 1, 1}));
  std::vector<Rgb> px = {
      {2.0f, 1.0f, 1.5f},    // all three clipped: neutral at the largest white
      {2.0f, 0.5f, 0.7f},    // red lost, green and blue trusted
      {2.0f, std::nanf(""), 0.7f},
  };
  highlights::reconstruct_highlights(px, T, flat, 2.0f);
  EXPECT_EQ(px[0], (Rgb{2.0f, 2.0f, 2.0f}));
  // Trusted channels keep their measurement (up to the rounding of the blend towards white).
  EXPECT_FLOAT_EQ(px[1][1], 0.5f);
  EXPECT_FLOAT_EQ(px[1][2], 0.7f);
  EXPECT_FLOAT_EQ(px[1][0], std::fmax(2.0f, std::fmin((0.5f + 0.7f) / 2.0f, 2.0f)));
  EXPECT_EQ(px[2][0], 2.0f);  // a NaN never enlarges a value
}

TEST(Highlights, StatisticsTeachTheColourOfClippedChannels) {
  // Red clips first (white 1, the others 2). Bright unclipped pixels say red is three times green; a pixel with
  // red at its clip point gets red rebuilt from green and blue, never lowered.
  std::vector<Rgb> px(20000, Rgb{0.6f, 0.2f, 0.1f});
  px.push_back({1.0f, 0.4f, 0.2f});
  highlights::reconstruct(px, {1.0f, 2.0f, 2.0f});
  const Rgb p = px.back();
  EXPECT_FLOAT_EQ(p[1], 0.4f);
  EXPECT_FLOAT_EQ(p[2], 0.2f);
  EXPECT_NEAR(p[0], 1.2f, 0.01f);
  EXPECT_EQ(px[0], (Rgb{0.6f, 0.2f, 0.1f}));
}

}  // namespace
