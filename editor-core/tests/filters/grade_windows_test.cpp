// The windows of colour-grading layers as shapes: the kinds the buttons make, their handles, the handle hit
// test, polygons from clicked corners, and the renderer and simplification on hostile geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "filters/gradmask_windows.h"

namespace {

using Pts = std::vector<std::pair<float, float>>;

TEST(GradeWindows, KindsOnAFourByThreeThousandDocument) {
  const MaskPart circle = window_of_kind(WindowKind::Circle, 4000, 3000);
  const auto& c = std::get<MaskShape::Radial>(circle.shape.v);
  EXPECT_EQ(std::make_tuple(c.cx, c.cy, c.angle), std::make_tuple(2000.f, 1500.f, 0.f));
  EXPECT_FLOAT_EQ(c.half_width, 1200);
  EXPECT_FLOAT_EQ(c.half_height, 900);
  EXPECT_EQ(circle.feather, 0.5f);
  const MaskPart rect = window_of_kind(WindowKind::Rect, 4000, 3000);
  const auto& r = std::get<MaskShape::Rect>(rect.shape.v);
  EXPECT_EQ(std::make_tuple(r.cx, r.cy), std::make_tuple(2000.f, 1500.f));
  EXPECT_FLOAT_EQ(2 * r.half_width, 2000);
  EXPECT_FLOAT_EQ(2 * r.half_height, 1500);
  EXPECT_EQ(rect.feather, 0.25f);
  const MaskPart sky = window_of_kind(WindowKind::Linear, 4000, 3000);
  const auto& l = std::get<MaskShape::Linear>(sky.shape.v);
  EXPECT_EQ(std::make_tuple(l.x0, l.y0, l.x1, l.y1), std::make_tuple(2000.f, 0.f, 2000.f, 1500.f));
  for (const MaskPart* p : {&circle, &rect, &sky}) EXPECT_FALSE(p->invert || p->subtract);
}

TEST(GradeWindows, HandlesOfEachShape) {
  constexpr float pi = 3.14159265f;
  struct Case {
    const char* what;
    MaskShape shape;
    std::vector<std::tuple<MaskHandle, size_t, float, float>> want;
  };
  using H = MaskHandle;
  const Case cases[] = {
      {"ellipse", MaskShape{MaskShape::Radial{100, 50, 40, 20, 0}},
       {{H::Whole, 0, 100, 50}, {H::Width, 0, 140, 50}, {H::Height, 0, 100, 70}, {H::Turn, 0, 100, 25}}},
      // Turned a quarter: the width handle below the centre, the turn handle to its right.
      {"rectangle turned", MaskShape{MaskShape::Rect{100, 50, 40, 20, pi / 2}},
       {{H::Whole, 0, 100, 50}, {H::Width, 0, 100, 90}, {H::Height, 0, 80, 50}, {H::Turn, 0, 125, 50}}},
      {"ramp", MaskShape{MaskShape::Linear{0, 0, 10, 20}}, {{H::Start, 0, 0, 0}, {H::End, 0, 10, 20}, {H::Whole, 0, 5, 10}}},
      {"polygon", MaskShape{MaskShape::Polygon{{{0, 0}, {30, 0}, {0, 30}}}},
       {{H::Corner, 0, 0, 0}, {H::Corner, 1, 30, 0}, {H::Corner, 2, 0, 30}, {H::Whole, 0, 10, 10}}},
      {"empty polygon", MaskShape{MaskShape::Polygon{}}, {{H::Whole, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    const std::vector<WindowHandle> got = mask_shape_handles(c.shape);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& [kind, corner, x, y] = c.want[i];
      EXPECT_EQ(got[i].kind, kind) << c.what << " " << i;
      EXPECT_EQ(got[i].corner, corner) << c.what << " " << i;
      EXPECT_NEAR(got[i].x, x, 1e-3f) << c.what << " " << i;
      EXPECT_NEAR(got[i].y, y, 1e-3f) << c.what << " " << i;
    }
  }
}

TEST(GradeWindows, PolygonFromCorners) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(polygon_window({}));
  EXPECT_FALSE(polygon_window({{0, 0}, {10, 0}}));
  EXPECT_FALSE(polygon_window({{0, 0}, {10, nan}, {0, 10}}));
  EXPECT_FALSE(polygon_window({{0, 0}, {INFINITY, 0}, {0, 10}}));
  const std::optional<MaskPart> p = polygon_window({{0, 0}, {10, 0}, {0, 10}});
  ASSERT_TRUE(p);
  EXPECT_EQ(std::get<MaskShape::Polygon>(p->shape.v).points, (Pts{{0, 0}, {10, 0}, {0, 10}}));
  EXPECT_EQ(p->feather, 0.15f);
  EXPECT_FALSE(p->invert || p->subtract);
  // Equality covers every field.
  MaskPart q = *p;
  EXPECT_EQ(q, *p);
  q.subtract = true;
  EXPECT_FALSE(q == *p);
  EXPECT_FALSE(window_of_kind(WindowKind::Circle, 10, 10) == window_of_kind(WindowKind::Rect, 10, 10));
}

TEST(GradeWindows, HostileGeometryRendersWithoutNaNOrHugeGrids) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN radius gives an empty window, never a NaN byte (which would read as an arbitrary value).
  const RasterU16 m = render_gradient_mask({MaskPart{MaskShape{MaskShape::Radial{10, 10, nan, 5, 0}}, 0.5f}}, 32, 32, 1);
  EXPECT_EQ(m.pixel_at(10, 10), 0);
  // A soft polygon two million million pixels long and 64 high (as a file may carry): the edge grid stays
  // small instead of asking for a cell per few thousand pixels of its length (hundreds of millions of cells).
  const MaskPart thin{MaskShape{MaskShape::Polygon{{{-1e12f, 0}, {1e12f, 0}, {1e12f, 64}, {-1e12f, 64}}}}, 0.001f};
  const RasterU16 t = render_gradient_mask({thin}, 64, 128, 1);
  EXPECT_GT(t.pixel_at(32, 32), 0);
  EXPECT_EQ(t.pixel_at(32, 100), 0);
}

TEST(SimplifyPolyline, TwoHundredThousandPointOutline) {
  // A wobbly circle: every point of the original lies within the tolerance of the simplified outline, and the
  // stack of runs (not the thread's) carries the depth.
  const size_t n = 200000;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wobble(-0.3f, 0.3f);
  Pts pts;
  for (size_t i = 0; i <= n; ++i) {
    const double a = 2 * 3.14159265358979 * static_cast<double>(i) / static_cast<double>(n);
    const float r = 5000 + wobble(rng);
    pts.emplace_back(static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)));
  }
  std::vector<uint8_t> keep(pts.size(), 0);
  keep.front() = keep.back() = 1;
  simplify_polyline(pts, 2.0f, keep, 0, pts.size() - 1);
  std::vector<size_t> kept;
  for (size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) kept.push_back(i);
  EXPECT_GT(kept.size(), 20u);
  EXPECT_LT(kept.size(), 2000u);
  for (size_t k = 0; k + 1 < kept.size(); ++k) {
    const auto [ax, ay] = pts[kept[k]];
    const auto [bx, by] = pts[kept[k + 1]];
    const float len = std::hypot(bx - ax, by - ay);
    for (size_t i = kept[k] + 1; i < kept[k + 1]; ++i) {
      const float d = std::fabs((pts[i].first - ax) * (by - ay) - (pts[i].second - ay) * (bx - ax)) / len;
      ASSERT_LE(d, 2.0f + 1e-3f) << i;
    }
  }
  // A zigzag whose farthest point is always next to the end of its run: a recursion would go as deep as the
  // zigzag is long (30,000 points keep the quadratic work of this worst case short).
  Pts stair;
  for (size_t i = 0; i < 30000; ++i) stair.emplace_back(static_cast<float>(i), static_cast<float>(i % 2) * 4.0f);
  std::vector<uint8_t> k2(stair.size(), 0);
  simplify_polyline(stair, 1.0f, k2, 0, stair.size() - 1);
  EXPECT_GT(std::count(k2.begin(), k2.end(), 1), 1000);
}

}  // namespace
