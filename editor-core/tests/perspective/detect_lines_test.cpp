// Line detection on drawn pictures: edges at known angles come back with their true direction, in normalised
// coordinates of the full composite; small, flat, NaN and blob-only composites give nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "perspective/detect_lines.h"

namespace {

using perspective::detect_lines;
using perspective::LineSegment;

// Bright on one side of the line through (cx, cy) at `degrees` from the x axis (y downwards), dark on the other.
RasterRgbaF32 half_plane(uint64_t w, uint64_t h, double cx, double cy, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0, nx = -std::sin(a), ny = std::cos(a);
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [=](uint64_t x, uint64_t y) {
    const double d = (double(x) + 0.5 - cx) * nx + (double(y) + 0.5 - cy) * ny;
    const float v = d > 0 ? 0.9f : 0.1f;
    return RgbaF32{v, v, v, 1.0f};
  });
}

const LineSegment& longest(const std::vector<LineSegment>& s) {
  return *std::max_element(s.begin(), s.end(), [](const LineSegment& a, const LineSegment& b) {
    return std::hypot(a.x1 - a.x0, a.y1 - a.y0) < std::hypot(b.x1 - b.x0, b.y1 - b.y0);
  });
}

// Angle of a segment folded into [0, 180) degrees.
double direction(const LineSegment& s) {
  double d = std::atan2(s.y1 - s.y0, s.x1 - s.x0) * 180.0 / std::numbers::pi;
  d = std::fmod(d, 180.0);
  return d < 0 ? d + 180.0 : d;
}

TEST(DetectLines, EdgesAtKnownAnglesKeepTheirDirection) {
  for (double deg : {0.0, 7.0, 33.0, 62.0, 90.0, 118.0, 151.0}) {
    const std::vector<LineSegment> found = detect_lines(half_plane(400, 300, 200, 150, deg));
    ASSERT_FALSE(found.empty()) << deg;
    const LineSegment& s = longest(found);
    double err = std::abs(direction(s) - deg);
    err = std::min(err, 180.0 - err);
    EXPECT_LT(err, 1.0) << deg;
    // The line passes through the centre, the origin of normalised coordinates.
    const double dist = std::abs(s.x0 * (s.y1 - s.y0) - s.y0 * (s.x1 - s.x0)) / std::hypot(s.x1 - s.x0, s.y1 - s.y0);
    EXPECT_LT(dist, 0.01) << deg;
  }
}

// Dark above an edge that runs level to the middle and then turns down by `degrees`.
RasterRgbaF32 bent(double degrees) {
  const double t = std::tan(degrees * std::numbers::pi / 180.0);
  return from_fn<RgbaF32>(600, 300, RgbaF32{}, [=](uint64_t x, uint64_t y) {
    const double edge = x < 300 ? 100.0 : 100.0 + (double(x) + 0.5 - 300) * t;
    const float v = double(y) + 0.5 > edge ? 0.9f : 0.1f;
    return RgbaF32{v, v, v, 1.0f};
  });
}

TEST(DetectLines, ABendSplitsTheEdgeOnlyWhenSharp) {
  // 45 degrees is well past the growth tolerance of 22.5: two segments, one level, one at 45 degrees. (Just past
  // it, at 30, the running mean direction can still creep round the blurred corner, and the bent region then
  // fails the elongation test.)
  const std::vector<LineSegment> sharp = detect_lines(bent(45));
  bool level = false, turned = false;
  for (const LineSegment& s : sharp) {
    level = level || std::abs(direction(s)) < 1.5 || std::abs(direction(s) - 180) < 1.5;
    turned = turned || std::abs(direction(s) - 45) < 1.5;
  }
  EXPECT_TRUE(level && turned) << sharp.size() << " segments";
  // 10 degrees grows into one region: its segment spans most of the width.
  const std::vector<LineSegment> soft = detect_lines(bent(10));
  ASSERT_FALSE(soft.empty());
  const double r = std::hypot(600.0, 300.0) / 2;
  EXPECT_GT(std::abs(longest(soft).x1 - longest(soft).x0), 0.85 * 600 / r);
}

TEST(DetectLines, LargeCompositesAreReportedInTheirOwnCoordinates) {
  // 2000 x 1000 is searched at 1000 x 500; a vertical edge at x = 1200 lies at (1200 - 1000) / R.
  const std::vector<LineSegment> found = detect_lines(half_plane(2000, 1000, 1200, 500, 90));
  ASSERT_FALSE(found.empty());
  const LineSegment& s = longest(found);
  const double r = std::hypot(2000.0, 1000.0) / 2;
  EXPECT_NEAR(s.x0, 200 / r, 0.003);
  EXPECT_NEAR(s.x1, 200 / r, 0.003);
  EXPECT_GT(std::abs(s.y1 - s.y0), 0.5 * 1000 / r) << "runs over most of the height";
}

TEST(DetectLines, NothingToFind) {
  EXPECT_TRUE(detect_lines(half_plane(7, 500, 3, 250, 90)).empty()) << "under 8 pixels wide";
  EXPECT_TRUE(detect_lines(RasterRgbaF32::filled_rgba_f32(300, 200, RgbaF32{0.5f, 0.5f, 0.5f, 1})).empty()) << "flat";
  EXPECT_TRUE(detect_lines(RasterRgbaF32::filled_rgba_f32(300, 200, RgbaF32{})).empty()) << "transparent";
  const float nan = std::nanf("");
  EXPECT_TRUE(detect_lines(RasterRgbaF32::filled_rgba_f32(300, 200, RgbaF32{nan, nan, nan, nan})).empty()) << "NaN";
  // A small dot: too short and not elongated.
  const RasterRgbaF32 dot = from_fn<RgbaF32>(300, 200, RgbaF32{}, [](uint64_t x, uint64_t y) {
    const double d = std::hypot(double(x) - 150, double(y) - 100);
    return d < 6 ? RgbaF32{1, 1, 1, 1} : RgbaF32{0, 0, 0, 1};
  });
  EXPECT_TRUE(detect_lines(dot).empty());
}

}  // namespace
