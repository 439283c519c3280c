#include <gtest/gtest.h>

#include <vector>

#include "selection/refine_band.h"
#include "selection/refine_strokes.h"

namespace {

std::vector<float> painted(const std::vector<RefineStroke>& strokes, PixelRect r) {
  std::vector<float> plane((r.x1 - r.x0) * (r.y1 - r.y0), 0.0f);
  paint_refine_strokes(strokes, r, plane);
  return plane;
}

size_t count_value(const std::vector<float>& p, float v) {
  size_t n = 0;
  for (float x : p) n += x == v;
  return n;
}

TEST(RefineStrokes, StampTable) {
  const PixelRect r{0, 0, 20, 20};
  struct Case {
    const char* name;
    RefineStroke stroke;
    size_t plus, minus;
  };
  const std::vector<Case> cases = {
      // Below 0.5 the radius is 0.5: a stamp at a pixel's centre paints that pixel alone.
      {"tiny radius at a centre", {{{5.5f, 5.5f}}, 0.1f, false}, 1, 0},
      // At a pixel corner with radius 0.5 every centre is 0.707 away.
      {"corner stamp", {{{5.0f, 5.0f}}, 0.5f, false}, 0, 0},
      // A disc of radius 1 at a centre: the pixel and its four neighbours.
      {"disc radius 1", {{{8.5f, 8.5f}}, 1.0f, true}, 0, 5},
      {"zero-length segment", {{{8.5f, 8.5f}, {8.5f, 8.5f}}, 1.0f, false}, 5, 0},
      // A disc wholly outside the rectangle paints nothing; one half outside paints its inside part.
      {"outside", {{{-30.0f, 3.0f}}, 2.0f, false}, 0, 0},
      {"half outside", {{{0.0f, 10.5f}}, 1.0f, false}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> p = painted({c.stroke}, r);
    EXPECT_EQ(count_value(p, 1.0f), c.plus);
    EXPECT_EQ(count_value(p, -1.0f), c.minus);
  }
}

TEST(RefineStrokes, LaterStrokeWinsAndSegmentsAreDensified) {
  const PixelRect r{0, 0, 30, 10};
  RefineStroke refine{{{10.5f, 5.5f}}, 2.0f, false};
  RefineStroke restore{{{10.5f, 5.5f}}, 2.0f, true};
  EXPECT_EQ(painted({refine, restore}, r)[5 * 30 + 10], -1.0f);
  EXPECT_EQ(painted({restore, refine}, r)[5 * 30 + 10], 1.0f);
  // Length 10 at R = 2 gets 17 stamps 10/17 apart: every centre along the line within 2 is painted, with no gap.
  std::vector<float> line = painted({{{{5.5f, 5.5f}, {15.5f, 5.5f}}, 2.0f, false}}, r);
  for (size_t x = 3; x <= 17; ++x) EXPECT_EQ(line[5 * 30 + x], 1.0f) << x;
  EXPECT_EQ(line[5 * 30 + 18], 0.0f);
  EXPECT_EQ(line[5 * 30 + 2], 0.0f);
  // The rectangle's origin offsets the plane.
  const PixelRect off{8, 4, 12, 7};
  std::vector<float> p = painted({refine}, off);
  EXPECT_EQ(p[(5 - 4) * 4 + (10 - 8)], 1.0f);
}

TEST(RefineStrokes, BadPointsAndShortPlanesPaintNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const PixelRect r{0, 0, 8, 8};
  EXPECT_EQ(count_value(painted({{{{nan, 3.0f}}, 2.0f, false}}, r), 0.0f), 64u);
  EXPECT_EQ(count_value(painted({{{{3.0f, 3.0f}}, nan, false}}, r), 0.0f), 64u);
  // A segment across the whole float range ends (its stamps are capped) and writes only stroke values.
  std::vector<float> huge = painted({{{{1e30f, 3.0f}, {-1e30f, 3.0f}}, 2.0f, false}}, r);
  EXPECT_EQ(count_value(huge, 0.0f) + count_value(huge, 1.0f), 64u);
  std::vector<float> shortp(10, 0.0f);
  paint_refine_strokes(std::vector<RefineStroke>{{{{3.0f, 0.5f}}, 9.0f, false}}, r, shortp);
  EXPECT_EQ(count_value(shortp, 0.0f), 10u);
}

TEST(BandBits, SetTestAndBounds) {
  BandBits b = BandBits::zeroed(150, 5);
  EXPECT_FALSE(b.bounds().has_value());
  b.set(63, 2);
  b.set(64, 3);
  b.set(130, 4);
  const struct {
    PixelRect r;
    bool want;
  } cases[] = {
      {{60, 0, 71, 5}, true},    // bits 60..63 of the first word and 0..6 of the second
      {{60, 0, 63, 5}, false},   // stops just short of column 63
      {{63, 2, 64, 3}, true},    // one column, one row
      {{64, 2, 65, 3}, false},
      {{0, 0, 150, 2}, false},   // rows above the set bits
      {{65, 0, 130, 5}, false},  // a whole word between partial ones
      {{65, 0, 131, 5}, true},
      {{70, 0, 60, 5}, false},   // empty
      // Rectangles reaching past the grid are clipped, not read beyond it.
      {{129, 4, 100000, 99999}, true},
      {{140, 0, 100000, 99999}, false},
  };
  for (auto& c : cases) EXPECT_EQ(b.any_in_rect(c.r), c.want) << c.r.x0 << "," << c.r.y0 << "-" << c.r.x1 << "," << c.r.y1;
  EXPECT_EQ(b.bounds(), (PixelRect{63, 2, 131, 5}));
  BandBits one = BandBits::zeroed(10, 10);
  one.set(7, 3);
  EXPECT_EQ(one.bounds(), (PixelRect{7, 3, 8, 4}));
}

TEST(BandBits, EdgesOfAHardRectangleAndSettledTiles) {
  // A hard rectangle [300, 700) x [280, 520) on a 1000 x 800 plane: the pixel left of each vertical step and
  // above each horizontal step is flagged, so the bounds are [299, 700) x [279, 520).
  RasterU16 cov = RasterU16::new_constant_plane(1000, 800, 0);
  for (uint64_t y = 280; y < 520; ++y)
    for (uint64_t x = 300; x < 700; ++x) cov.pixel_mut(x, y) = 65535;
  BandBits b = BandBits::from_coverage(cov);
  EXPECT_EQ(b.bounds(), (PixelRect{299, 279, 700, 520}));
  EXPECT_TRUE(b.get(299, 300));
  EXPECT_FALSE(b.get(300, 300));
  EXPECT_TRUE(b.get(699, 300));
  EXPECT_FALSE(b.get(700, 300));
  EXPECT_TRUE(b.get(400, 279));
  EXPECT_TRUE(b.get(400, 519));
  EXPECT_FALSE(b.get(400, 520));
  // A soft value flags its pixel; the step at a tile border is found across it (tile column 0 to 1).
  RasterU16 soft = RasterU16::new_constant_plane(600, 300, 65535);
  soft.pixel_mut(10, 10) = 30000;
  for (uint64_t y = 0; y < 300; ++y) soft.pixel_mut(256, y) = 0;
  BandBits s = BandBits::from_coverage(soft);
  EXPECT_TRUE(s.get(10, 10));
  EXPECT_TRUE(s.get(255, 100));
  EXPECT_TRUE(s.get(256, 100));  // 0 against 1 to its right
  EXPECT_FALSE(s.get(257, 100));
  EXPECT_EQ(s.bounds(), (PixelRect{9, 0, 257, 300}));
  // Fully on or off planes, and a soft constant plane.
  EXPECT_FALSE(BandBits::from_coverage(RasterU16::new_constant_plane(700, 300, 65535)).bounds().has_value());
  EXPECT_FALSE(BandBits::from_coverage(RasterU16::new_constant_plane(700, 300, 0)).bounds().has_value());
  EXPECT_EQ(BandBits::from_coverage(RasterU16::new_constant_plane(70, 30, 30000)).bounds(),
            (PixelRect{0, 0, 70, 30}));
}

}  // namespace
