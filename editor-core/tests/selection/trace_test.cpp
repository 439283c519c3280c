#include <gtest/gtest.h>

#include <cmath>

#include "selection/rasterize.h"
#include "selection/shape_fixture.h"
#include "selection/trace.h"

namespace {

std::vector<Ring> traced(const std::vector<float>& v, uint64_t w, uint64_t h, float tol) {
  Result<std::vector<Ring>, ShortBuffer> r = trace_contours(v, w, h, tol);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : std::vector<Ring>{};
}

void expect_ring(const Ring& got, const Ring& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_FLOAT_EQ(got[i].x, want[i].x) << what << " point " << i;
    EXPECT_FLOAT_EQ(got[i].y, want[i].y) << what << " point " << i;
  }
}

}  // namespace

TEST(TraceContours, SinglePixelAndTheBlockWithAHole) {
  for (float tol : {0.0f, 0.25f}) {
    std::vector<Ring> one = traced({1.0f}, 1, 1, tol);
    ASSERT_EQ(one.size(), 1u);
    expect_ring(one[0], {{0, 0.5f}, {0.5f, 0}, {1, 0.5f}, {0.5f, 1}}, "1 x 1");
  }

  std::vector<float> img(64, 0.0f);
  for (int y = 1; y <= 6; ++y)
    for (int x = 1; x <= 6; ++x) img[y * 8 + x] = 1.0f;
  std::vector<Ring> raw = traced(img, 8, 8, 0.0f);
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].size(), 24u);
  std::vector<Ring> block = traced(img, 8, 8, 0.25f);
  ASSERT_EQ(block.size(), 1u);
  expect_ring(block[0], {{1, 1.5f}, {1.5f, 1}, {6.5f, 1}, {7, 1.5f}, {7, 6.5f}, {6.5f, 7}, {1.5f, 7}, {1, 6.5f}},
              "block");

  for (int y = 3; y <= 4; ++y)
    for (int x = 3; x <= 4; ++x) img[y * 8 + x] = 0.0f;
  std::vector<Ring> holed = traced(img, 8, 8, 0.25f);
  ASSERT_EQ(holed.size(), 2u);
  expect_ring(holed[0], block[0], "outer stays first");
  expect_ring(holed[1], {{3, 3.5f}, {3.5f, 3}, {4.5f, 3}, {5, 3.5f}, {5, 4.5f}, {4.5f, 5}, {3.5f, 5}, {3, 4.5f}},
              "hole");
}

TEST(TraceContours, CutLevelSaddlesAndCrossings) {
  // 0.5 is inside; a crossing between two nearly equal samples is taken at the middle of the edge.
  std::vector<Ring> half = traced({0.5f}, 1, 1, 0.0f);
  ASSERT_EQ(half.size(), 1u);
  EXPECT_FLOAT_EQ(half[0][0].x, 0.5f);  // p = 0 outside, q = 0.5: t = 1, at the sample itself
  EXPECT_TRUE(traced({0.49f}, 1, 1, 0.0f).empty());
  // Diagonal neighbours meet in a saddle whose mean is exactly 0.5: one ring, not two.
  std::vector<Ring> diag = traced({1, 0, 0, 1}, 2, 2, 0.0f);
  EXPECT_EQ(diag.size(), 1u);
  // Just below the cut the saddle splits them.
  std::vector<Ring> split = traced({0.9f, 0, 0, 0.9f}, 2, 2, 0.0f);
  EXPECT_EQ(split.size(), 2u);
  // Interpolated crossing: 0.75 next to 0.25 is crossed half-way.
  std::vector<Ring> soft = traced({0.75f, 0.25f}, 2, 1, 0.0f);
  ASSERT_EQ(soft.size(), 1u);
  bool found = false;
  for (const ShapePoint& p : soft[0]) found = found || (p.x == 1.0f && p.y == 0.5f);
  EXPECT_TRUE(found);
}

TEST(TraceContours, ShortRingsAndRefusedBuffers) {
  // A ring of 3 points is not simplified; nothing here can get below 4 and survive.
  std::vector<float> empty(16, 0.2f);
  EXPECT_TRUE(traced(empty, 4, 4, 0.25f).empty());
  EXPECT_TRUE(traced({}, 0, 5, 0.25f).empty());
  std::vector<float> short_buf(15, 1.0f);
  EXPECT_FALSE(trace_contours(short_buf, 4, 4, 0.25f).ok());
  EXPECT_FALSE(trace_contours(short_buf, 1ull << 40, 1ull << 40, 0.25f).ok());
  // A huge tolerance folds a ring to its two farthest points, which is dropped.
  EXPECT_TRUE(traced({1, 1, 1, 1}, 2, 2, 100.0f).empty());
}

