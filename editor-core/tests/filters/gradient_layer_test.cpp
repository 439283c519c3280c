// A gradient laid over a layer's planes: what changes and what keeps its bits, the channel flags, the mask and
// K targets, and the dither pattern shared by the reduced preview and the full render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "filters/gradient_layer.h"
#include "raster/raster.h"

namespace {

GradientParams ramp(float x0, float x1) {
  GradientParams p;
  p.gradient = Gradient::two_colors({1, 0, 0}, {0, 0, 1});
  p.dither = false;
  p.start = {x0, 10};
  p.end = {x1, 10};
  return p;
}

RasterRgba16 textured(uint64_t w, uint64_t h) {
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      r.pixel_mut(x, y) = Rgba16{uint16_t(x * 97), uint16_t(y * 131), uint16_t((x ^ y) * 61), uint16_t(40000 + x)};
  return r;
}

TEST(GradientLayer, CoverageKeepsOutsidePixelsBitForBit) {
  const uint64_t w = 600, h = 300;
  GradientPlanes in;
  in.pixels = textured(w, h);
  // A soft-edged band across the middle tile column only.
  RasterU16 cov = RasterU16::filled(w, h, 0);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 280; x < 330; ++x) cov.pixel_mut(x, y) = x < 290 ? uint16_t((x - 279) * 6000) : 65535;
  GradientParams p = ramp(0, float(w));
  p.dither = true;
  const GradientPlanes out = gradient::render_planes(in, false, p, Mode::Rgb, Space::Srgb, &cov, 1.0f);
  ASSERT_TRUE(out.pixels);
  size_t changed = 0;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const Rgba16 a = in.pixels->pixel_at(x, y), b = out.pixels->pixel_at(x, y);
      if (cov.pixel_at(x, y) == 0) ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << x << "," << y;
      else changed += !(a == b);
    }
  EXPECT_GT(changed, 50u * 250u);
  // The tile column without coverage is the original's tile, shared.
  EXPECT_TRUE(out.pixels->tiles[0].same_buffer(in.pixels->tiles[0]));
  EXPECT_TRUE(out.pixels->tiles[3].same_buffer(in.pixels->tiles[3]));
}

TEST(GradientLayer, ChannelFlagsMaskAndBlackTargets) {
  const uint64_t w = 40, h = 20;
  GradientPlanes in;
  in.pixels = RasterRgba16::filled(w, h, Rgba16{1000, 2000, 3000, 30000});
  in.mask = RasterU16::filled(w, h, 12345);
  in.k_plane = RasterRgba16::filled(w, h, Rgba16{50000, 50000, 50000, 65535});
  GradientParams p = ramp(0, float(w));
  // Only green shown: red, blue and alpha keep their values.
  p.channels = {0, 1, 0, 0};
  GradientPlanes g = gradient::render_planes(in, false, p, Mode::Rgb, Space::Srgb, nullptr, 1.0f);
  for (uint64_t x = 0; x < w; x += 7) {
    const Rgba16 v = g.pixels->pixel_at(x, 5);
    EXPECT_EQ(v.r, 1000);
    EXPECT_EQ(v.b, 3000);
    EXPECT_EQ(v.a, 30000);
  }
  // Two colours of equal green: the green lane takes the painted value everywhere.
  EXPECT_NE(g.pixels->pixel_at(3, 5).g, 2000);
  EXPECT_TRUE(g.k_plane->tiles[0].same_buffer(in.k_plane->tiles[0]));  // K flag clear
  EXPECT_TRUE(g.mask->tiles[0].same_buffer(in.mask->tiles[0]));
  // The mask as the target: the mask takes the luminance, the pixels stay.
  p.channels = {1, 1, 1, 1};
  p.gradient = Gradient::two_colors({1, 1, 1}, {1, 1, 1});
  GradientPlanes m = gradient::render_planes(in, true, p, Mode::Rgb, Space::Srgb, nullptr, 1.0f);
  EXPECT_EQ(m.mask->pixel_at(10, 10), 65535);
  EXPECT_TRUE(m.pixels->tiles[0].same_buffer(in.pixels->tiles[0]));
  // A CMYK layer: white paper is no ink, so the K plane goes to its light value 1 (65535 in every lane).
  GradientPlanes k = gradient::render_planes(in, false, p, Mode::Cmyk, Space::Srgb, nullptr, 1.0f);
  EXPECT_EQ(k.k_plane->pixel_at(10, 10).r, 65535);
  // A K plane of another size is left alone.
  in.k_plane = RasterRgba16::filled(w + 1, h, Rgba16{50000, 50000, 50000, 65535});
  k = gradient::render_planes(in, false, p, Mode::Cmyk, Space::Srgb, nullptr, 1.0f);
  EXPECT_TRUE(k.k_plane->tiles[0].same_buffer(in.k_plane->tiles[0]));
}

TEST(GradientLayer, ReducedPreviewDithersLikeTheFullRender) {
  // One flat colour, so only the dither varies: reduced pixel (x, y) at scale 1/2 equals full pixel (2x, 2y).
  const uint64_t w = 512, h = 300;
  GradientParams p = ramp(0, float(w));
  p.gradient = Gradient::two_colors({0.5f, 0.3f, 0.7f}, {0.5f, 0.3f, 0.7f});
  p.dither = true;
  GradientPlanes full, reduced;
  full.pixels = RasterRgba16::filled(w, h, Rgba16{0, 0, 0, 65535});
  reduced.pixels = RasterRgba16::filled(w / 2, h / 2, Rgba16{0, 0, 0, 65535});
  const GradientPlanes a = gradient::render_planes(full, false, p, Mode::Rgb, Space::Srgb, nullptr, 1.0f);
  const GradientPlanes b = gradient::render_planes(reduced, false, p, Mode::Rgb, Space::Srgb, nullptr, 0.5f);
  size_t varied = 0;
  for (uint64_t y = 0; y < h / 2; ++y)
    for (uint64_t x = 0; x < w / 2; ++x) {
      ASSERT_EQ(b.pixels->pixel_at(x, y), a.pixels->pixel_at(2 * x, 2 * y)) << x << "," << y;
      varied += !(a.pixels->pixel_at(2 * x, 2 * y) == a.pixels->pixel_at(0, 0));
    }
  EXPECT_GT(varied, 1000u);
}

TEST(GradientLayer, DegenerateInputsPaintTheLastColourOrNothing) {
  GradientPlanes in;
  in.pixels = RasterRgba16::filled(30, 30, Rgba16{100, 100, 100, 65535});
  // Start and end in one point: position 1 everywhere, the last colour.
  GradientParams p = ramp(10, 10);
  GradientPlanes g = gradient::render_planes(in, false, p, Mode::Rgb, Space::Srgb, nullptr, 1.0f);
  EXPECT_EQ(g.pixels->pixel_at(0, 29), (Rgba16{0, 0, 65535, 65535}));
  // NaN opacity paints nothing; a NaN scale is taken as 1; a missing plane stays missing.
  p.opacity = std::nanf("");
  g = gradient::render_planes(in, false, p, Mode::Rgb, Space::Srgb, nullptr, std::nanf(""));
  EXPECT_TRUE(g.pixels->tiles[0].same_buffer(in.pixels->tiles[0]));
  g = gradient::render_planes(in, true, ramp(0, 30), Mode::Rgb, Space::Srgb, nullptr, 1.0f);
  EXPECT_FALSE(g.mask);
}

}  // namespace
