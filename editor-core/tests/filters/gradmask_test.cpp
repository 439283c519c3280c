// Gradient masks rendered from their parts, and the polyline simplification.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "filters/gradmask.h"

namespace {

MaskPart radial(float cx, float cy, float hw, float hh, float feather, bool invert = false, bool subtract = false) {
  return MaskPart{MaskShape{MaskShape::Radial{cx, cy, hw, hh, 0}}, feather, invert, subtract};
}

TEST(GradientMask, RadialPartsAddSubtractAndInvert) {
  // Hard ellipse: 65535 where W <= 0 at the pixel centre, 0 outside.
  const RasterU16 hard = render_gradient_mask({radial(50, 50, 20, 10, 0)}, 100, 100, 1.0f);
  EXPECT_EQ(hard.pixel_at(50, 50), 65535);
  EXPECT_EQ(hard.pixel_at(69, 50), 65535);
  EXPECT_EQ(hard.pixel_at(70, 50), 0);
  EXPECT_EQ(hard.pixel_at(50, 60), 0);
  // Feather 1: falls from the centre all the way to the outline.
  const RasterU16 soft = render_gradient_mask({radial(50, 50, 20, 20, 1)}, 100, 100, 1.0f);
  EXPECT_GT(soft.pixel_at(50, 50), soft.pixel_at(55, 50));
  EXPECT_GT(soft.pixel_at(55, 50), soft.pixel_at(65, 50));
  EXPECT_EQ(soft.pixel_at(75, 50), 0);
  // A lone subtracting part gives 1 - m; invert and subtract gives m; two adding parts take the larger value;
  // adding and subtracting multiply.
  const MaskPart a = radial(30, 30, 25, 25, 1), b = radial(60, 60, 25, 25, 1);
  auto value = [](std::vector<MaskPart> parts, uint64_t x, uint64_t y) {
    return render_gradient_mask(parts, 100, 100, 1.0f).pixel_at(x, y) / 65535.0f;
  };
  MaskPart sub = a, inv_sub = a;
  sub.subtract = true;
  inv_sub.subtract = inv_sub.invert = true;
  for (auto [x, y] : {std::pair<uint64_t, uint64_t>{30, 30}, {40, 35}, {45, 45}, {90, 5}}) {
    const float ma = value({a}, x, y), mb = value({b}, x, y);
    EXPECT_NEAR(value({sub}, x, y), 1 - ma, 2e-5f);
    EXPECT_NEAR(value({inv_sub}, x, y), ma, 2e-5f);
    EXPECT_NEAR(value({a, b}, x, y), std::max(ma, mb), 2e-5f);
    MaskPart bs = b;
    bs.subtract = true;
    EXPECT_NEAR(value({a, bs}, x, y), ma * (1 - mb), 5e-5f);
    EXPECT_NEAR(value({bs, a}, x, y), value({a, bs}, x, y), 2e-5f) << "order does not matter";
  }
  // No parts: everything shows.
  EXPECT_EQ(render_gradient_mask({}, 10, 10, 1.0f).pixel_at(9, 9), 65535);
}

TEST(GradientMask, LinearRectPolygonAndScale) {
  // A linear part whose ends coincide covers the whole plane; inverted, nothing.
  MaskPart lin{MaskShape{MaskShape::Linear{5, 5, 5, 5}}, 0, false, false};
  EXPECT_EQ(render_gradient_mask({lin}, 20, 20, 1.0f).pixel_at(19, 0), 65535);
  lin.invert = true;
  EXPECT_EQ(render_gradient_mask({lin}, 20, 20, 1.0f).pixel_at(19, 0), 0);
  // A ramp from 1 at the start to 0 at the end, constant beyond both.
  MaskPart ramp{MaskShape{MaskShape::Linear{10, 0, 90, 0}}, 0, false, false};
  const RasterU16 r = render_gradient_mask({ramp}, 100, 1, 1.0f);
  EXPECT_EQ(r.pixel_at(0, 0), 65535);
  EXPECT_EQ(r.pixel_at(99, 0), 0);
  EXPECT_NEAR(r.pixel_at(49, 0), 32768, 700);
  // Rect with feather: fades over the last e pixels inside its border.
  MaskPart rect{MaskShape{MaskShape::Rect{50, 50, 30, 20, 0}}, 0.5f, false, false};
  const RasterU16 rr = render_gradient_mask({rect}, 100, 100, 1.0f);
  EXPECT_EQ(rr.pixel_at(50, 50), 65535);
  EXPECT_EQ(rr.pixel_at(79, 50) < 65535 && rr.pixel_at(79, 50) > 0, true);
  EXPECT_EQ(rr.pixel_at(85, 50), 0);
  // Polygons: fewer than 3 points cover nothing; a hard edge by the even-odd rule at pixel centres; a region a
  // self-crossing polygon winds around twice is outside.
  MaskPart two{MaskShape{MaskShape::Polygon{{{0, 0}, {50, 50}}}}, 0, false, false};
  EXPECT_EQ(render_gradient_mask({two}, 50, 50, 1.0f).pixel_at(10, 10), 0);
  MaskPart tri{MaskShape{MaskShape::Polygon{{{0, 0}, {10, 0}, {0, 10}}}}, 0, false, false};
  const RasterU16 t = render_gradient_mask({tri}, 12, 12, 1.0f);
  EXPECT_EQ(t.pixel_at(0, 0), 65535);
  EXPECT_EQ(t.pixel_at(4, 4), 65535);
  EXPECT_EQ(t.pixel_at(5, 5), 0);
  // Two overlapping squares drawn as one ring: the overlap is wound twice.
  MaskPart twice{MaskShape{MaskShape::Polygon{{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}, {10, 10}, {30, 10},
                                               {30, 30}, {10, 30}, {10, 10}}}},
                 0, false, false};
  const RasterU16 w = render_gradient_mask({twice}, 40, 40, 1.0f);
  EXPECT_EQ(w.pixel_at(5, 5), 65535);
  EXPECT_EQ(w.pixel_at(15, 15), 0);
  EXPECT_EQ(w.pixel_at(25, 25), 65535);
  // A feathered polygon fades inside its outline only.
  MaskPart square{MaskShape{MaskShape::Polygon{{{10, 10}, {90, 10}, {90, 90}, {10, 90}}}}, 1, false, false};
  const RasterU16 sq = render_gradient_mask({square}, 100, 100, 1.0f);
  EXPECT_EQ(sq.pixel_at(50, 50), 65535);
  EXPECT_LT(sq.pixel_at(11, 50), sq.pixel_at(20, 50));
  EXPECT_EQ(sq.pixel_at(5, 50), 0);
  // At scale 0.25 a reduced pixel samples the shapes at a document point, not a mean.
  const MaskPart e = radial(40, 40, 10, 10, 0);
  const RasterU16 full = render_gradient_mask({e}, 100, 100, 1.0f);
  const RasterU16 quarter = render_gradient_mask({e}, 25, 25, 0.25f);
  for (uint64_t y = 0; y < 25; ++y)
    for (uint64_t x = 0; x < 25; ++x) {
      // Document point ((x + 0.5) 4, (y + 0.5) 4) lies on a pixel corner: the pixel right and below has its
      // centre half a pixel away, so only compare where the two agree at both neighbours.
      const uint16_t a = full.pixel_at(x * 4 + 1, y * 4 + 1), b = full.pixel_at(x * 4 + 2, y * 4 + 2);
      if (a == b) {
        ASSERT_EQ(quarter.pixel_at(x, y), a) << x << "," << y;
      }
    }
}

