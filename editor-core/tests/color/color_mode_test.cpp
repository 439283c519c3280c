// Per-colour conversions between RGB and the Gray and Lab encodings.
#include <gtest/gtest.h>

#include <cmath>

#include "color/color.h"
#include "color/mode.h"

using color::Vec3;

namespace {
const Space ALL[4] = {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3};
}

TEST(ColorMode, GrayToRgb) {
  for (Space s : ALL) {
    Vec3 hi = mode::to_rgb({1.5f, 0.2f, 0.9f}, Mode::Gray, s);
    Vec3 one = mode::to_rgb({1.0f, 0.0f, 0.0f}, Mode::Gray, s);
    EXPECT_EQ(hi, one);
    for (float v : one) EXPECT_NEAR(v, 1.0f, 1e-6f);
    Vec3 neg = mode::to_rgb({-0.3f, 1.0f, 1.0f}, Mode::Gray, s);
    for (float v : neg) EXPECT_EQ(v, 0.0f);
  }
  Vec3 g = mode::to_rgb({0.5f, 0, 0}, Mode::Gray, Space::Srgb);
  EXPECT_EQ(g[0], color::srgb_encode(std::pow(0.5f, 2.2f)));
  EXPECT_NEAR(g[0], 0.5039f, 1e-4f);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[0], g[2]);
  Vec3 p = mode::to_rgb({0.5f, 0, 0}, Mode::Gray, Space::ProPhoto);
  EXPECT_EQ(p[0], std::pow(std::pow(0.5f, 2.2f), 1.0f / 1.8f));
  EXPECT_NEAR(p[0], 0.4286f, 1e-4f);
}

TEST(ColorMode, RgbToGray) {
  for (Space s : ALL) {
    // Luminance above 1 and below 0 clamp.
    EXPECT_EQ(mode::from_rgb({1.3f, 1.3f, 1.3f}, Mode::Gray, s), (Vec3{1, 1, 1}));
    EXPECT_EQ(mode::from_rgb({-0.4f, -0.2f, -0.1f}, Mode::Gray, s), (Vec3{0, 0, 0}));
    // The gray encoding is a 2.2 power of luminance whatever the space's own curve.
    Vec3 g = mode::from_rgb({0.5f, 0.5f, 0.5f}, Mode::Gray, s);
    float y = color::decode_to_xyz({0.5f, 0.5f, 0.5f}, s)[1];
    EXPECT_EQ(g[0], std::pow(y, 0.45454544f));
    // Round trip through RGB.
    for (float v : {0.05f, 0.3f, 0.7f, 0.95f}) {
      Vec3 rgb = mode::to_rgb({v, v, v}, Mode::Gray, s);
      EXPECT_NEAR(mode::from_rgb(rgb, Mode::Gray, s)[0], v, 2e-3f) << int(s) << " " << v;
    }
  }
  // Luminance weights are the middle row of to_xyz: pure green in sRGB has Y about 0.717.
  Vec3 green = mode::from_rgb({0, 1, 0}, Mode::Gray, Space::Srgb);
  EXPECT_EQ(green[0], std::pow(color::space_data(Space::Srgb).to_xyz[4], 0.45454544f));
}

TEST(ColorMode, Lab) {
  const float mid = 128.0f / 255.0f;
  for (Space s : ALL) {
    Vec3 white = mode::from_rgb({1, 1, 1}, Mode::Lab, s);
    EXPECT_NEAR(white[0], 1.0f, 1e-4f);
    EXPECT_NEAR(white[1], mid, 1e-3f);
    EXPECT_NEAR(white[2], mid, 1e-3f);
    Vec3 black = mode::to_rgb({0, mid, mid}, Mode::Lab, s);
    for (float v : black) EXPECT_NEAR(v, 0.0f, 1e-6f);
  }
  // sRGB red in D50 Lab: about (54.29, 80.80, 69.89).
  Vec3 red = mode::from_rgb({1, 0, 0}, Mode::Lab, Space::Srgb);
  EXPECT_NEAR(red[0] * 100.0f, 54.29f, 0.1f);
  EXPECT_NEAR(red[1] * 255.0f - 128.0f, 80.80f, 0.2f);
  EXPECT_NEAR(red[2] * 255.0f - 128.0f, 69.89f, 0.2f);
  // Colours beyond a, b of -128..127 are cut at the lane ends.
  Vec3 pp_green = mode::from_rgb({0, 1, 0}, Mode::Lab, Space::ProPhoto);
  EXPECT_EQ(pp_green[1], 0.0f);
  // Dark values use the linear segment (L up to 8) and still round trip; so do ordinary colours.
  const Vec3 colours[] = {{0.02f, 0.021f, 0.019f}, {0.04f, 0.03f, 0.05f}, {0.5f, 0.4f, 0.3f},
                          {0.2f, 0.6f, 0.4f},     {0.9f, 0.85f, 0.8f}};
  for (Space s : ALL)
    for (const Vec3& c : colours) {
      Vec3 lab = mode::from_rgb(c, Mode::Lab, s);
      Vec3 back = mode::to_rgb(lab, Mode::Lab, s);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c[i], 2e-4f) << int(s) << " " << i;
    }
  Vec3 dark = mode::from_rgb({0.02f, 0.02f, 0.02f}, Mode::Lab, Space::Srgb);
  EXPECT_LT(dark[0], 0.08f);
}

TEST(ColorMode, RgbAndCmykOnlyClamp) {
  const Vec3 c = {1.2f, -0.1f, 0.5f};
  for (Mode m : {Mode::Rgb, Mode::Cmyk}) {
    EXPECT_EQ(mode::from_rgb(c, m, Space::ProPhoto), c);
    EXPECT_EQ(mode::to_rgb(c, m, Space::ProPhoto), (Vec3{1.0f, 0.0f, 0.5f}));
  }
}

TEST(ColorMode, GpuBlock) {
  auto b = mode::gpu_block(Mode::Lab, Space::AdobeRgb);
  EXPECT_EQ(b[0], 2.0f);
  EXPECT_EQ(b[1], 2.19921875f);
  const auto& d = color::space_data(Space::AdobeRgb);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(b[2 + i], d.to_xyz[i]);
    EXPECT_EQ(b[11 + i], d.from_xyz[i]);
  }
  EXPECT_EQ(mode::gpu_block(Mode::Cmyk, Space::DisplayP3)[0], 3.0f);
  EXPECT_EQ(mode::gpu_block(Mode::Rgb, Space::DisplayP3)[1], 0.0f);
  EXPECT_EQ(mode::gpu_block(Mode::Gray, Space::ProPhoto)[1], 1.8f);
}
