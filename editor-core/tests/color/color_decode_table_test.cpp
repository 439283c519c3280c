// The 4097-entry sRGB decode table and the brightness ordering of samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adjust/adjust.h"
#include "color/srgb_table.h"
#include "color/space.h"

TEST(ColorDecodeTable, Table) {
  const auto& t = color::srgb_decode_table();
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[4096], 1.0f);
  for (int i = 1; i <= 4096; ++i) ASSERT_GT(t[i], t[i - 1]) << i;
  // Entry 165 (x about 0.0403) is on the linear segment, 166 (about 0.0405) on the power.
  float x165 = 165.0f / 4096.0f, x166 = 166.0f / 4096.0f;
  EXPECT_EQ(t[165], x165 / 12.92f);
  EXPECT_EQ(t[166], static_cast<float>(std::pow(static_cast<double>((x166 + 0.055f) / 1.055f), 2.4000000953674316)));
  EXPECT_NE(t[166], x166 / 12.92f);
}

TEST(ColorDecodeTable, Interpolation) {
  EXPECT_EQ(color::srgb_to_linear_rgb({0, 0, 0}), (Vec3{0, 0, 0}));
  EXPECT_EQ(color::srgb_to_linear_rgb({1, 1, 1}), (Vec3{1, 1, 1}));
  EXPECT_EQ(color::srgb_to_linear_rgb({-0.5f, 2.0f, 1.0f}), (Vec3{0, 1, 1}));
  Vec3 half = color::srgb_to_linear_rgb({0.5f, 0.04f, 0.25f});
  EXPECT_EQ(half[0], color::srgb_decode_table()[2048]);
  EXPECT_NEAR(half[0], 0.2140f, 1e-4f);
  EXPECT_NEAR(half[1], 0.04f / 12.92f, 1e-7f);
  EXPECT_NEAR(half[2], std::pow((0.25 + 0.055) / 1.055, 2.4), 2e-6);
  Vec3 nan = color::srgb_to_linear_rgb({std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f});
  EXPECT_TRUE(std::isnan(nan[0]));
  EXPECT_FALSE(std::isnan(nan[1]));
}

TEST(ColorDecodeTable, SortBrightestFirstIsStable) {
  const float qnan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Vec3> s = {
      {0.2f, 0.2f, 0.2f},  // 0
      {0.9f, 0.1f, 0.1f},  // 1
      {0.1f, 0.9f, 0.1f},  // 2: same sum as 1, different colour
      {0.2f, 0.2f, 0.2f},  // 3: equal to 0
      {1.0f, 1.0f, 1.0f},  // 4
      {-qnan, 0.5f, 0.5f}, // 5: NaN key with the sign set: last
      {qnan, 0.5f, 0.5f},  // 6: NaN key with the sign clear: first
      {0.0f, 0.0f, 0.0f},  // 7
  };
  std::vector<const Vec3*> refs;
  for (const Vec3& r : s) refs.push_back(&r);
  adjust::sort_brightest_first(refs);
  std::vector<size_t> order;
  for (const Vec3* r : refs) order.push_back(static_cast<size_t>(r - s.data()));
  EXPECT_EQ(order, (std::vector<size_t>{6, 4, 1, 2, 0, 3, 7, 5}));
  // Samples untouched.
  EXPECT_EQ(s[1], (Vec3{0.9f, 0.1f, 0.1f}));

  std::vector<Vec3> same(20, Vec3{0.3f, 0.3f, 0.3f});
  std::vector<const Vec3*> r2;
  for (const Vec3& r : same) r2.push_back(&r);
  auto before = r2;
  adjust::sort_brightest_first(r2);
  EXPECT_EQ(r2, before);
}
