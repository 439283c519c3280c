// The highlights and shadows shift tables on the CPU: table sizes, the worked highlights values, and the shadows'
// lift through simple tone curves whose answers are known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gpu/hs_tables.h"

namespace {

constexpr float X0 = -16.0f + 3.6082323f;  // level -16 in stops from middle grey

// A tone curve that shows each level's linear value, capped at top.
std::vector<float> linear_curve(float top) {
  std::vector<float> c(2048);
  for (int i = 0; i < 2048; ++i) c[i] = std::min(std::exp2(-16.0f + 20.0f * i / 2047.0f), top);
  return c;
}

TEST(ShiftTables, SizeFollowsTheWhite) {
  const struct {
    float white;
    uint64_t n;
  } cases[] = {{0.5f, 1001}, {1, 1001}, {4, 1001}, {8, 1051}, {16, 1101}, {NAN, 1001}, {INFINITY, 1001}};
  for (auto c : cases) EXPECT_EQ(gpu::shift_table_size(c.white), c.n) << c.white;
}

TEST(ShiftTables, HighlightsWorkedValues) {
  const uint64_t n = 1001;
  // Amount 0 changes nothing; nor does an amount that is not a number.
  for (float a : {0.0f, NAN}) {
    auto t = gpu::highlights_table(a, 0, 1, false, X0, 0.02f, n);
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](float v) { return v == 0.0f; }));
  }
  // Amount 3 at white 1 is held at 2.5 and compresses nothing: the band is 1.2 stops deep 0.765 stops below the
  // white (level 0, entry 800) and 0.36 at the white and above.
  {
    auto t = gpu::highlights_table(3, 0, 1, false, X0, 0.02f, n);
    EXPECT_NEAR(t[800], -0.36f, 1e-4f);
    EXPECT_NEAR(t[1000], -0.36f, 1e-4f);
    auto lowest = std::min_element(t.begin(), t.end());
    EXPECT_NEAR(*lowest, -1.2f, 1e-3f);
    EXPECT_NEAR(double(lowest - t.begin()), 800 - 0.765 / 0.02, 1.0);
    // Below the band's foot (5.1 stops under the white) nothing moves.
    EXPECT_EQ(t[800 - 256], 0.0f);
  }
  // White 8, amount 2: the white (6.6082 stops over middle grey, entry 950) is compressed by 2 stops and then
  // darkened by the band's 0.3 of 0.96.
  {
    auto t = gpu::highlights_table(2, 0, 8, false, X0, 0.02f, 1051);
    EXPECT_NEAR(t[950], -2.0f - 0.288f, 2e-3f);
    // Under the band's foot, 5.1 stops below the compressed white (0.49 stops under middle grey), and under
    // middle grey where the compression starts, nothing moves.
    EXPECT_EQ(t[570], 0.0f);
    EXPECT_LT(t[600], 0.0f);
  }
  // Measured with bright 0: the white comes down to middle grey, and above it the band's floor of 0.3 stays.
  {
    auto t = gpu::highlights_table(1, 0, 1, true, X0, 0.02f, n);
    EXPECT_NEAR(t[700], -0.3f * 0.48f, 1e-4f);
    EXPECT_EQ(t[619 - 256], 0.0f);  // under -5.1 stops
  }
  // A negative amount brightens the band.
  {
    auto t = gpu::highlights_table(-1, 0, 1, false, X0, 0.02f, n);
    EXPECT_GT(*std::max_element(t.begin(), t.end()), 0.4f);
    EXPECT_GE(*std::min_element(t.begin(), t.end()), 0.0f);
  }
  // The output never rises less than a quarter as fast as the input, whatever the amount.
  for (float a : {0.5f, 2.0f, 2.5f, 4.0f}) {
    auto t = gpu::highlights_table(a, 2, 16, true, X0, 0.02f, 1101);
    for (size_t i = 1; i < t.size(); ++i)
      ASSERT_GE(t[i] + 0.02f - t[i - 1], 0.25f * 0.02f - 1e-5f) << "amount " << a << " entry " << i;
  }
}