TEST(GradientMask, ConstantMasksShareTiles) {
  MaskPart cover{MaskShape{MaskShape::Rect{300, 300, 1000, 1000, 0}}, 0, false, false};
  const RasterU16 m = render_gradient_mask({cover}, 600, 600, 1.0f);
  // Tiles wholly inside share one tile; edge tiles keep 0 beyond the image and stand alone.
  EXPECT_TRUE(m.tiles[0].same_buffer(m.tiles[1]));
  EXPECT_TRUE(m.tiles[0].same_buffer(m.tiles[3]));
  EXPECT_FALSE(m.tiles[0].same_buffer(m.tiles[2]));
  EXPECT_EQ(m.tiles[2].data()[255], 0);
  EXPECT_EQ(m.pixel_at(599, 599), 65535);
}

TEST(GradientMask, DragHandleMovesResizesAndTurns) {
  constexpr float pi = 3.14159265f;
  using H = MaskHandle;
  auto rect = [](float angle) {
    return MaskPart{MaskShape{MaskShape::Rect{50, 50, 20, 10, angle}}, 0.3f, true, false};
  };
  struct Case {
    const char* what;
    MaskPart part;
    H handle;
    std::pair<float, float> grab, point;
    MaskShape::Rect want;
  };
  const Case cases[] = {
      {"move", rect(0), H::Whole, {10, 10}, {13, 6}, {53, 46, 20, 10, 0}},
      // Turned a quarter, the width runs along the screen's vertical; across the centre gives the mirror size.
      {"width turned", rect(pi / 2), H::Width, {50, 70}, {50, 85}, {50, 50, 35, 10, pi / 2}},
      {"width mirrored", rect(pi / 2), H::Width, {50, 70}, {50, 15}, {50, 50, 35, 10, pi / 2}},
      {"width floor", rect(0), H::Width, {70, 50}, {50.5f, 80}, {50, 50, 2, 10, 0}},
      {"height", rect(0), H::Height, {50, 40}, {90, 20}, {50, 50, 20, 30, 0}},
      // A turn drag right of the centre is a quarter turn wherever it began.
      {"turn", rect(0), H::Turn, {10, 90}, {80, 50}, {50, 50, 20, 10, pi / 2}},
      {"no such handle", rect(0), H::Start, {0, 0}, {5, 5}, {50, 50, 20, 10, 0}},
  };
  for (const Case& c : cases) {
    const MaskPart got = MaskShape::drag_handle(c.part, c.handle, 0, c.grab, c.point);
    const auto& r = std::get<MaskShape::Rect>(got.shape.v);
    EXPECT_NEAR(r.cx, c.want.cx, 1e-4f) << c.what;
    EXPECT_NEAR(r.cy, c.want.cy, 1e-4f) << c.what;
    EXPECT_NEAR(r.half_width, c.want.half_width, 1e-3f) << c.what;
    EXPECT_NEAR(r.half_height, c.want.half_height, 1e-3f) << c.what;
    EXPECT_NEAR(r.angle, c.want.angle, 1e-5f) << c.what;
    EXPECT_EQ(got.feather, 0.3f) << c.what;
    EXPECT_TRUE(got.invert) << c.what;
  }

  const MaskPart line{MaskShape{MaskShape::Linear{0, 0, 10, 10}}};
  const auto end = std::get<MaskShape::Linear>(MaskShape::drag_handle(line, H::End, 0, {10, 10}, {12, 9}).shape.v);
  EXPECT_EQ(std::make_tuple(end.x0, end.y0, end.x1, end.y1), std::make_tuple(0.f, 0.f, 12.f, 9.f));
  const auto whole = std::get<MaskShape::Linear>(MaskShape::drag_handle(line, H::Whole, 0, {0, 0}, {1, 2}).shape.v);
  EXPECT_EQ(std::make_tuple(whole.x0, whole.y0, whole.x1, whole.y1), std::make_tuple(1.f, 2.f, 11.f, 12.f));

  const MaskPart poly{MaskShape{MaskShape::Polygon{{{0, 0}, {10, 0}, {0, 10}}}}};
  using Pts = std::vector<std::pair<float, float>>;
  auto corner = [&](size_t i) {
    return std::get<MaskShape::Polygon>(MaskShape::drag_handle(poly, H::Corner, i, {5, 5}, {7, 4}).shape.v).points;
  };
  EXPECT_EQ(corner(1), (Pts{{0, 0}, {12, -1}, {0, 10}}));
  EXPECT_EQ(corner(3), (Pts{{0, 0}, {10, 0}, {0, 10}}));  // beyond the list: unchanged
}

TEST(SimplifyPolyline, KeepsOnlyPointsBeyondTheTolerance) {
  std::vector<std::pair<float, float>> straight{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
  std::vector<uint8_t> keep(straight.size(), 0);
  simplify_polyline(straight, 0.1f, keep, 0, 4);
  EXPECT_EQ(keep, (std::vector<uint8_t>{0, 0, 0, 0, 0}));
  // A point exactly at the tolerance is not kept; one beyond it is, and the halves are simplified again.
  std::vector<std::pair<float, float>> bump{{0, 0}, {1, 1}, {2, 0}, {3, 2.5f}, {4, 0}};
  std::vector<uint8_t> k1(bump.size(), 0);
  simplify_polyline(bump, 1.0f, k1, 0, 4);
  EXPECT_EQ(k1, (std::vector<uint8_t>{0, 0, 1, 1, 0})) << "(1, 1) lies exactly at the tolerance";
  std::vector<uint8_t> k2(bump.size(), 0);
  simplify_polyline(bump, 0.5f, k2, 0, 4);
  EXPECT_EQ(k2, (std::vector<uint8_t>{0, 1, 1, 1, 0}));
}

}  // namespace
