// The five gradient shape pictures: their grey levels at the worked places, and one texture each per run.
#include <gtest/gtest.h>

#include "features/gradient/shape_pictures.h"

namespace {
uint8_t grey(const std::vector<uint8_t>& px, int c, int r) { return px[(size_t(r) * SHAPE_PICTURE_W + c) * 4]; }
}  // namespace

TEST(ShapePictures, GreyLevelsAtTheWorkedPlaces) {
  const std::vector<uint8_t> linear = gradient_shape_pixels(0);
  ASSERT_EQ(linear.size(), size_t(36 * 22 * 4));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(grey(linear, c, 11), 40) << c;
  EXPECT_EQ(grey(linear, 4, 11), 43);
  for (int c = 32; c < 36; ++c) EXPECT_EQ(grey(linear, c, 11), 240) << c;
  const std::vector<uint8_t> radial = gradient_shape_pixels(1);
  EXPECT_EQ(grey(radial, 17, 11), 51);
  EXPECT_EQ(grey(radial, 18, 11), 51);
  uint8_t darkest = 255;
  for (int r = 0; r < 22; ++r)
    for (int c = 0; c < 36; ++c) darkest = std::min(darkest, grey(radial, c, r));
  EXPECT_EQ(darkest, 51);
  for (auto [c, r] : {std::pair{0, 0}, {35, 0}, {0, 21}, {35, 21}}) EXPECT_EQ(grey(radial, c, r), 240);
  // Reflected is symmetric about its start; diamond about both axes; angle darkest just under the start line
  // to the right (the turn begins there) and lightest just above it.
  const std::vector<uint8_t> reflected = gradient_shape_pixels(3);
  EXPECT_EQ(grey(reflected, 17, 11), grey(reflected, 18, 11));
  EXPECT_EQ(grey(reflected, 10, 5), grey(reflected, 25, 5));
  const std::vector<uint8_t> diamond = gradient_shape_pixels(4);
  EXPECT_EQ(grey(diamond, 10, 3), grey(diamond, 25, 18));
  const std::vector<uint8_t> angle = gradient_shape_pixels(2);
  EXPECT_GT(grey(angle, 25, 10), 230);
  EXPECT_LT(grey(angle, 25, 11), 50);
  // Every pixel is opaque and within 40..240.
  for (uint64_t s = 0; s < 5; ++s) {
    const std::vector<uint8_t> px = gradient_shape_pixels(s);
    for (size_t i = 0; i < px.size(); i += 4) {
      EXPECT_GE(px[i], 40);
      EXPECT_LE(px[i], 240);
      EXPECT_EQ(px[i + 3], 255);
    }
  }
}
