#include <gtest/gtest.h>

#include <set>

#include "dust/detect.h"
#include "dust/scan_fixture.h"

namespace {

TEST(DustDetect, RecoversTheLeakAndTheShiftAndCoversEveryDefect) {
  const TestScan s = make_test_scan(320, 288, 2, -3, 0.12f);
  const auto found = dust::detect(s.dusty, s.infrared, s.w, s.h);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->leak, 0.12f, 0.01f);
  EXPECT_EQ(found->shift_x, 2);
  EXPECT_EQ(found->shift_y, -3);
  const dust::DustMap& m = found->map;
  ASSERT_EQ(m.weights.size(), s.w * s.h);
  // Every darkened pixel of the colour image is fully selected; clear film far from dust is untouched.
  uint64_t missed = 0, selected = 0;
  for (uint64_t i = 0; i < s.w * s.h; ++i) {
    if (s.defect[i] && m.weights[i] != 255) ++missed;
    if (m.weights[i] != 0) ++selected;
    ASSERT_EQ(m.labels[i] == 0, m.weights[i] == 0);
    ASSERT_TRUE(m.weights[i] == 0 || m.weights[i] == 85 || m.weights[i] == 170 || m.weights[i] == 255);
  }
  EXPECT_EQ(missed, 0u);
  EXPECT_LT(selected, s.w * s.h / 5);
  std::set<int32_t> labels;
  for (const auto& c : m.components) {
    EXPECT_TRUE(labels.insert(c.label).second);
    EXPECT_LT(c.x0, c.x1);
  }
  EXPECT_EQ(labels.size(), m.components.size());
}

TEST(DustDetect, WeightsFallOffWithChessboardDistanceFromTheDefect) {
  // One square speck without shift: weights 255 up to 2 pixels around it, then 170, 85 and 0.
  const uint64_t w = 96, h = 96;
  std::vector<std::array<float, 3>> image(w * h, {0.5f, 0.5f, 0.5f});
  std::vector<uint16_t> ir(w * h, 60000);
  for (uint64_t y = 40; y < 50; ++y)
    for (uint64_t x = 40; x < 50; ++x) ir[y * w + x] = 3000;
  const auto found = dust::detect(image, ir, w, h);
  ASSERT_TRUE(found);
  const auto& wt = found->map.weights;
  // Row 45 from the speck's centre outwards: find the first pixel under 255, then the next three steps.
  uint64_t edge = 45;
  while (wt[45 * w + edge] == 255) ++edge;
  EXPECT_EQ(wt[45 * w + edge], 170);
  EXPECT_EQ(wt[45 * w + edge + 1], 85);
  EXPECT_EQ(wt[45 * w + edge + 2], 0);
  // Diagonals count as one step too.
  EXPECT_EQ(wt[(45 + edge - 45) * w + edge], 170);
  ASSERT_EQ(found->map.components.size(), 1u);
}

TEST(DustDetect, RefusesShortOrSmallInputAndFindsNothingOnClearFilm) {
  const uint64_t w = 64, h = 48;
  std::vector<std::array<float, 3>> image(w * h, {0.4f, 0.4f, 0.4f});
  std::vector<uint16_t> ir(w * h, 58000);
  ir[10 * w + 10] = 1000;
  EXPECT_TRUE(dust::detect(image, ir, w, h));
  EXPECT_FALSE(dust::detect(image, std::span(ir).first(w * h - 1), w, h));             // one sample short
  EXPECT_FALSE(dust::detect(std::span(image).first(w * h - 1), ir, w, h));             // one pixel short
  EXPECT_FALSE(dust::detect(image, ir, 31, h));                                        // too narrow
  EXPECT_FALSE(dust::detect(image, ir, UINT64_MAX / 2, 64));                           // size overflows
  const std::vector<uint16_t> clear(w * h, 58000);
  EXPECT_FALSE(dust::detect(image, clear, w, h));
}

}  // namespace
