#include <gtest/gtest.h>

#include "selection/paths.h"
#include "selection/shape_fixture.h"

namespace {

PathKnot corner(float x, float y) { return PathKnot{{x, y}, {x, y}, {x, y}}; }

Path path_of(std::vector<PathKnot> knots, bool closed) {
  Path p;
  p.knots = std::move(knots);
  p.closed = closed;
  return p;
}

}  // namespace

TEST(PenPaths, FlattenCubicCounts) {
  Ring r;
  flatten_cubic({0, 0}, {1, 0}, {1, 1}, {2, 1}, 1.5f, r);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FLOAT_EQ(r[0].x, 1.0f);
  EXPECT_FLOAT_EQ(r[0].y, 0.5f);
  EXPECT_FLOAT_EQ(r[1].x, 2.0f);
  EXPECT_FLOAT_EQ(r[1].y, 1.0f);
  Ring straight;
  flatten_cubic({0, 0}, {0, 0}, {50, 50}, {50, 50}, 1.5f, straight);
  EXPECT_EQ(straight.size(), 1u);
  Ring longest;
  flatten_cubic({0, 0}, {10000, 0}, {10000, 1}, {0.3f, 0.7f}, 1.5f, longest);
  EXPECT_EQ(longest.size(), 512u);
  EXPECT_EQ(longest.back().x, 0.3f);  // the end point exactly
  EXPECT_EQ(longest.back().y, 0.7f);
  Ring tiny_tolerance;
  flatten_cubic({0, 0}, {1, 0}, {1, 1}, {2, 1}, 0.0f, tiny_tolerance);
  EXPECT_EQ(tiny_tolerance.size(), 30u);  // a tolerance under 0.1 counts as 0.1
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  Ring wild;
  flatten_cubic({0, 0}, {NaN, 0}, {1, 1}, {2, 1}, 1.5f, wild);
  EXPECT_EQ(wild.size(), 1u);  // a NaN length gives one piece
}

TEST(PenPaths, PathsToShapes) {
  const Path triangle = path_of({corner(0, 0), corner(10, 0), corner(0, 10)}, false);
  Path closed_triangle = triangle;
  closed_triangle.closed = true;
  for (const Path& p : {triangle, closed_triangle}) {
    std::optional<Shape> s = Shape::from_paths({p});
    ASSERT_TRUE(s && std::holds_alternative<Shape::Polygon>(s->v));
    EXPECT_EQ(std::get<Shape::Polygon>(s->v).points.size(), 3u);
  }
  // Two knots with retracted handles are a line; curved handles make enough points for a polygon.
  EXPECT_FALSE(Shape::from_paths({path_of({corner(0, 0), corner(10, 10)}, true)}));
  Path lens = path_of({PathKnot{{0, 0}, {0, -8}, {0, 8}}, PathKnot{{10, 0}, {10, 8}, {10, -8}}}, true);
  std::optional<Shape> curved = Shape::from_paths({lens});
  ASSERT_TRUE(curved);
  EXPECT_FALSE(Shape::is_empty(*curved));
  // Flat on a horizontal line is rejected; the same knots slanted are kept (zero area, but not empty).
  EXPECT_FALSE(Shape::from_paths({path_of({corner(0, 5), corner(10, 5), corner(20, 5)}, false)}));
  EXPECT_TRUE(Shape::from_paths({path_of({corner(0, 0), corner(10, 10), corner(20, 20)}, false)}));
  // Two usable paths and one of a single knot: a group of two added items.
  std::optional<Shape> g = Shape::from_paths({triangle, path_of({corner(5, 5)}, false), lens});
  ASSERT_TRUE(g && std::holds_alternative<Shape::Group>(g->v));
  const auto& items = std::get<Shape::Group>(g->v).items;
  ASSERT_EQ(items.size(), 2u);
  for (const ShapeItem& it : items) {
    EXPECT_FALSE(it.subtract);
    EXPECT_FALSE(it.shape.front().invert);
  }
  EXPECT_FALSE(Shape::from_paths({}));
  EXPECT_FALSE(Shape::from_paths({Path{}}));
  // A self-crossing path selects its lobes by even-odd, not the crossing's neighbourhood twice.
  std::optional<Shape> bow = Shape::from_paths({path_of({corner(0, 0), corner(20, 20), corner(20, 0), corner(0, 20)}, true)});
  ASSERT_TRUE(bow);
  RasterU16 r = Shape::rasterize(*bow, 20, 20, 1.0f);
  EXPECT_EQ(r.pixel_at(10, 2), 0);
  EXPECT_EQ(r.pixel_at(2, 10), 65535);
}
