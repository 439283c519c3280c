// Apply Image: one pixel of the source blended into the target.
#include <gtest/gtest.h>

#include "filters/applyimage.h"

namespace {

using Px = std::array<float, 4>;

Px run(const ApplyImageParams& p, Px t, Px s) {
  Px out{};
  adjust::apply_image_pixel(out, p, t, s);
  return out;
}

void expect_px(const Px& a, const Px& b) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-6f) << k;
}

TEST(ApplyImage, Cases) {
  ApplyImageParams p;
  // Preserve on a transparent target leaves it exactly.
  p.preserve = true;
  Px clear = {0.3f, 0.2f, 0.1f, 0};
  EXPECT_EQ(run(p, clear, {1, 1, 1, 1}), clear);
  // Preserve on a half-transparent target: alpha kept, colour as computed without preserve.
  p.opacity = 0.5f;
  Px half = {0.2f, 0.4f, 0.6f, 0.5f};
  Px with = run(p, half, {1, 0, 0, 1});
  p.preserve = false;
  Px without = run(p, half, {1, 0, 0, 1});
  EXPECT_EQ(with[3], 0.5f);
  EXPECT_EQ(with[0], without[0]);
  EXPECT_NE(without[3], 0.5f);

  ApplyImageParams n;
  Px t = {0.2f, 0.4f, 0.6f, 1};
  // Opacity 0, or a transparent source: unchanged.
  n.opacity = 0;
  EXPECT_EQ(run(n, t, {1, 1, 1, 1}), t);
  n.opacity = 1;
  EXPECT_EQ(run(n, t, {1, 1, 1, 0}), t);
  // Normal at 0.5 on an opaque target: the average.
  n.opacity = 0.5f;
  expect_px(run(n, t, {1, 0, 0, 1}), {0.6f, 0.2f, 0.3f, 1});
  // Alpha channel: the source's transparency as grey, source opaque.
  ApplyImageParams a;
  a.channel = ApplyChannel::Alpha;
  expect_px(run(a, t, {0.1f, 0.1f, 0.1f, 1}), {1, 1, 1, 1});
  a.invert = true;
  expect_px(run(a, t, {0.1f, 0.1f, 0.1f, 1}), {0, 0, 0, 1});
  // Subtract, scale 2, offset 128 levels: mid grey plus half the difference.
  ApplyImageParams sub;
  sub.blend = adjust::APPLY_SUBTRACT;
  sub.scale = 2;
  sub.offset = 128.0f / 255.0f;
  Px r = run(sub, t, {0.1f, 0.4f, 0.7f, 1});
  expect_px(r, {128.0f / 255.0f + 0.05f, 128.0f / 255.0f, 128.0f / 255.0f - 0.05f, 1});
  // Add to itself with scale 2 gives the layer back.
  ApplyImageParams add;
  add.blend = adjust::APPLY_ADD;
  add.scale = 2;
  expect_px(run(add, t, t), t);
  // Darker colour takes the whole target or the whole source; ties keep the target.
  ApplyImageParams dc;
  dc.blend = 5;
  dc.opacity = 0.999999f;
  Px dark = run(dc, {0.9f, 0.1f, 0.1f, 1}, {0.2f, 0.5f, 0.3f, 1});
  expect_px(dark, {0.9f, 0.1f, 0.1f, 1});  // the target is the darker colour: kept whole
  Px light = run(dc, {0.2f, 0.5f, 0.3f, 1}, {0.9f, 0.1f, 0.1f, 1});
  expect_px(light, {0.9f * 0.999999f + 0.2f * 1e-6f, 0.1f * 0.999999f + 0.5f * 1e-6f, 0.1f * 0.999999f + 0.3f * 1e-6f, 1});
  // Difference of equal colours: black.
  ApplyImageParams df;
  df.blend = 18;
  expect_px(run(df, t, t), {0, 0, 0, 1});
  // Hue of a grey source: a grey of the target's luminance.
  ApplyImageParams hue;
  hue.blend = 22;
  Px g = run(hue, t, {0.5f, 0.5f, 0.5f, 1});
  float lum = 0.3f * 0.2f + 0.59f * 0.4f + 0.11f * 0.6f;
  expect_px(g, {lum, lum, lum, 1});
  // A transparent target receives the source with alpha v; Add gives R.
  expect_px(run(n, {0, 0, 0, 0}, {0.3f, 0.6f, 0.9f, 1}), {0.3f, 0.6f, 0.9f, 0.5f});
  expect_px(run(add, {0.4f, 0.4f, 0.4f, 0}, {0.2f, 0.2f, 0.2f, 1}), {0.3f, 0.3f, 0.3f, 1});
  // Red channel: that channel in all three.
  ApplyImageParams red;
  red.channel = ApplyChannel::Red;
  expect_px(run(red, t, {0.7f, 0.1f, 0.2f, 1}), {0.7f, 0.7f, 0.7f, 1});
}

}  // namespace
