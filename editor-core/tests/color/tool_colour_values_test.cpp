// The worked values of the tools' two colour helpers: a stored colour as RGB of its space, and one colour
// blended over one pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "color/color.h"
#include "color/mode.h"
#include "filters/blend.h"

using color::Vec3;

namespace {

bool same_bits(const blend::Color4& a, const blend::Color4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(ToolColourValues, GrayAndLabAsRgbOfEachSpace) {
  struct Case {
    Space space;
    float want;
  };
  // Y = 0.5^2.2 = 0.21764 through the sRGB curve and through the gamma 2.19921875.
  for (const Case c : {Case{Space::Srgb, 0.50387f}, Case{Space::AdobeRgb, 0.49988f}}) {
    const Vec3 g = mode::to_rgb({0.5f, 0.0f, 0.0f}, Mode::Gray, c.space);
    EXPECT_NEAR(g[0], c.want, 2e-5f);
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(g[0], g[2]);
  }
  // L = 100, a = b = 0 is white after clamping in every space.
  for (Space s : {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3}) {
    const Vec3 w = mode::to_rgb({1.0f, 128.0f / 255.0f, 128.0f / 255.0f}, Mode::Lab, s);
    for (float v : w) EXPECT_NEAR(v, 1.0f, 1e-4f);
  }
}

TEST(ToolColourValues, BlendOverEarlyExitsAndWholeColourModes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const blend::Color4 backdrop{0.123f, 0.456f, 0.789f, 0.321f};
  // Opacity 0 or a transparent source gives the backdrop bit for bit, in every mode and whatever the colour.
  for (uint8_t m = 0; m < 27; ++m) {
    EXPECT_TRUE(same_bits(blend::composite(backdrop, {0.9f, nan, 0.1f, 1.0f}, m, 0.0f), backdrop)) << int(m);
    EXPECT_TRUE(same_bits(blend::composite(backdrop, {0.9f, 0.2f, 0.1f, 0.0f}, m, 1.0f), backdrop)) << int(m);
  }
  // Darker Color between two colours of equal luminosity keeps the backdrop.
  const blend::Color4 a{0.5f, 0.5f, 0.5f, 1.0f};
  blend::Color4 b{0.559f, 0.47f, 0.5f, 1.0f};
  // The blue channel nudged until both luminosities are the same float.
  const float target = blend::lum({a[0], a[1], a[2]});
  for (int i = 0; i < 256 && blend::lum({b[0], b[1], b[2]}) != target; ++i)
    b[2] = std::nextafter(b[2], blend::lum({b[0], b[1], b[2]}) < target ? 1.0f : 0.0f);
  ASSERT_EQ(blend::lum({b[0], b[1], b[2]}), target);
  const blend::Color4 dark = blend::composite(a, b, 5, 0.5f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(dark[k], 0.5f, 1e-6f);
  // Luminosity of a saturated source over grey: still grey, at the source's luminosity.
  const blend::Color4 lum = blend::composite({0.5f, 0.5f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, 25, 1.0f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(lum[k], 0.3f, 1e-6f);
}