TEST(TraceContours, OneThreadAndManyGiveTheSameRings) {
  const Shape s = group_shape({{ellipse_shape(10, 10, 300, 200), false}, {rect_shape(50, 50, 90, 90), true}});
  std::vector<Ring> many = Shape::display_outline(s, 320, 240), one;
  on_one_thread([&] { one = Shape::display_outline(s, 320, 240); });
  ASSERT_EQ(one.size(), many.size());
  ASSERT_EQ(many.size(), 2u);
  for (size_t i = 0; i < one.size(); ++i) expect_ring(one[i], many[i], "ring");
}

TEST(Outlines, RingsOfEveryVariant) {
  std::vector<Ring> e = Shape::outline_rings(ellipse_shape(0, 0, 20, 10));
  ASSERT_EQ(e.size(), 1u);
  ASSERT_EQ(e[0].size(), 96u);
  EXPECT_FLOAT_EQ(e[0][0].x, 20.0f);
  EXPECT_FLOAT_EQ(e[0][0].y, 5.0f);
  EXPECT_GT(e[0][24].y, 9.9f);  // a quarter turn later: the bottom, clockwise on screen
  EXPECT_TRUE(Shape::outline_rings(group_shape({})).empty());
  std::vector<Ring> f = Shape::outline_rings(Shape::feather(ellipse_shape(0, 0, 20, 10), 5, FeatherSide::Centered));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].size(), 96u);
  std::vector<Ring> g = Shape::outline_rings(
      group_shape({{rect_shape(0, 0, 1, 1), false}, {rect_shape(2, 2, 3, 3), true}}, true));
  EXPECT_EQ(g.size(), 2u);  // subtracted items and invert play no part
}

TEST(Outlines, MasksAreTracedReduced) {
  // 5000 x 3000 traced at 2048 x 1229, points divided by the scale back into mask pixels.
  RasterU16 m = RasterU16::new_constant_plane(5000, 3000, 0);
  for (uint64_t y = 1000; y < 2000; ++y)
    for (uint64_t x = 1000; x < 3000; ++x) m.pixel_mut(x, y) = 65535;
  std::vector<Ring> rings = trace_mask_outline(m);
  ASSERT_EQ(rings.size(), 1u);
  float lo_x = 1e9f, hi_x = 0, lo_y = 1e9f, hi_y = 0;
  for (const ShapePoint& p : rings[0]) {
    lo_x = std::fmin(lo_x, p.x), hi_x = std::fmax(hi_x, p.x);
    lo_y = std::fmin(lo_y, p.y), hi_y = std::fmax(hi_y, p.y);
  }
  const float s = 2048.0f / 5000.0f;
  EXPECT_NEAR(lo_x, 1000.0f, 1.5f / s);
  EXPECT_NEAR(hi_x, 3000.0f, 1.5f / s);
  EXPECT_NEAR(lo_y, 1000.0f, 1.5f / s);
  EXPECT_NEAR(hi_y, 2000.0f, 1.5f / s);
  EXPECT_LE(rings[0].size(), 12u);  // simplified to little more than its corners
}

TEST(Outlines, MapPointsCarriesFeatherWidth) {
  const Shape f = Shape::feather(rect_shape(0, 0, 10, 10), 4, FeatherSide::Inward);
  Shape doubled = Shape::map_points(f, [](ShapePoint p) { return ShapePoint{2 * p.x, 2 * p.y}; });
  ASSERT_TRUE(std::holds_alternative<Shape::Feather>(doubled.v));
  const auto& rec = *std::get<Shape::Feather>(doubled.v).record;
  EXPECT_FLOAT_EQ(rec.width, 8.0f);
  EXPECT_EQ(rec.side, FeatherSide::Inward);
  ASSERT_TRUE(std::holds_alternative<Shape::Polygon>(rec.shape.v));
  EXPECT_FLOAT_EQ(std::get<Shape::Polygon>(rec.shape.v).points[2].x, 20.0f);
  Shape collapsed = Shape::map_points(f, [](ShapePoint) { return ShapePoint{3, 3}; });
  EXPECT_FLOAT_EQ(std::get<Shape::Feather>(collapsed.v).record->width, 4.0f);
  Shape inv = rect_shape(0, 0, 1, 1, true);
  EXPECT_TRUE(Shape::map_points(inv, [](ShapePoint p) { return p; }).invert);
}
