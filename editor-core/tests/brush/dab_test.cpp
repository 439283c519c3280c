#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brush/dab.h"

namespace {

using brush::Brush;
using brush::DabPoint;

TEST(StrokeDabPoints, SpacingTable) {
  const struct {
    float size;
    DabPoint start, end;
    std::vector<DabPoint> want;
  } cases[] = {
      {100.0f, {5, 5}, {5, 5}, {{5, 5}}},                               // zero length: the start alone
      {100.0f, {0, 0}, {25, 0}, {{25.0f / 3, 0}, {50.0f / 3, 0}, {25, 0}}},  // spacing 12: three steps
      {100.0f, {0, 0}, {10, 0}, {{10, 0}}},                             // shorter than one spacing: the end
      {8.0f, {0, 0}, {0, 3}, {{0, 1}, {0, 2}, {0, 3}}},                 // below 8.34 the spacing is 1
      {8.34f, {0, 0}, {0, 2}, {{0, 1}, {0, 2}}},
  };
  for (const auto& c : cases) {
    const auto got = brush::stroke_dab_points(c.size, c.start, c.end);
    ASSERT_EQ(got.size(), c.want.size()) << c.size;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].x, c.want[i].x) << c.size << " #" << i;
      EXPECT_FLOAT_EQ(got[i].y, c.want[i].y) << c.size << " #" << i;
    }
  }
  // A length that is not a number still gives one point.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(brush::stroke_dab_points(10.0f, {0, 0}, {nan, 0}).size(), 1u);
}

TEST(DabWeight, FalloffShape) {
  const DabPoint c{10.5f, 10.5f};  // the centre of pixel (10, 10)
  // Size 0 paints nothing, even at the centre.
  EXPECT_EQ(brush::dab_weight({0.0f, 0.5f, 1.0f}, c, 10, 10), 0.0f);
  // Hardness 1 or more still falls off over the outer 1 % of the radius: at 99.5 % of the radius half weight.
  const Brush hard{200.0f, 5.0f, 1.0f};
  EXPECT_EQ(brush::dab_weight(hard, {0.5f, 0.5f}, 98, 0), 1.0f);
  EXPECT_NEAR(brush::dab_weight(hard, {0.0f, 0.5f}, 99, 0), 0.5f, 1e-3f);
  EXPECT_EQ(brush::dab_weight(hard, {0.5f, 0.5f}, 100, 0), 0.0f);
  // Hardness 0 or below is the smooth step from the centre: 1 - (3 - 2q) q^2 at q = 0.5 is 0.5.
  for (float k : {0.0f, -3.0f}) EXPECT_NEAR(brush::dab_weight({20.0f, k, 1.0f}, {0.5f, 0.5f}, 5, 0), 0.5f, 1e-6f);
  // The flow scales every weight.
  EXPECT_NEAR(brush::dab_weight({20.0f, 0.0f, 0.25f}, {0.5f, 0.5f}, 5, 0), 0.125f, 1e-6f);
}

TEST(DabRect, ClipsToTheRaster) {
  EXPECT_EQ(brush::dab_rect(10.0f, {50.0f, 60.0f}, 100, 100), (PixelRect{44, 54, 56, 66}));
  EXPECT_EQ(brush::dab_rect(10.0f, {2.0f, 98.0f}, 100, 100), (PixelRect{0, 92, 8, 100}));
  EXPECT_TRUE(brush::dab_rect(10.0f, {-20.0f, 50.0f}, 100, 100).empty());
  EXPECT_TRUE(brush::dab_rect(10.0f, {150.0f, 50.0f}, 100, 100).empty());
}

}  // namespace
