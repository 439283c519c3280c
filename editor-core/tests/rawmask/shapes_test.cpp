// Handles, creation drags and handle drags of development mask parts, as tables of worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "rawmask/shapes.h"

namespace {

using rawmask::Handle;
using rawmask::Point;
using rawmask::Shape;

constexpr float PI = std::numbers::pi_v<float>;

Shape linear(Point a, Point b) {
  Shape s;
  s.tag = 0;
  s.linear = {a, b};
  return s;
}
Shape radial(Point c, Point r, float angle, float feather = 0.5f) {
  Shape s;
  s.tag = 1;
  s.radial = {c, r, angle, feather};
  return s;
}
Shape brush(std::vector<std::vector<Point>> strokes) {
  std::vector<rawmask::Stroke> list;
  for (auto& pts : strokes) {
    rawmask::Stroke st;
    st.points = pts;
    st.r = 0.02f;
    list.push_back(st);
  }
  Shape s;
  s.tag = 2;
  s.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(list);
  return s;
}

void expect_near(Point got, Point want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
}

TEST(RawMaskShapes, HandlesOfEachKind) {
  // Linear from (0.2, 0.1) to (0.2, 0.5): the rotation handle stands off the middle along the normal (-dy, dx) / d.
  auto lh = rawmask::handles(linear({0.2f, 0.1f}, {0.2f, 0.5f}));
  ASSERT_EQ(lh.size(), 4u);
  const std::vector<std::pair<uint8_t, Point>> lwant = {{0, {0.2f, 0.3f}}, {1, {0.2f, 0.1f}}, {2, {0.2f, 0.5f}},
                                                       {3, {0.2f - 0.4f, 0.3f}}};
  for (size_t i = 0; i < lh.size(); ++i) {
    EXPECT_EQ(lh[i].id, lwant[i].first);
    expect_near(lh[i].at, lwant[i].second, "linear");
  }
  // A very short gradient keeps its rotation handle at least 0.05 from the middle.
  auto shortl = rawmask::handles(linear({0.5f, 0.5f}, {0.51f, 0.5f}));
  expect_near(shortl[3].at, {0.505f, 0.55f}, "short linear");

  // An ellipse turned by 30 degrees: the handles follow its own axes.
  const float a = PI / 6, c = std::cos(a), s = std::sin(a);
  auto rh = rawmask::handles(radial({0.5f, 0.4f}, {0.2f, 0.1f}, a));
  ASSERT_EQ(rh.size(), 6u);
  const std::vector<std::pair<uint8_t, Point>> rwant = {
      {0, {0.5f, 0.4f}},
      {4, {0.5f + 0.2f * c, 0.4f + 0.2f * s}},
      {4, {0.5f - 0.2f * c, 0.4f - 0.2f * s}},
      {5, {0.5f - 0.1f * s, 0.4f + 0.1f * c}},
      {5, {0.5f + 0.1f * s, 0.4f - 0.1f * c}},
      {6, {0.5f + (1.25f * 0.1f + 0.02f) * s, 0.4f - (1.25f * 0.1f + 0.02f) * c}}};
  for (size_t i = 0; i < rh.size(); ++i) {
    EXPECT_EQ(rh[i].id, rwant[i].first) << i;
    expect_near(rh[i].at, rwant[i].second, "radial");
  }

  // A brush: the first point of the first stroke that has points; none without points.
  auto bh = rawmask::handles(brush({{}, {{0.3f, 0.3f}, {0.4f, 0.4f}}}));
  ASSERT_EQ(bh.size(), 1u);
  EXPECT_EQ(bh[0], (Handle{0, {0.3f, 0.3f}}));
  EXPECT_TRUE(rawmask::handles(brush({{}})).empty());
  EXPECT_TRUE(rawmask::handles(rawmask::new_brush()).empty());
}

TEST(RawMaskShapes, CreationDragsAndDefaults) {
  const Shape lin = rawmask::from_drag(0, {0.1f, 0.2f}, {0.3f, 0.5f});
  EXPECT_EQ(lin, linear({0.1f, 0.2f}, {0.3f, 0.5f}));
  const Shape oval = rawmask::from_drag(1, {0.5f, 0.5f}, {0.2f, 0.6f});
  EXPECT_EQ(oval.tag, 1);
  EXPECT_NEAR(oval.radial.radii.x, 0.3f, 1e-6f);
  EXPECT_NEAR(oval.radial.radii.y, 0.1f, 1e-6f);
  EXPECT_EQ(oval.radial.angle, 0.0f);
  EXPECT_EQ(oval.radial.feather, 0.5f);
  // A drag that has not moved yet still gives radii of 0.001.
  const Shape dot = rawmask::from_drag(1, {0.5f, 0.5f}, {0.5f, 0.5f});
  EXPECT_EQ(dot.radial.radii, (Point{0.001f, 0.001f}));
  const Shape b = rawmask::from_drag(2, {0.5f, 0.5f}, {0.6f, 0.6f});
  EXPECT_EQ(b.tag, 2);
  ASSERT_TRUE(b.brush.strokes);
  EXPECT_TRUE(b.brush.strokes->empty());

  // Defaults on a 6000 x 4000 frame (w = 1, h = 2/3): a sky gradient, an ellipse of a quarter of each side.
  const float h = 4000.0f / 6000.0f;
  EXPECT_EQ(rawmask::default_shape(0, 1, h), linear({0.5f, 0.15f * h}, {0.5f, 0.5f * h}));
  const Shape d1 = rawmask::default_shape(1, 1, h);
  EXPECT_EQ(d1, radial({0.5f, 0.5f * h}, {0.25f, 0.25f * h}, 0, 0.5f));
  // A click moves the default's centre onto the click.
  const Shape placed = rawmask::drag_handle(d1, 0, d1.radial.center, {0.2f, 0.3f});
  expect_near(placed.radial.center, {0.2f, 0.3f}, "placed");
  EXPECT_EQ(placed.radial.radii, d1.radial.radii);
}

TEST(RawMaskShapes, HandleDragsFromTheStartShape) {
  const Shape lin = linear({0.2f, 0.2f}, {0.2f, 0.6f});
  struct Case {
    uint8_t handle;
    Point grab, to, a, b;
  };
  const Case cases[] = {
      {0, {0.2f, 0.4f}, {0.3f, 0.5f}, {0.3f, 0.3f}, {0.3f, 0.7f}},  // moves both ends
      {1, {0.2f, 0.2f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.2f, 0.6f}},  // sets a
      {2, {0.2f, 0.6f}, {0.4f, 0.6f}, {0.2f, 0.2f}, {0.4f, 0.6f}},  // sets b
      // Rotation: the pointer swept a quarter turn clockwise about the middle (0.2, 0.4).
      {3, {0.0f, 0.4f}, {0.2f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.4f}},
      {4, {0.2f, 0.4f}, {0.9f, 0.9f}, {0.2f, 0.2f}, {0.2f, 0.6f}},  // not a linear handle: unchanged
  };
  for (const Case& k : cases) {
    const Shape s = rawmask::drag_handle(lin, k.handle, k.grab, k.to);
    expect_near(s.linear.a, k.a, "a");
    expect_near(s.linear.b, k.b, "b");
  }

  // An ellipse turned by 30 degrees: handle 4 measures along its own x axis, keeps ry, centre and angle.
  const float a = PI / 6;
  const Shape oval = radial({0.5f, 0.5f}, {0.2f, 0.1f}, a);
  const Point along{0.5f + 0.3f * std::cos(a) - 0.05f * std::sin(a), 0.5f + 0.3f * std::sin(a) + 0.05f * std::cos(a)};
  const Shape wider = rawmask::drag_handle(oval, 4, {0.7f, 0.5f}, along);
  EXPECT_NEAR(wider.radial.radii.x, 0.3f, 1e-5f);
  EXPECT_NEAR(wider.radial.radii.y, 0.1f, 1e-6f);
  EXPECT_EQ(wider.radial.center, oval.radial.center);
  EXPECT_EQ(wider.radial.angle, a);
  // Handle 5 on the other side of the centre gives the same radius; onto the centre, never below 0.001.
  const Shape taller = rawmask::drag_handle(oval, 5, {}, {0.5f + 0.15f * std::sin(a), 0.5f - 0.15f * std::cos(a)});
  EXPECT_NEAR(taller.radial.radii.y, 0.15f, 1e-5f);
  EXPECT_EQ(rawmask::drag_handle(oval, 5, {}, {0.5f, 0.5f}).radial.radii.y, 0.001f);
  // Handle 6 turns by the angle swept about the centre.
  const Shape turned = rawmask::drag_handle(oval, 6, {0.5f, 0.3f}, {0.7f, 0.5f});
  EXPECT_NEAR(turned.radial.angle, a + PI / 2, 1e-5f);
  const Shape moved = rawmask::drag_handle(oval, 0, {0.5f, 0.5f}, {0.6f, 0.45f});
  expect_near(moved.radial.center, {0.6f, 0.45f}, "centre");
  // Every frame of a drag starts again from the start shape: many frames give exactly the last frame's result.
  Shape last = oval;
  for (int i = 1; i <= 100; ++i)
    last = rawmask::drag_handle(oval, 6, {0.5f, 0.3f}, {0.5f + 0.002f * i, 0.3f + 0.002f * i});
  EXPECT_EQ(last, rawmask::drag_handle(oval, 6, {0.5f, 0.3f}, {0.7f, 0.5f}));

  // A brush moved by handle 0 gets a new list with every point moved; the start shape's list is untouched.
  const Shape b = brush({{{0.1f, 0.1f}, {0.2f, 0.2f}}, {{0.5f, 0.5f}}});
  const Shape bm = rawmask::drag_handle(b, 0, {0.1f, 0.1f}, {0.2f, 0.15f});
  ASSERT_NE(bm.brush.strokes, b.brush.strokes);
  expect_near((*bm.brush.strokes)[0].points[1], {0.3f, 0.25f}, "brush point");
  expect_near((*bm.brush.strokes)[1].points[0], {0.6f, 0.55f}, "second stroke");
  EXPECT_EQ((*b.brush.strokes)[0].points[0], (Point{0.1f, 0.1f}));
  EXPECT_EQ(rawmask::drag_handle(b, 3, {}, {1, 1}).brush.strokes, b.brush.strokes);
}

}  // namespace
