// Blend formulas checked against values worked out by hand from the mode definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filters/blend.h"

namespace {

// Three (base, blend) pairs: P1 = (0.25, 0.75), P2 = (0.8, 0.4), P3 = (0.3, 0.4).
struct ChannelCase {
  uint8_t mode;
  float p1, p2, p3;
};

constexpr float kB[3] = {0.25f, 0.8f, 0.3f};
constexpr float kS[3] = {0.75f, 0.4f, 0.4f};

const ChannelCase kSeparable[] = {
    {1, 0.25f, 0.4f, 0.3f},           // Darken
    {2, 0.1875f, 0.32f, 0.12f},       // Multiply
    {3, 0.0f, 0.5f, 0.0f},            // Color Burn: 1 - min(1, (1-b)/s)
    {4, 0.0f, 0.2f, 0.0f},            // Linear Burn
    {6, 0.75f, 0.8f, 0.4f},           // Lighten
    {7, 0.8125f, 0.88f, 0.58f},       // Screen
    {8, 1.0f, 1.0f, 0.5f},            // Color Dodge: min(1, b/(1-s))
    {9, 1.0f, 1.0f, 0.7f},            // Linear Dodge
    {11, 0.375f, 0.76f, 0.24f},       // Overlay
    {12, 0.375f, 0.768f, 0.258f},     // Soft Light: P3 (1-0.8)*0.09 + 2*0.3*0.4
    {13, 0.625f, 0.64f, 0.24f},       // Hard Light
    {14, 0.5f, 0.75f, 0.125f},        // Vivid Light: P3 burn(0.3, 0.8) = 1 - min(1, 0.875)
    {15, 0.75f, 0.6f, 0.1f},          // Linear Light
    {16, 0.5f, 0.8f, 0.3f},           // Pin Light
    {17, 1.0f, 1.0f, 0.0f},           // Hard Mix
    {18, 0.5f, 0.4f, 0.1f},           // Difference
    {19, 0.625f, 0.56f, 0.46f},       // Exclusion
    {20, 0.0f, 0.4f, 0.0f},           // Subtract
    {21, 1.0f / 3.0f, 1.0f, 0.75f},   // Divide
};

TEST(BlendChannel, SeparableModesMatchHandValues) {
  for (const ChannelCase& c : kSeparable) {
    const float expect[3] = {c.p1, c.p2, c.p3};
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(blend::channel(c.mode, kB[i], kS[i]), expect[i], 2e-6f) << "mode " << int(c.mode) << " pair " << i;
  }
}

TEST(BlendChannel, NormalAndWholeColourModesReturnTheBlendValue) {
  for (uint8_t mode : {0, 5, 10, 22, 23, 24, 25, 26, 200})
    EXPECT_EQ(blend::channel(mode, 0.3f, 0.7f), 0.7f) << int(mode);
}

TEST(BlendChannel, EdgeRules) {
  struct Case {
    uint8_t mode;
    float b, s, expect;
  } cases[] = {
      {8, 0.0f, 1.0f, 0.0f},   // Color Dodge: black base stays black even under white
      {8, 0.1f, 1.0f, 1.0f},
      {3, 1.0f, 0.0f, 1.0f},   // Color Burn: white base stays white even under black
      {3, 0.9f, 0.0f, 0.0f},
      {21, 0.0f, 0.0f, 0.0f},  // Divide by 0
      {21, 0.2f, 0.0f, 1.0f},
      {17, 0.5f, 0.5f, 1.0f},  // Hard Mix
      {11, 0.5f, 0.8f, 0.8f},  // Overlay: 0.5 takes the lower branch, 2 * 0.5 * s
      {13, 0.3f, 0.5f, 0.3f},  // Hard Light: 0.5 takes the lower branch, 2 * b * 0.5
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(blend::channel(c.mode, c.b, c.s), c.expect) << int(c.mode);
  for (float b : {0.0f, 0.2f, 0.64f, 1.0f}) EXPECT_NEAR(blend::channel(12, b, 0.5f), b, 1e-7f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(blend::channel(1, nan, 0.3f), 0.3f);
  EXPECT_EQ(blend::channel(1, 0.3f, nan), 0.3f);
  EXPECT_EQ(blend::channel(6, nan, 0.3f), 0.3f);
  EXPECT_EQ(blend::channel(16, nan, 0.2f), 0.4f);
}

// Opaque backdrop (0.25, 0.8, 0.3) under opaque source (0.75, 0.4, 0.4) at amount 1: the result is the mode's
// mixed colour. lum(backdrop) = 0.58, lum(source) = 0.505.
TEST(BlendComposite, AllModesOnOpaquePair) {
  const blend::Color4 bd = {0.25f, 0.8f, 0.3f, 1.0f};
  const blend::Color4 src = {0.75f, 0.4f, 0.4f, 1.0f};
  std::array<Vec3, 26> expect{};
  expect[0] = {0.75f, 0.4f, 0.4f};
  for (const ChannelCase& c : kSeparable) expect[c.mode] = {c.p1, c.p2, c.p3};
  expect[5] = {0.75f, 0.4f, 0.4f};        // Darker Color: the source is darker
  expect[10] = {0.25f, 0.8f, 0.3f};       // Lighter Color: the backdrop is lighter
  expect[22] = {0.965f, 0.415f, 0.415f};  // Hue: SetSat(src, 0.55) = (0.55, 0, 0), then to lum 0.58
  expect[23] = {0.37f, 0.72f, 0.05f * 0.35f / 0.55f + 0.37f};  // Saturation
  expect[24] = {0.825f, 0.475f, 0.475f};  // Color
  expect[25] = {0.175f, 0.725f, 0.225f};  // Luminosity
  for (uint8_t mode = 0; mode < blend::MODE_COUNT; ++mode) {
    blend::Color4 got = blend::composite(bd, src, mode, 1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expect[mode][k], 3e-6f) << "mode " << int(mode) << " ch " << k;
    EXPECT_EQ(got[3], 1.0f) << int(mode);
  }
}

TEST(BlendComposite, TranslucentMultiply) {
  // a_s = 0.5, a_b = 0.5, a_o = 0.75; mixed = (0.16, 0.12, 0.06).
  blend::Color4 got = blend::composite({0.2f, 0.4f, 0.6f, 0.5f}, {0.8f, 0.3f, 0.1f, 1.0f}, 2, 0.5f);
  EXPECT_NEAR(got[0], 0.29f / 0.75f, 1e-6f);
  EXPECT_NEAR(got[1], 0.205f / 0.75f, 1e-6f);
  EXPECT_NEAR(got[2], 0.19f / 0.75f, 1e-6f);
  EXPECT_FLOAT_EQ(got[3], 0.75f);
}

TEST(BlendComposite, ShortcutsAndClipping) {
  const blend::Color4 bd = {0.2f, 0.4f, 0.6f, 0.7f};
  const blend::Color4 src = {0.9f, 0.1f, 0.5f, 0.8f};
  EXPECT_EQ(blend::composite(bd, src, 2, 0.0f), bd);
  EXPECT_EQ(blend::composite(bd, {0.9f, 0.1f, 0.5f, 0.0f}, 0, 1.0f), bd);
  blend::Color4 onto_clear = blend::composite({0.2f, 0.4f, 0.6f, 0.0f}, src, 7, 0.5f);
  EXPECT_EQ(onto_clear, (blend::Color4{0.9f, 0.1f, 0.5f, 0.4f}));
  blend::Color4 full = blend::composite(bd, {0.9f, 0.1f, 0.5f, 1.0f}, 0, 1.0f);
  EXPECT_EQ(full, (blend::Color4{0.9f, 0.1f, 0.5f, 1.0f}));
  // Color of pure red onto white: luminosity 1 pulls every channel to 1.
  blend::Color4 white = blend::composite({1, 1, 1, 1}, {1, 0, 0, 1}, 24, 1.0f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(white[k], 1.0f, 1e-6f);
  // Hue of a grey source gives a grey of the backdrop's luminance.
  blend::Color4 grey = blend::composite({0.2f, 0.5f, 0.9f, 1}, {0.4f, 0.4f, 0.4f, 1}, 22, 1.0f);
  float l = 0.3f * 0.2f + 0.59f * 0.5f + 0.11f * 0.9f;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(grey[k], l, 1e-6f);
}

TEST(BlendComposite, SetLumPullsNegativesBackAroundLuminance) {
  // (0.1, 0.9, 0.9) (luminance 0.66) moved to 0.05: y = (-0.51, 0.29, 0.29), L = 0.05, n = -0.51.
  Vec3 y = blend::set_lum({0.1f, 0.9f, 0.9f}, 0.05f);
  float L = 0.05f;
  float scale = L / (L - -0.51f);
  EXPECT_NEAR(y[0], 0.0f, 1e-6f);
  EXPECT_NEAR(y[1], L + (0.29f - L) * scale, 1e-6f);
  EXPECT_NEAR(y[2], y[1], 1e-7f);
  EXPECT_NEAR(blend::lum(y), L, 1e-6f);
}

}  // namespace
