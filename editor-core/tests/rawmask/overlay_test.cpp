// The red overlay of a development mask: its size, its pixels against the mask's coverage, the job's map for
// brush masks, and geometry from files that must not give NaN bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rawmask/coverage.h"
#include "rawmask/overlay.h"
#include "rawmask/shapes.h"

namespace {

using rawmask::Mask;
using rawmask::Part;

RawLayer frame(uint64_t w, uint64_t h) {
  RawLayer r;
  r.width = w;
  r.height = h;
  return r;
}

Mask radial_mask(float cx, float cy, float rx, float ry, float angle, float feather) {
  Part p;
  p.shape.tag = 1;
  p.shape.radial = {{cx, cy}, {rx, ry}, angle, feather};
  Mask m;
  m.parts = {p};
  return m;
}

TEST(RawMaskOverlay, Sizes) {
  struct Case {
    uint64_t w, h, ow, oh;
  };
  const Case cases[] = {{4000, 3000, 768, 576}, {6000, 4000, 768, 512}, {500, 300, 500, 300}, {3000, 1, 768, 1},
                        {0, 0, 1, 1}};
  for (const Case& c : cases) {
    const auto s = rawmask::overlay_size(c.w, c.h);
    EXPECT_EQ(s.width, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.oh) << c.w << "x" << c.h;
  }
}

TEST(RawMaskOverlay, PixelsFollowTheCoverage) {
  const RawLayer raw = frame(4000, 3000);
  const Mask m = radial_mask(0.5f, 0.375f, 0.2f, 0.1f, 0.5236f, 0.6f);
  const auto size = rawmask::overlay_size(4000, 3000);
  const std::vector<uint8_t> rgba = rawmask::make_mask_overlay(size, raw, m, nullptr);
  ASSERT_EQ(rgba.size(), size.width * size.height * 4);
  int coloured = 0;
  for (uint64_t i = 0; i < size.width * size.height; ++i) {
    const double lx = (static_cast<double>(i % size.width) + 0.5) / size.scale;
    const double ly = (static_cast<double>(i / size.width) + 0.5) / size.scale;
    const float v = rawmask::coverage(m, {static_cast<float>(lx / 4000), static_cast<float>(ly / 4000)}, 1.0f / 4000);
    const int a = static_cast<int>(std::lround(150 * v));
    ASSERT_EQ(rgba[i * 4 + 3], a) << i;
    if (a == 0) {
      ASSERT_EQ(rgba[i * 4], 0);
      continue;
    }
    ++coloured;
    ASSERT_EQ(rgba[i * 4], std::lround(235.0 * a / 255.0));
    ASSERT_EQ(rgba[i * 4 + 1], std::lround(45.0 * a / 255.0));
    ASSERT_EQ(rgba[i * 4 + 2], std::lround(45.0 * a / 255.0));
  }
  EXPECT_GT(coloured, 1000);
  // The centre is full: 150 alpha, red premultiplied.
  const auto centre = rawmask::mask_overlay_pixel(288 * 768 + 384, 768, size.scale, raw, m, nullptr);
  EXPECT_EQ(centre, (std::array<uint8_t, 4>{138, 26, 26, 150}));
}

TEST(RawMaskOverlay, BrushMasksUseTheJobsMap) {
  const RawLayer raw = frame(400, 200);
  Mask m;
  Part p;
  p.shape = rawmask::new_brush();
  m.parts = {p};
  EXPECT_TRUE(rawmask::overlay_needs_map(m));
  // Without a map nothing is shown.
  EXPECT_EQ(rawmask::mask_overlay_pixel(0, 400, 1.0, raw, m, nullptr), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  // A 4 x 2 map of the frame: left half 1, right half 0.5; a layer pixel in the left cells reads 1.
  MaskCoverage map;
  map.width = 4;
  map.height = 2;
  map.plane = {1, 1, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f};
  EXPECT_EQ(rawmask::mask_overlay_pixel(10, 400, 1.0, raw, m, &map)[3], 150);
  EXPECT_EQ(rawmask::mask_overlay_pixel(399, 400, 1.0, raw, m, &map)[3], 75);
  // Layer pixel 199 samples the map at 1.495: 0.495 of the way from cell 1 (1) to cell 2 (0.5).
  EXPECT_EQ(rawmask::mask_overlay_pixel(199, 400, 1.0, raw, m, &map)[3], std::lround(150 * (1 - 0.5 * 0.495)));
}

TEST(RawMaskOverlay, BadGeometryGivesClearPixels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RawLayer raw = frame(300, 200);
  const Mask masks[] = {radial_mask(nan, 0.3f, 0.2f, 0.2f, 0, 0.5f), radial_mask(0.5f, 0.3f, nan, nan, nan, nan),
                        radial_mask(0.5f, 0.3f, 1e30f, 1e30f, 0, 0.5f), Mask{}};
  const auto size = rawmask::overlay_size(300, 200);
  for (size_t k = 0; k < std::size(masks); ++k) {
    const auto rgba = rawmask::make_mask_overlay(size, raw, masks[k], nullptr);
    for (size_t i = 0; i < rgba.size(); i += 4) ASSERT_LE(rgba[i + 3], 150) << k;
  }
  EXPECT_EQ(rawmask::make_mask_overlay(size, raw, masks[0], nullptr), std::vector<uint8_t>(size.width * size.height * 4, 0));
  // A layer of no size shows nothing.
  EXPECT_EQ(rawmask::mask_overlay_pixel(0, 10, 1.0, frame(0, 0), masks[2], nullptr), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

}  // namespace
