/*
 * Rasterizes shapes to 16-bit coverage planes and checks the samples against worked numbers or an
 * independent reference, such as a float polygon grid or the minimum of two planes. Where memory
 * use matters, it compares tile identities as well, since equal samples alone cannot show that
 * tiles are shared. The later tests turn to conditions around the drawing: non-finite coordinates,
 * empty planes, thread count and a cancelled job. Tiles are 256 x 256 samples and stored row by
 * row, which the tile indexes below rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "raster/job.h"
#include "selection/coverage.h"
#include "selection/rasterize.h"
#include "selection/shape_fixture.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// Tiles that share storage report the same identity, so a result of 1 means one tile stands for
// the whole plane.
size_t distinct_tiles(const RasterU16& r) {
  std::set<uint64_t> ids;
  for (const auto& t : r.tiles) ids.insert(t.identity());
  return ids.size();
}

}  // namespace

TEST(Rasterize, WorkedValues) {
  RasterU16 r = Shape::rasterize(rect_shape(10.25f, 0, 20, 1), 32, 2, 1.0f);
  EXPECT_EQ(r.pixel_at(9, 0), 0);
  // The left edge at 10.25 leaves 0.75 of this pixel covered: 0.75 * 65535 = 49151.25, stored as
  // 49151.
  EXPECT_EQ(r.pixel_at(10, 0), 49151);
  for (uint64_t x = 11; x < 20; ++x) EXPECT_EQ(r.pixel_at(x, 0), 65535) << x;
  EXPECT_EQ(r.pixel_at(20, 0), 0);
  EXPECT_EQ(r.pixel_at(15, 1), 0);

  RasterU16 e = Shape::rasterize(ellipse_shape(0, 0, 2, 2), 3, 3, 1.0f);
  // The circle has centre (1, 1) and radius 1, and each of these pixel centres lies 0.7071 from
  // it. A one-pixel ramp across the edge gives 1 - 0.7071 + 0.5 = 0.7929, times 65535 = 51962; the
  // exact area (pi / 4) would give a lower number.
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_EQ(e.pixel_at(x, y), 51962);
  EXPECT_EQ(e.pixel_at(2, 2), 0);

  // Scale multiplies coordinates: a rectangle of half a pixel's edge at scale 2 covers one whole pixel.
  RasterU16 s = Shape::rasterize(rect_shape(1, 1, 1.5f, 1.5f), 4, 4, 2.0f);
  EXPECT_EQ(s.pixel_at(2, 2), 65535);
  EXPECT_EQ(s.pixel_at(3, 3), 0);
}

TEST(Rasterize, DegenerateEllipsesAndRects) {
  // Zero width, zero height and reversed corners all count as empty, so inverting any of them must
  // select every sample.
  for (const Shape& flat : {ellipse_shape(2, 2, 2, 8), ellipse_shape(2, 2, 8, 2), rect_shape(3, 3, 1, 1)}) {
    EXPECT_EQ(distinct_tiles(Shape::rasterize(flat, 10, 10, 1.0f)), 1u);
    Shape inv = flat;
    inv.invert = true;
    RasterU16 all = Shape::rasterize(inv, 10, 10, 1.0f);
    for (uint16_t v : samples_of(all)) ASSERT_EQ(v, 65535);
  }
}

TEST(Rasterize, InvertedEmptyRectSharesFullTiles) {
  // 600 x 300 makes three tiles across and two down. Tiles 0 and 1 are full, tile 2 has only 88
  // columns inside the plane and tile 3 only 44 rows.
  RasterU16 r = Shape::rasterize(rect_shape(0, 0, 0, 0, true), 600, 300, 1.0f);
  for (uint16_t v : samples_of(r)) ASSERT_EQ(v, 65535);
  // The two full tiles share one constant tile; edge tiles keep 0 beyond the plane and so hold samples.
  EXPECT_EQ(r.tiles[0].identity(), r.tiles[1].identity());
  EXPECT_NE(r.tiles[2].identity(), r.tiles[0].identity());
  // Sample 255 is the end of the tile's first row, past column 88, so inversion must not reach it.
  EXPECT_EQ(r.tiles[2].data()[255], 0);
  EXPECT_EQ(r.tiles[3].data()[0], 65535);
  EXPECT_EQ(r.tiles[3].data()[TILE_SAMPLES - 1], 0);
}

TEST(Rasterize, AddSubtractGroupsAndIntersect) {
  RasterU16 full = RasterU16::new_constant_plane(300, 300, 65535);
  // Adding to samples already at 65535 must saturate rather than wrap round.
  paint_shape(full, rect_shape(10, 10, 50, 50), 1.0f, false);
  for (uint16_t v : samples_of(full)) ASSERT_EQ(v, 65535);
  // The rectangle overhangs the plane on every side, so this also covers clipping of negative and
  // oversized coordinates.
  paint_shape(full, rect_shape(-10, -10, 400, 400), 1.0f, true);
  for (uint16_t v : samples_of(full)) ASSERT_EQ(v, 0);

  // The flag beside each item marks it as subtracted; the inner square is cut out of the one added
  // before it.
  const Shape ring = group_shape({{rect_shape(2, 2, 8, 8), false}, {rect_shape(4, 4, 6, 6), true}});
  RasterU16 g = Shape::rasterize(ring, 10, 10, 1.0f);
  Shape inv = ring;
  // Invert on the group applies to the combined result, so the hole becomes selected along with
  // the outside.
  inv.invert = true;
  RasterU16 h = Shape::rasterize(inv, 10, 10, 1.0f);
  for (uint64_t y = 0; y < 10; ++y)
    for (uint64_t x = 0; x < 10; ++x) {
      const bool in_a = x >= 2 && x < 8 && y >= 2 && y < 8, in_b = x >= 4 && x < 6 && y >= 4 && y < 6;
      EXPECT_EQ(g.pixel_at(x, y), in_a && !in_b ? 65535 : 0) << x << "," << y;
      EXPECT_EQ(h.pixel_at(x, y), in_a && !in_b ? 0 : 65535) << x << "," << y;
    }

  // Intersect as stored: a subtracted inverted item keeps min(old, new), soft edges included.
  const Shape a = ellipse_shape(1.3f, 2.1f, 17.7f, 13.4f), b = rect_shape(6.5f, 0.25f, 30, 9.75f);
  // For example, with a = 40000 and b = 30000 the inverted b is 35535. Subtracting keeps
  // min(40000, 65535 - 35535) = 30000, where plain arithmetic subtraction would leave 4465.
  SelectionCommit c = commit_shape(a, b, SelMode::Intersect);
  ASSERT_TRUE(c.selection);
  RasterU16 inter = Shape::rasterize(*c.selection, 20, 16, 1.0f);
  RasterU16 ra = Shape::rasterize(a, 20, 16, 1.0f), rb = Shape::rasterize(b, 20, 16, 1.0f);
  for (uint64_t y = 0; y < 16; ++y)
    for (uint64_t x = 0; x < 20; ++x) EXPECT_EQ(inter.pixel_at(x, y), std::min(ra.pixel_at(x, y), rb.pixel_at(x, y)));
}

TEST(Rasterize, PolygonsMatchTheirCoverageGrid) {
  // A lasso with a self-crossing: even-odd inside the clipped rectangle only.
  const Ring lasso{{2.5f, 1.25f}, {40.75f, 30.125f}, {3.25f, 28.875f}, {38.25f, 2.625f}};
  RasterU16 r = Shape::rasterize(polygon_shape(lasso), 48, 40, 1.0f);
  std::vector<float> grid = fill_polygon_rings({lasso}, 48, 40);
  for (uint64_t y = 0; y < 40; ++y)
    for (uint64_t x = 0; x < 48; ++x) ASSERT_NEAR(r.pixel_at(x, y), quantize16(grid[y * 48 + x]), 1) << x << "," << y;
  // Fixed values outside and inside the lasso, so the test cannot pass merely because both fills
  // came out blank.
  EXPECT_EQ(r.pixel_at(1, 1), 0);
  EXPECT_EQ(r.pixel_at(21, 5), 65535);
}

TEST(Rasterize, WildCoordinatesStayInsideThePlane) {
  struct Case {
    const char* what;
    Shape shape;
    uint16_t at_centre;
  };
  // A NaN near corner leaves the rectangle open on that side, while a NaN far corner empties it.
  // The polygon results agree with non-finite points being dropped: four corners of the square
  // remain in one case, but only two points, with no area, in the other.
  const Case cases[] = {
      {"NaN corner ignored by min and max", rect_shape(NaN, NaN, 10, 10), 65535},
      {"NaN far corner", rect_shape(0, 0, NaN, NaN), 0},
      {"infinite rect", rect_shape(-INF, -INF, INF, INF), 65535},
      {"huge rect", rect_shape(-1e30f, -1e30f, 1e30f, 1e30f), 65535},
      {"huge ellipse", ellipse_shape(-1e30f, -1e30f, 1e30f, 1e30f), 65535},
      {"NaN ellipse", ellipse_shape(0, 0, NaN, 8), 0},
      {"polygon with NaN point", polygon_shape({{0, 0}, {NaN, NaN}, {8, 0}, {8, 8}, {0, 8}}), 65535},
      {"polygon of huge points", polygon_shape({{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}, {-1e30f, 1e30f}}), 65535},
      {"polygon with infinite y", polygon_shape({{0, 0}, {8, -INF}, {8, 8}}), 0},
  };
  for (const Case& c : cases) {
    RasterU16 r = Shape::rasterize(c.shape, 8, 8, 1.0f);
    EXPECT_EQ(r.width, 8u) << c.what;
    EXPECT_EQ(r.pixel_at(4, 4), c.at_centre) << c.what;
    // Every case must also cope with a plane that has no pixels at all.
    RasterU16 none = Shape::rasterize(c.shape, 0, 0, 1.0f);
    EXPECT_EQ(none.width, 0u) << c.what;
  }
}

TEST(Rasterize, MasksShareOrResample) {
  // Samples differ by 0, 10, 20 and 30 within each 2 x 2 block and by multiples of 20000 between
  // blocks, so averaging the wrong block is off by thousands.
  RasterU16 big = from_fn<uint16_t>(512, 512, uint16_t{0}, [](uint64_t x, uint64_t y) {
    return uint16_t(((x / 2 + y / 2) % 3) * 20000 + (x % 2) * 10 + (y % 2) * 20);
  });
  const Shape m = mask_shape(big);
  // The mask already has the requested size, so its tiles are reused as they are and the scale of
  // 0.37 has no effect.
  RasterU16 same = Shape::rasterize(m, 512, 512, 0.37f);
  for (size_t i = 0; i < same.tiles.size(); ++i) EXPECT_EQ(same.tiles[i].identity(), big.tiles[i].identity());

  RasterU16 small = Shape::rasterize(m, 256, 256, 0.5f);
  for (uint64_t y = 0; y < 256; y += 37)
    for (uint64_t x = 0; x < 256; x += 29) {
      float sum = 0;
      for (uint64_t dy = 0; dy < 2; ++dy)
        for (uint64_t dx = 0; dx < 2; ++dx) sum += unorm16(big.pixel_at(2 * x + dx, 2 * y + dy));
      // Each output pixel is the mean of its own 2 x 2 block: pixel (1, 0) averages 20000, 20010,
      // 20020 and 20030 to 20015.
      EXPECT_EQ(small.pixel_at(x, y), quantize16(sum / 4)) << x << "," << y;
    }

  // An inverted mask is merged, not shared; a mask without samples selects nothing.
  Shape inv = m;
  inv.invert = true;
  RasterU16 ri = Shape::rasterize(inv, 512, 512, 1.0f);
  // The mask holds 30 here (block term 0, plus 10 and 20 for the odd x and y), so the inverse is
  // 65505.
  EXPECT_EQ(ri.pixel_at(3, 5), 65535 - big.pixel_at(3, 5));
  RasterU16 nothing = Shape::rasterize(mask_shape(RasterU16::new_constant_plane(0, 0, 0)), 40, 40, 1.0f);
  EXPECT_EQ(nothing.pixel_at(20, 20), 0);
}

TEST(Rasterize, SeventeenthUniformValueGetsItsOwnTile) {
  // 18 full tiles across, each given its own constant coverage by one group item.
  std::vector<std::pair<Shape, bool>> items;
  Shape::Group g;
  const uint64_t W = 18 * 256;
  RasterU16 src = from_fn<uint16_t>(W, 256, uint16_t{0}, [](uint64_t x, uint64_t) { return uint16_t(1000 * (x / 256 + 1)); });
  RasterU16 plane = RasterU16::new_constant_plane(W, 256, 0);
  combine_plane(plane, src, false, false);
  // Sample 777 is row 3, column 9, an arbitrary place inside a tile whose samples are all equal.
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(plane.tiles[i].data()[777], 1000 * (i + 1));
  // A second pass over the same values: the first 16 values share the cache's tiles, later values do not.
  RasterU16 twice = RasterU16::new_constant_plane(W, 512, 0);
  RasterU16 src2 = from_fn<uint16_t>(W, 512, uint16_t{0}, [](uint64_t x, uint64_t) { return uint16_t(1000 * (x / 256 + 1)); });
  combine_plane(twice, src2, false, false);
  // Tile 18 + i lies directly below tile i and holds the same value. Both loops together pin the
  // cache limit at exactly 16 values, so changing that limit means changing these bounds.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(twice.tiles[i].identity(), twice.tiles[18 + i].identity()) << i;
  for (size_t i = 16; i < 18; ++i) EXPECT_NE(twice.tiles[i].identity(), twice.tiles[18 + i].identity()) << i;
}

TEST(Rasterize, OneThreadAndManyGiveTheSamePlanes) {
  Shape feathered = Shape::feather(ellipse_shape(100, 80, 700, 500), 12, FeatherSide::Centered);
  const Shape shapes[] = {
      polygon_shape({{10.3f, 20.7f}, {780.1f, 33.3f}, {400.2f, 590.9f}, {30.5f, 400.4f}, {700.5f, 300.25f}}),
      group_shape({{ellipse_shape(50, 50, 600, 500), false}, {rect_shape(200.5f, 100.5f, 300.25f, 520), true}}, true),
      feathered,
      Shape::feather(rect_shape(64.5f, 30.25f, 720, 580, true), 80, FeatherSide::Outward),
  };
  for (const Shape& s : shapes) {
    // At 800 x 600 the plane has 12 tiles, enough to divide between threads. The comparison is
    // exact, so no sample may depend on how the work is split or in which order it finishes.
    RasterU16 many = Shape::rasterize(s, 800, 600, 0.9f);
    RasterU16 one;
    on_one_thread([&] { one = Shape::rasterize(s, 800, 600, 0.9f); });
    EXPECT_EQ(samples_of(one), samples_of(many));
  }
}

TEST(Rasterize, StoppedMaskResampleIsNeverStored) {
  RasterU16 dark = RasterU16::new_constant_plane(600, 600, 0);
  dark.pixel_mut(3, 3) = 1;  // not constant, so the resample does real work per tile
  const Shape m = mask_shape(dark);
  std::shared_ptr<Job> stopped = Job::create();
  stopped->cancel();
  // Both start at the opposite of the expected outcome, so the checks fail if the body never runs.
  bool refused = false;
  uint16_t filled = 0;
  job::detail::run_body_on(2, stopped, false, [&] {
    // The mask is 0 around this point, yet the stopped call still hands back a plane, here reading
    // fully selected. Code that keeps the result inside a stoppable job must therefore use
    // rasterize_unless_stopped and check ok().
    filled = Shape::rasterize(m, 300, 300, 0.5f).pixel_at(100, 100);
    refused = !Shape::rasterize_unless_stopped(m, 300, 300, 0.5f).ok();
  });
  EXPECT_EQ(filled, 65535);  // what a stored result would have selected
  EXPECT_TRUE(refused);
  // The same call succeeds outside the cancelled job, which shows that the refusal came from the
  // stop and not from the mask.
  EXPECT_TRUE(Shape::rasterize_unless_stopped(m, 300, 300, 0.5f).ok());
}