TEST(ShiftTables, ShadowsLiftByTheLightnessShown) {
  const auto curve = linear_curve(1.0f);
  auto lifted = gpu::shift_tables({0}, {3.3f, -3.3f, 0.0f, 1.65f}, 0, 0, 1, false, curve);
  ASSERT_TRUE(lifted.ok());
  const uint64_t n = lifted->n;
  ASSERT_EQ(n, 1001u);
  ASSERT_EQ(lifted->values.size(), 5 * n);
  auto entry = [&](int table, int i) { return lifted->values[table * n + i]; };
  auto level = [](int i) { return -16.0f + 0.02f * i; };
  for (int i = 0; i < int(n); ++i) {
    const float t = std::exp2(level(i));
    const float l = t > 0.008856f ? 116 * std::cbrt(t) - 16 : 903.3f * t;
    SCOPED_TRACE(i);
    ASSERT_EQ(entry(0, i), 0.0f);  // highlights 0
    ASSERT_EQ(entry(3, i), 0.0f);  // shadows 0
    if (l <= 2.9f) {
      // Lightness up to 3 gets the whole 3.3 stops; lowering is half as strong; half the amount, half the lift.
      ASSERT_NEAR(entry(1, i), 3.3f, 1e-3f);
      // Lowering stops at the curve's foot (level -16).
      if (level(i) > -14.3f) {
        ASSERT_NEAR(entry(2, i), -1.65f, 1e-3f);
      }
      ASSERT_NEAR(entry(4, i), 1.65f, 1e-3f);
    }
    if (l >= 65.1f) {
      ASSERT_EQ(entry(1, i), 0.0f);
      ASSERT_EQ(entry(2, i), 0.0f);
    }
    // Darker tones are lifted at least as much; no lift below 0, no lowering above it.
    if (i > 0 && i < 1000) {
      ASSERT_LE(entry(1, i + 1), entry(1, i) + 1e-4f);
    }
    ASSERT_GE(entry(1, i), 0.0f);
    ASSERT_LE(entry(2, i), 0.0f);
  }
  // Between knots: lightness 10 (a knot) lifts by 2.45 stops at the full amount.
  const float l10 = std::log2(std::pow((10.0f + 16.0f) / 116.0f, 3.0f));
  const int i10 = int(std::lround((l10 + 16) / 0.02f));
  EXPECT_NEAR(entry(1, i10), 2.45f, 0.03f);
}

TEST(ShiftTables, ShadowsStopAtTheCurvesTopAndFollowTheOwnHighlights) {
  // A curve that shows nothing brighter than 0.01: a dark tone is lifted only up to the level showing 0.01.
  const auto capped = linear_curve(0.01f);
  auto t = gpu::shift_tables({0}, {3.3f}, 0, 0, 1, false, capped);
  ASSERT_TRUE(t.ok());
  const int i = 400;  // level -8: 0.0039, lifted 3.3 stops would pass the top
  // Within one curve entry (20 / 2047 stops) of the level showing 0.01.
  EXPECT_NEAR(t->values[t->n + i], std::log2(0.01f) + 8.0f, 0.01f);

  // The shadows' table is read at each level after the photo's own highlights' shift.
  const auto curve = linear_curve(1.0f);
  auto plain = gpu::shift_tables({2}, {2}, 0, 0, 8, false, curve);
  auto with_own = gpu::shift_tables({2}, {2}, 2, 0, 8, false, curve);
  ASSERT_TRUE(plain.ok() && with_own.ok());
  const uint64_t n = plain->n;
  // The own highlights' table equals the one asked for the same amount.
  const auto own = gpu::highlights_table(2, 0, 8, false, X0, 0.02f, n);
  for (uint64_t k = 0; k < n; ++k) ASSERT_EQ(with_own->values[k], own[k]);
  int moved = 0;
  for (uint64_t k = 0; k < n; ++k) moved += plain->values[n + k] != with_own->values[n + k];
  EXPECT_GT(moved, 100);
}

TEST(ShiftTables, RefusesAShortToneCurve) {
  std::vector<float> short_curve(2047, 0.5f);
  auto t = gpu::shift_tables({1}, {1}, 1, 0, 1, false, short_curve);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), gpu::GpuDevelopError::Failed);
}

}  // namespace
