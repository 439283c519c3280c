#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raster/resample.h"
#include "selection/coverage.h"
#include "selection/shape_fixture.h"

namespace {

void expect_grid(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << what << " at " << i;
}

}  // namespace

TEST(PolygonCoverage, WorkedGrids) {
  const Ring square{{1, 1}, {3, 1}, {3, 3}, {1, 3}};
  expect_grid(fill_polygon_rings({square}, 4, 4), {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}, "square");
  expect_grid(fill_polygon_rings({{{0.5f, 0}, {1.5f, 0}, {1.5f, 1}, {0.5f, 1}}}, 2, 1), {0.5f, 0.5f}, "half pixels");
  expect_grid(fill_polygon_rings({{{0.25f, 0}, {1.25f, 0}, {1.25f, 1}, {0.25f, 1}}}, 2, 1), {0.75f, 0.25f},
              "quarter shift");
  // Even-odd: an inner ring cuts a hole, the same ring twice cancels.
  const Ring outer{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, inner{{1, 1}, {3, 1}, {3, 3}, {1, 3}};
  expect_grid(fill_polygon_rings({outer, inner}, 4, 4), {1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1}, "hole");
  expect_grid(fill_polygon_rings({square, square}, 4, 4), std::vector<float>(16, 0.0f), "twice");
  // A self-intersecting bow tie is filled even-odd on each lobe: its two triangles, each of area 1.
  std::vector<float> bow = fill_polygon_rings({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, 2, 2);
  float total = 0;
  for (float v : bow) total += v;
  EXPECT_NEAR(total, 2.0f, 1e-5f);
}

TEST(PolygonCoverage, DegenerateAndWildInputsFillNothingOrClip) {
  const float NaN = std::numeric_limits<float>::quiet_NaN(), INF = std::numeric_limits<float>::infinity();
  const std::vector<float> zeros(9, 0.0f);
  expect_grid(fill_polygon_rings({{{0, 1}, {2, 1}, {3, 1}}}, 3, 3), zeros, "collinear horizontal");
  expect_grid(fill_polygon_rings({{{0, 0}, {3, 3}}}, 3, 3), zeros, "two points");
  expect_grid(fill_polygon_rings({{{0, NaN}, {3, 0}, {3, INF}}}, 3, 3), zeros, "non-finite y");
  expect_grid(fill_polygon_rings({{{10, 0}, {20, 0}, {20, 3}, {10, 3}}}, 3, 3), zeros, "right of the grid");
  EXPECT_TRUE(fill_polygon_rings({{{0, 0}, {1, 0}, {1, 1}}}, 0, 5).empty());
  // A span reaching far past both sides is clipped to the grid and fills whole pixels.
  expect_grid(fill_polygon_rings({{{-1e30f, 0}, {1e30f, 0}, {1e30f, 1}, {-1e30f, 1}}}, 3, 1), {1, 1, 1}, "huge x");
  // NaN x coordinates clip to 0 and never break the sort.
  std::vector<float> g = fill_polygon_rings({{{NaN, 0}, {2, 0}, {2, 2}, {NaN, 2}}}, 3, 2);
  for (float v : g) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST(PolygonCoverage, SubRowVerticesCountOnce) {
  // The apex sits on the first sub-row centre: two crossings at the same x cover nothing there, so the
  // pixel gets only the three lower sub-rows of a unit-wide triangle.
  std::vector<float> apex = fill_polygon_rings({{{1, 0.125f}, {2, 1.125f}, {0, 1.125f}}}, 2, 1);
  const float want = 0.25f * (0.5f + 1.0f + 1.5f);  // widths 0.5, 1, 1.5 at y = 0.375, 0.625, 0.875
  EXPECT_NEAR(apex[0] + apex[1], want, 1e-6f);
  // A vertex on a sub-row centre between an edge ending there and one continuing down: one crossing.
  std::vector<float> bend = fill_polygon_rings({{{1, 0}, {1, 0.125f}, {1, 1}, {0, 1}, {0, 0}}}, 2, 1);
  EXPECT_FLOAT_EQ(bend[0], 1.0f);
  EXPECT_FLOAT_EQ(bend[1], 0.0f);
}

TEST(PolygonCoverage, ConstantFloatPlanesShareOneTile) {
  RasterF32 a = RasterF32::filled_f32(0, 0, 1.5f);
  EXPECT_EQ(a.tiles_x, 1u);
  EXPECT_EQ(a.tiles_y, 1u);
  RasterF32 b = RasterF32::filled_f32(257, 256, 0.0f);
  ASSERT_EQ(b.tiles.size(), 2u);
  EXPECT_EQ(b.tiles[0].identity(), b.tiles[1].identity());
  EXPECT_EQ(b.tiles[0].data()[12345], 0.0f);
}

TEST(PolygonCoverage, BoxResampleOfCoveragePlanes) {
  RasterU16 src = RasterU16::new_constant_plane(3, 1, 0);
  src.pixel_mut(1, 0) = 65535;
  src.pixel_mut(2, 0) = 65535;
  RasterU16 out = resample_plane_box(src, 2, 1);
  EXPECT_EQ(out.pixel_at(0, 0), 32768);
  EXPECT_EQ(out.pixel_at(1, 0), 65535);
  RasterU16 same = resample_plane_box(src, 3, 1);
  EXPECT_EQ(samples_of(same), samples_of(src));
}
