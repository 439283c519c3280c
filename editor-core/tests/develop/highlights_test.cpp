#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "analysis_fixtures.h"
#include "develop/decode_analyses.h"
#include "develop/float_minmax.h"
#include "develop/highlights.h"

namespace {

// The inline fmax and fmin the highlight and blur passes use give the library's bits for every pair of awkward
// values, in both orders: signed zeros, NaNs of either sign and payload, infinities, subnormals, the range's ends.
TEST(FloatMinMax, InlineFormsGiveTheLibrarysBits) {
  float (*volatile lib_max)(float, float) = std::fmax;
  float (*volatile lib_min)(float, float) = std::fmin;
  auto bits = [](float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
  };
  auto from_bits = [](uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
  };
  const float values[] = {0.0f,         -0.0f,          1.0f,           -1.0f,          0.5f,
                          INFINITY,     -INFINITY,      std::nanf(""),  -std::nanf(""), from_bits(0x7fc12345u),
                          1e-45f,       -1e-45f,        1.17549e-38f,   3.4028235e38f,  -3.4028235e38f,
                          0.85f,        0.85000002f};
  for (float x : values)
    for (float y : values) {
      EXPECT_EQ(bits(fmax_inline(x, y)), bits(lib_max(x, y))) << "fmax(" << x << ", " << y << ")";
      EXPECT_EQ(bits(fmin_inline(x, y)), bits(lib_min(x, y))) << "fmin(" << x << ", " << y << ")";
    }
}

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

// The statistics are summed chunk by chunk in a fixed pairwise order: one thread and many give the same bits, and
// no chunk is lost or counted twice (an odd number of chunks leaves one over at several levels).
TEST(Highlights, StatisticsAreTheSameOnOneThreadAndMany) {
  std::vector<Rgb> px(4096 * 37 + 123);
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return 0.3f + 0.55f * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (Rgb& p : px) p = {next(), next(), next()};
  const Rgb T = {0.985f, 0.985f, 0.985f}, white = {1.0f, 1.0f, 1.0f};
  const highlights::RatioStatistics many = highlights::ratio_statistics(px, T, white);
  const highlights::RatioStatistics one =
      analysis_fixture::on_one_thread([&] { return highlights::ratio_statistics(px, T, white); });
  EXPECT_EQ(std::memcmp(many.v.data(), one.v.data(), sizeof many.v), 0);
  double weight = 0;
  for (const Rgb& p : px) {
    if (!(p[0] < 0.85f * T[0] && p[1] < 0.85f * T[1] && p[2] < 0.85f * T[2])) continue;
    const float m = std::fmax(std::fmax(p[0], p[1]), p[2]);
    const float q = std::fmin(std::fmax((m - 0.5f) / 0.3f, 0.0f), 1.0f);
    weight += (3.0f - 2.0f * q) * q * q;
  }
  ASSERT_GT(weight, 1000.0);
  EXPECT_NEAR(many.v[0], weight, weight * 1e-9);
}

// The rebuild's last pass reads every pixel and gives the packing its largest sample: the same as a pass of the
// packing's own over the rebuilt pixels, on clipped, negative, infinite and NaN samples and sizes around the
// pass's chunks; nothing when no pixel is near white and the step is skipped.
TEST(Highlights, RebuildGivesThePackingsLargestSample) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Rgb white = {1.0f, 1.6f, 1.3f};
  std::mt19937 rng(43);
  for (size_t n : {size_t{1}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{3 * 16384 + 7}}) {
    for (int odd = 0; odd < 6; ++odd) {
      std::vector<Rgb> px(n);
      for (Rgb& p : px)
        for (int c = 0; c < 3; ++c) p[c] = white[c] * static_cast<float>(rng() % 1000) / 1000.0f;
      px[n - 1] = white;  // near white: the step runs
      const size_t at = rng() % n;
      switch (odd) {
        case 1: px[at][1] = -0.0f; break;
        case 2: px[at][0] = -1e-30f; break;
        case 3: px[at][2] = inf; break;
        case 4: px[at][1] = nan; break;
        case 5: px[at] = {5.0f, 0.1f, 0.1f}; break;
        default: break;
      }
      std::vector<Rgb> rebuilt = px;
      const std::optional<float> got = highlights::reconstruct(rebuilt, white);
      ASSERT_TRUE(got) << n << " pixels, case " << odd;
      const float want = packing_max(rebuilt);
      EXPECT_EQ(std::memcmp(&*got, &want, sizeof want), 0) << n << " pixels, case " << odd << ": " << *got << " " << want;
      std::vector<Rgb> plain = px;
      const Rgb T = {0.985f * white[0], 0.985f * white[1], 0.985f * white[2]};
      highlights::reconstruct_highlights(plain, T, highlights::build_tables(highlights::ratio_statistics(plain, T, white)),
                                         1.6f);
      EXPECT_EQ(std::memcmp(plain.data(), rebuilt.data(), n * sizeof(Rgb)), 0) << "the same pixels";
    }
  }
  std::vector<Rgb> dark(1000, Rgb{0.2f, 0.3f, 0.4f});
  EXPECT_FALSE(highlights::reconstruct(dark, white));
}

}  // namespace
