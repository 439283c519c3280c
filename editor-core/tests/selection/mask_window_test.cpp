// Windows made from the selection: boxes and ellipses with their feather, and polygons along the outline.
#include <gtest/gtest.h>

#include <cmath>

#include "selection/mask_window.h"

namespace {

Shape ellipse(float x0, float y0, float x1, float y1) {
  Shape s;
  s.v = Shape::Ellipse{x0, y0, x1, y1};
  return s;
}

TEST(WindowFromSelection, FeatheredEllipses) {
  // A 200 x 100 ellipse with a 20 px feather on each side.
  struct Case {
    const char* what;
    FeatherSide side;
    bool inverted;
    float rx, ry;
    bool invert;
  };
  const Case cases[] = {
      {"centred", FeatherSide::Centered, false, 110, 60, false},
      {"outward", FeatherSide::Outward, false, 120, 70, false},
      {"inward", FeatherSide::Inward, false, 100, 50, false},
      // Inverted, the sides swap and the window acts outside: an outward feather grows nothing outside-in.
      {"outward inverted", FeatherSide::Outward, true, 120, 70, true},
      {"inward inverted", FeatherSide::Inward, true, 100, 50, true},
  };
  for (const Case& c : cases) {
    Shape s = Shape::feather(ellipse(100, 100, 300, 200), 20, c.side);
    s.invert = c.inverted;
    const std::optional<MaskPart> w = window_from_selection(s, 1000, 1000);
    ASSERT_TRUE(w) << c.what;
    const auto& r = std::get<MaskShape::Radial>(w->shape.v);
    EXPECT_FLOAT_EQ(r.cx, 200) << c.what;
    EXPECT_FLOAT_EQ(r.cy, 150) << c.what;
    EXPECT_FLOAT_EQ(r.half_width, c.rx) << c.what;
    EXPECT_FLOAT_EQ(r.half_height, c.ry) << c.what;
    EXPECT_FLOAT_EQ(w->feather, 20 / c.ry) << c.what;
    EXPECT_EQ(w->invert, c.invert) << c.what;
    EXPECT_FALSE(w->subtract);
  }
  // A plain rectangle keeps its box with no softness.
  Shape rect;
  rect.v = Shape::Rect{10, 20, 50, 30};
  const std::optional<MaskPart> w = window_from_selection(rect, 100, 100);
  ASSERT_TRUE(w);
  const auto& r = std::get<MaskShape::Rect>(w->shape.v);
  EXPECT_EQ(std::make_tuple(r.cx, r.cy, r.half_width, r.half_height, w->feather), std::make_tuple(30.f, 25.f, 20.f, 5.f, 0.f));
}

TEST(WindowFromSelection, LassoOutlinesBecomeSimplifiedPolygons) {
  // 500 points round a circle on a 6000 px wide document: the tolerance is 4.8 px, so a radius of 1000 keeps
  // about pi / acos(1 - 4.8 / 1000) corners, each original point within 4.8 px of the polygon.
  Ring ring;
  for (int i = 0; i < 500; ++i) {
    const double a = 2 * 3.14159265358979 * i / 500;
    ring.push_back({static_cast<float>(3000 + 1000 * std::cos(a)), static_cast<float>(2000 + 1000 * std::sin(a))});
  }
  Shape lasso;
  lasso.v = Shape::Polygon{ring};
  lasso.invert = true;
  const std::optional<MaskPart> w = window_from_selection(lasso, 6000, 4000);
  ASSERT_TRUE(w);
  const auto& corners = std::get<MaskShape::Polygon>(w->shape.v).points;
  EXPECT_GE(corners.size(), 32u);
  EXPECT_LE(corners.size(), 80u);
  EXPECT_EQ(corners.front(), std::make_pair(ring[0].x, ring[0].y));
  EXPECT_EQ(w->feather, 0.0f);
  EXPECT_TRUE(w->invert);
  // The same outline with a 1.0 px tolerance (a 1000 px document) keeps more corners.
  const std::optional<MaskPart> fine = window_from_selection(lasso, 1000, 1000);
  ASSERT_TRUE(fine);
  EXPECT_GT(std::get<MaskShape::Polygon>(fine->shape.v).points.size(), corners.size());
}

TEST(WindowFromSelection, OutlinesThatSimplifyAwayGiveNothing) {
  // A sliver polygon whose outline collapses to two corners.
  Shape sliver;
  sliver.v = Shape::Polygon{{{0, 0}, {100, 0.1f}, {200, 0}, {100, -0.1f}}};
  EXPECT_FALSE(window_from_selection(sliver, 1000, 1000));
  // Rings of 3 points stay as they are.
  EXPECT_EQ(simplify_ring({{0, 0}, {1, 0}, {0, 1}}, 5).size(), 3u);
  // A ring of a single point is no window.
  Shape dot;
  dot.v = Shape::Polygon{{{5, 5}}};
  EXPECT_FALSE(window_from_selection(dot, 100, 100));
}

}  // namespace
