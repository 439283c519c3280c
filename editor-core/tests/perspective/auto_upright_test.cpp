// The automatic and guided solve: which lines each mode keeps, which angles it solves, and the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "perspective/auto_upright.h"
#include "perspective/homography.h"

namespace {

using namespace perspective;

constexpr double DEG = std::numbers::pi / 180.0;

// A segment through (x, y) of length len at `degrees` from the vertical (positive leaning right at the top).
LineSegment leaning(double x, double y, double degrees, double len = 0.5) {
  const double dx = std::sin(degrees * DEG) * len / 2, dy = std::cos(degrees * DEG) * len / 2;
  return LineSegment{x - dx, y + dy, x + dx, y - dy};
}
// A segment at `degrees` from the horizontal.
LineSegment sloped(double x, double y, double degrees, double len = 0.5) {
  const double dx = std::cos(degrees * DEG) * len / 2, dy = std::sin(degrees * DEG) * len / 2;
  return LineSegment{x - dx, y - dy, x + dx, y + dy};
}

// Remaining angle of the line after the correction, in degrees from its wanted direction.
double remaining(const std::array<double, 3>& p, const LineSegment& s, bool horizontal) {
  const Homography h = rotation_homography(p);
  const auto a = map_point(h, s.x0, s.y0), b = map_point(h, s.x1, s.y1);
  const double dx = b->first - a->first, dy = b->second - a->second;
  return std::asin(std::abs(horizontal ? dy : dx) / std::hypot(dx, dy)) / DEG;
}

TEST(AutoUpright, ModesKeepTheirLines) {
  const std::vector<std::array<double, 4>> none;
  struct Case {
    const char* what;
    PerspectiveMode mode;
    std::vector<LineSegment> segments;
    bool rolls;  // g comes out non-zero
  } cases[] = {
      {"off", PerspectiveMode::Off, {leaning(0, 0, 5)}, false},
      {"level keeps a line 5 degrees off vertical", PerspectiveMode::Level, {leaning(0, 0, 5)}, true},
      {"level ignores one 20 degrees off", PerspectiveMode::Level, {leaning(0, 0, 20)}, false},
      {"vertical ignores a horizontal at 11 degrees", PerspectiveMode::Vertical, {sloped(0, 0, 11)}, false},
      {"vertical keeps one at 9 degrees", PerspectiveMode::Vertical, {sloped(0, 0, 9)}, true},
      {"auto skips 45 degrees", PerspectiveMode::Auto, {leaning(0, 0, 45)}, false},
      {"full skips 45 degrees", PerspectiveMode::Full, {leaning(0, 0, 45)}, false},
  };
  for (const Case& c : cases) {
    const UprightResult r = auto_upright(c.mode, c.segments, none);
    EXPECT_EQ(r.angles[2] != 0.0, c.rolls) << c.what;
    EXPECT_FALSE(r.no_lines) << c.what;
  }
  const UprightResult empty = auto_upright(PerspectiveMode::Auto, {}, none);
  EXPECT_TRUE(empty.no_lines);
  EXPECT_EQ(empty.angles, (std::array<double, 3>{0, 0, 0}));
  EXPECT_FALSE(auto_upright(PerspectiveMode::Guided, {}, none).no_lines);
}

TEST(AutoUpright, SolvesWhatTheLinesAskFor) {
  // Two verticals converging upwards (a tilted camera), both leaning by the same roll: Vertical solves the tilt
  // and roll and leaves the turn alone.
  const std::vector<LineSegment> converging{leaning(-0.4, 0, 6), leaning(0.4, 0, -2)};
  const UprightResult v = auto_upright(PerspectiveMode::Vertical, converging, {});
  EXPECT_EQ(v.angles[1], 0.0);
  EXPECT_NE(v.angles[0], 0.0);
  for (const LineSegment& s : converging) EXPECT_LT(remaining(v.angles, s, false), 0.2);
  // Auto with near-vertical lines only does not solve the turn either.
  EXPECT_EQ(auto_upright(PerspectiveMode::Auto, converging, {}).angles[1], 0.0);
  // Full solves the turn from horizontals that converge sideways.
  const std::vector<LineSegment> sideways{leaning(-0.4, 0, 0), leaning(0.4, 0, 0), sloped(0, -0.4, 4), sloped(0, 0.4, -4)};
  const UprightResult f = auto_upright(PerspectiveMode::Full, sideways, {});
  EXPECT_NE(f.angles[1], 0.0);
  for (size_t i = 0; i < sideways.size(); ++i) EXPECT_LT(remaining(f.angles, sideways[i], i >= 2), 0.3) << i;
  // Auto clamps each angle to 25 degrees: a roll of 29 degrees asks for more.
  const UprightResult steep = auto_upright(PerspectiveMode::Auto, {leaning(0, 0, 29, 0.8), leaning(0.3, 0, 29, 0.8)}, {});
  EXPECT_DOUBLE_EQ(std::abs(steep.angles[2]), 0.4363323129985824);
}

TEST(AutoUpright, GuidesAndLimits) {
  // One vertical guide: only the roll changes, and it makes the guide vertical.
  const LineSegment g = leaning(0.1, 0, 8);
  const auto one = solve_from_lines({{g.x0, g.y0, g.x1, g.y1}});
  EXPECT_EQ(one[0], 0.0);
  EXPECT_EQ(one[1], 0.0);
  EXPECT_LT(remaining(one, g, false), 0.05);
  // A vertical and a horizontal guide: all three angles are solved, both lines straightened.
  const LineSegment h = sloped(0, 0.3, 6);
  const auto two = solve_from_lines({{g.x0, g.y0, g.x1, g.y1}, {h.x0, h.y0, h.x1, h.y1}});
  EXPECT_LT(remaining(two, g, false), 0.1);
  EXPECT_LT(remaining(two, h, true), 0.1);
  // A guide at exactly 45 degrees counts as horizontal; a guide shorter than 0.0001 is dropped.
  const auto diag = solve_from_lines({{0, 0, 0.3, 0.3}});
  EXPECT_NEAR(diag[2], -0.6981317007977318, 1e-12) << "rolled towards horizontal as far as 40 degrees allow";
  EXPECT_EQ(solve_from_lines({{0, 0, 0.00005, 0.00005}}), (std::array<double, 3>{0, 0, 0}));
  // Whatever the lines, no angle leaves 40 degrees.
  std::vector<WeightedLine> wild;
  for (int i = 0; i < 12; ++i) {
    const double t = i * 0.7;
    wild.push_back(WeightedLine{std::sin(t), std::cos(t * 1.3), -std::cos(t), std::sin(t * 0.4), 1.0 + i, i % 2 == 0});
  }
  for (const auto& p : {solve_lines(wild, true, true, 1e-6), solve_lines({}, true, true, 1.0)})
    for (double a : p) EXPECT_LE(std::abs(a), 0.6981317007977318);
}

}  // namespace
