// Values of mask parts and of whole masks at points, and what geometry read from a file with NaN or infinite
// numbers gives: always a finite 0..1.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "rawmask/coverage.h"
#include "support/mask_shapes.h"

namespace {

using rawmask::Mask;
using rawmask::Part;
using rawmask::PartMode;
using rawmask::Point;
using rawmask::Shape;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
// Size of one pixel in mask units, given to value and coverage. It sets the width of edges that
// have no feather: with radius 0.2 around x 0.5, the edge at 0.7 reads 0.5, while 0.69 is ten
// pixels inside and already reads 1.
constexpr float PX = 1.0f / 1000.0f;

// The fade curve behind the expected values, worked out here and not taken from rawmask. For t =
// 0.25 it gives 0.0625 * 2.5 = 0.15625, so a linear shape a quarter along reads 0.84375.
float smooth(float t) {
  // Outside 0..1 the cubic turns back (t = 2 would give -4), so the clamp keeps both ends flat.
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

Shape linear(Point a, Point b) { return masktest::linear_shape(a, b); }
Shape radial(Point c, Point r, float angle, float feather) { return masktest::radial_shape(c, r, angle, feather); }
Shape brush(std::vector<rawmask::Stroke> strokes) { return masktest::brush_shape(std::move(strokes)); }
using masktest::part;
using masktest::stroke;

// Asks one shape at a time for its value at a point, before any mode or inversion plays a part.
TEST(RawMaskCoverage, ShapeValues) {
  struct Case {
    const char* what;
    Shape shape;
    Point p;
    float want;
  };
  // Both ends share x, so only y counts: y 0.3 is (0.3 - 0.2) / 0.4 = 0.25 along, even at x 0.9.
  const Shape lin = linear({0.5f, 0.2f}, {0.5f, 0.6f});
  const float a30 = std::numbers::pi_v<float> / 6;
  // Turned by 30 degrees, so the sample points are built with cos and sin to land on its own x
  // axis. Feather 0.5 keeps it full up to d = 0.5: 0.09 / 0.2 = 0.45 is still full.
  const Shape oval = radial({0.5f, 0.5f}, {0.2f, 0.1f}, a30, 0.5f);
  const Shape hard = radial({0.5f, 0.5f}, {0.2f, 0.2f}, 0, 0);
  // Stroke arguments after the points are radius, feather, flow, density and the erase flag. Two
  // strokes of flow 0.5 build up as 0.5 + 0.5 * (1 - 0.5) = 0.75, while density 0.4 holds the sum
  // at 0.4 however often it is painted.
  const Case cases[] = {
      {"linear at a", lin, {0.5f, 0.2f}, 1.0f},
      {"linear before a", lin, {0.1f, 0.0f}, 1.0f},
      {"linear a quarter along", lin, {0.9f, 0.3f}, 1 - smooth(0.25f)},
      {"linear middle", lin, {0.5f, 0.4f}, 0.5f},
      {"linear at b", lin, {0.5f, 0.6f}, 0.0f},
      {"linear of zero length fades over one pixel", linear({0.5f, 0.5f}, {0.5f, 0.5f}), {0.5f, 0.5f}, 0.5f},
      {"oval centre", oval, {0.5f, 0.5f}, 1.0f},
      // Along its own turned x axis at 0.8 of rx: d = 0.8, band 0.5, outer 1: 1 - s((0.8 - 0.5) / 0.5).
      {"oval along its axis", oval, {0.5f + 0.16f * std::cos(a30), 0.5f + 0.16f * std::sin(a30)}, 1 - smooth(0.6f)},
      {"oval inside the fade", oval, {0.5f + 0.09f * std::cos(a30), 0.5f + 0.09f * std::sin(a30)}, 1.0f},
      {"oval outside", oval, {0.5f, 0.7f}, 0.0f},
      // Feather 0: the fade is one pixel wide, centred on the edge.
      {"hard edge", hard, {0.7f, 0.5f}, 0.5f},
      {"hard inside", hard, {0.69f, 0.5f}, 1.0f},
      {"hard outside", hard, {0.71f, 0.5f}, 0.0f},
      {"brush dot full", brush({stroke({{0.5f, 0.5f}}, 0.1f, 0, 1, 1)}), {0.5f, 0.5f}, 1.0f},
      {"brush flow half", brush({stroke({{0.5f, 0.5f}}, 0.1f, 0, 0.5f, 1)}), {0.52f, 0.5f}, 0.5f},
      {"brush twice builds up", brush({stroke({{0.5f, 0.5f}}, 0.1f, 0, 0.5f, 1), stroke({{0.5f, 0.5f}}, 0.1f, 0, 0.5f, 1)}),
       {0.5f, 0.5f}, 0.75f},
      {"brush density caps", brush({stroke({{0.5f, 0.5f}}, 0.1f, 0, 1, 0.4f), stroke({{0.5f, 0.5f}}, 0.1f, 0, 1, 0.4f)}),
       {0.5f, 0.5f}, 0.4f},
      {"brush erase", brush({stroke({{0.5f, 0.5f}}, 0.1f, 0, 1, 1), stroke({{0.5f, 0.5f}}, 0.05f, 0, 1, 0.5f, true)}),
       {0.5f, 0.5f}, 0.5f},
      {"brush path between points", brush({stroke({{0.1f, 0.5f}, {0.9f, 0.5f}}, 0.02f, 0, 1, 1)}), {0.5f, 0.51f}, 1.0f},
      {"brush off the path", brush({stroke({{0.1f, 0.5f}, {0.9f, 0.5f}}, 0.02f, 0, 1, 1)}), {0.5f, 0.6f}, 0.0f},
      // Feather 1 over r = 0.1: half way out is s(0.5) below full.
      {"brush feathered", brush({stroke({{0.5f, 0.5f}}, 0.1f, 1, 1, 1)}), {0.55f, 0.5f}, 0.5f},
      {"brush without strokes", Shape{2, {}, {}, {}}, {0.5f, 0.5f}, 0.0f},
  };
  // An edge one pixel wide has a slope of about 1.5 / 0.001 = 1500 at its middle, so a float
  // rounding error of 3e-8 in a coordinate already moves the value by about 4.5e-5. The tolerance
  // must leave room for that.
  for (const Case& c : cases) EXPECT_NEAR(rawmask::value(c.shape, c.p, PX), c.want, 1e-4f) << c.what;
}

TEST(RawMaskCoverage, PartsJoinByModeAndInversion) {
  const Shape inner = radial({0.5f, 0.5f}, {0.1f, 0.1f}, 0, 0);
  // Lies wholly apart from inner, so at either centre one of the two is 1 and the other 0.
  const Shape far = radial({0.2f, 0.2f}, {0.05f, 0.05f}, 0, 0);
  const Shape top = linear({0.5f, 0.0f}, {0.5f, 1.0f});  // 1 at the top, 0 at the bottom
  struct Case {
    const char* what;
    std::vector<Part> parts;
    Point p;
    float want;
  };
  // At their points the subtracted parts are exactly 0 or 1, so these rows fix a full cut and no
  // cut, not a partial one. In the second row a real subtraction from nothing would leave 0; the
  // wanted 1 shows the stored mode is ignored.
  const Case cases[] = {
      {"no parts covers nothing", {}, {0.5f, 0.5f}, 0.0f},
      {"first part's mode is add whatever it stores", {part(inner, PartMode::Subtract)}, {0.5f, 0.5f}, 1.0f},
      {"inverted acts outside", {part(inner, PartMode::Add, true)}, {0.9f, 0.9f}, 1.0f},
      {"inverted not inside", {part(inner, PartMode::Add, true)}, {0.5f, 0.5f}, 0.0f},
      {"add keeps the larger", {part(inner), part(far)}, {0.2f, 0.2f}, 1.0f},
      {"subtract cuts a hole", {part(top), part(inner, PartMode::Subtract)}, {0.5f, 0.5f}, 0.0f},
      {"subtract elsewhere keeps", {part(top), part(inner, PartMode::Subtract)}, {0.5f, 0.25f}, 1 - smooth(0.25f)},
      {"intersect multiplies", {part(inner), part(top, PartMode::Intersect)}, {0.5f, 0.5f}, 0.5f},
      {"intersect of disjoint", {part(inner), part(far, PartMode::Intersect)}, {0.5f, 0.5f}, 0.0f},
      {"inverted subtract", {part(top), part(inner, PartMode::Subtract, true)}, {0.5f, 0.45f}, 1 - smooth(0.45f)},
      {"inverted subtract outside", {part(top), part(inner, PartMode::Subtract, true)}, {0.9f, 0.1f}, 0.0f},
  };
  for (const Case& c : cases) {
    Mask m;
    m.parts = c.parts;
    // Tighter than in ShapeValues because no point here sits on a pixel-wide edge.
    EXPECT_NEAR(rawmask::coverage(m, c.p, PX), c.want, 2e-5f) << c.what;
  }
}

TEST(RawMaskCoverage, GeometryFromFilesNeverGivesNaN) {
  // The checks after the loop use shapes[0] and shapes[1] by position, so new rows belong further
  // down. Finite numbers are here too: 1e30 squared overflows a float to infinity and 1e-30
  // squared underflows to 0, from which a division can make NaN.
  const Shape shapes[] = {
      radial({0.5f, 0.5f}, {NaN, 0.1f}, 0, 0.5f),
      radial({NaN, 0.5f}, {0.1f, 0.1f}, 0, 0.5f),
      radial({0.5f, 0.5f}, {0.1f, 0.1f}, NaN, NaN),
      radial({INF, 0.5f}, {0.1f, 0.1f}, 0, 0.5f),
      radial({0.5f, 0.5f}, {INF, INF}, INF, 0.5f),
      radial({0.5f, 0.5f}, {1e30f, 1e-30f}, 0, 0.5f),
      linear({NaN, NaN}, {0.5f, 0.5f}),
      linear({-INF, 0}, {INF, 0}),
      linear({1e30f, 0}, {-1e30f, 0}),
      brush({stroke({{NaN, 0.5f}, {0.5f, 0.5f}}, 0.1f, 0.5f, 1, 1)}),
      brush({stroke({{0.5f, 0.5f}}, NaN, NaN, NaN, NaN)}),
      brush({stroke({{INF, INF}}, INF, 0.5f, 1, 1)}),
      brush({stroke({}, 0.1f, 0.5f, 1, 1)}),
  };
  const Point points[] = {{0.5f, 0.5f}, {0.55f, 0.5f}, {0.0f, 0.0f}, {NaN, 0.5f}, {INF, -INF}};
  for (size_t i = 0; i < std::size(shapes); ++i)
    for (const Point& p : points) {
      const float v = rawmask::value(shapes[i], p, PX);
      // Both comparisons are false for NaN, so this form fails on it; testing that v is not below
      // 0 and not above 1 would let NaN through.
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << "shape " << i << " gives " << v;
      Mask m;
      // The second, inverted copy takes the same bad geometry through inversion and the intersect
      // join as well as the plain add.
      m.parts = {part(shapes[i]), part(shapes[i], PartMode::Intersect, true)};
      const float c = rawmask::coverage(m, p, PX);
      EXPECT_TRUE(c >= 0.0f && c <= 1.0f) << "shape " << i << " coverage " << c;
    }
  // A NaN radius on one axis falls back to one pixel there: nothing acts beyond it.
  EXPECT_EQ(rawmask::value(shapes[0], {0.6f, 0.5f}, PX), 0.0f);
  // A NaN place gives 0, not NaN.
  EXPECT_EQ(rawmask::value(shapes[1], {0.5f, 0.5f}, PX), 0.0f);
}

}  // namespace
