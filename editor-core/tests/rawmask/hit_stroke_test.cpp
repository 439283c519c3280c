// Choosing a handle under the pointer, and brush strokes growing under it: spacing and caps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rawmask/hit.h"
#include "rawmask/stroke.h"

namespace {

using rawmask::HandleHit;
using rawmask::Mask;
using rawmask::Part;
using rawmask::Point;

// Mask units straight onto the screen at 1000 points a unit.
std::optional<Point> screen(Point p) { return Point{p.x * 1000, p.y * 1000}; }

Part radial_at(Point c) {
  Part p;
  p.shape.tag = 1;
  p.shape.radial = {c, {0.1f, 0.05f}, 0, 0.5f};
  return p;
}
Part linear_at(Point a, Point b) {
  Part p;
  p.shape.tag = 0;
  p.shape.linear = {a, b};
  return p;
}

TEST(RawMaskHit, CandidatesAndScores) {
  // Mask 0: a linear part (current, with its end a at (0.3, 0.3)) and a radial part centred at (0.5, 0.5).
  // Mask 1: a radial part centred at (0.2, 0.2).
  Mask m0;
  m0.parts = {linear_at({0.3f, 0.3f}, {0.3f, 0.6f}), radial_at({0.5f, 0.5f})};
  Mask m1;
  m1.parts = {radial_at({0.2f, 0.2f}), radial_at({0.8f, 0.8f})};
  const std::vector<Mask> masks = {m0, m1};
  struct Case {
    const char* what;
    std::optional<size_t> selected;
    size_t part;
    Point at;
    std::optional<HandleHit> want;
  };
  const Case cases[] = {
      {"current part's end", 0, 0, {300, 306}, HandleHit{0, 0, 1}},
      {"other part's centre of the selected mask", 0, 0, {500, 503}, HandleHit{0, 1, 0}},
      {"an x handle of a part that is not current is no candidate", 0, 0, {600, 500}, std::nullopt},
      {"the same handle once its part is current", 0, 1, {600, 500}, HandleHit{0, 1, 4}},
      {"another mask's first part centre", 0, 0, {200, 208}, HandleHit{1, 0, 0}},
      {"another mask's later parts are no candidates", 0, 0, {800, 800}, std::nullopt},
      {"nothing selected: every first part's centre", std::nullopt, 0, {300, 455}, HandleHit{0, 0, 0}},
      {"past 10 points", 0, 0, {300, 319}, std::nullopt},
      // Within 10 counting the 2-point bonus: 11.5 away on the current part scores 9.5.
      {"bonus reaches further", 0, 0, {300, 288.5f}, HandleHit{0, 0, 1}},
      {"part index past the end means the last", 0, 7, {600, 500}, HandleHit{0, 1, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(rawmask::hit_handle(masks, c.selected, c.part, c.at, screen), c.want) << c.what;
}

TEST(RawMaskHit, CurrentPartHandleBeatsANearerCentre) {
  // The current part's handle 6.5 points away scores 4.5 and beats another mask's centre 5 points away.
  Mask sel;
  sel.parts = {linear_at({0.5f, 0.5f}, {0.5f, 0.8f})};
  Mask other;
  other.parts = {radial_at({0.5f, 0.4885f})};
  const std::vector<Mask> masks = {other, sel};
  const auto hit = rawmask::hit_handle(masks, 1, 0, {500, 493.5f}, screen);
  EXPECT_EQ(hit, (HandleHit{1, 0, 1}));
  // On a tie the first found wins.
  Mask twin = other;
  const std::vector<Mask> twins = {other, twin};
  EXPECT_EQ(rawmask::hit_handle(twins, std::nullopt, 0, {500, 488.5f}, screen), (HandleHit{0, 0, 0}));
}

TEST(RawMaskHit, HandlesThatAreNotFiniteAreSkipped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Mask bad;
  bad.parts = {radial_at({nan, 0.5f})};
  Mask inf;
  inf.parts = {linear_at({std::numeric_limits<float>::infinity(), 0}, {0.5f, 0.5f})};
  Mask good;
  good.parts = {radial_at({0.5f, 0.5f})};
  const std::vector<Mask> masks = {bad, inf, good};
  EXPECT_EQ(rawmask::hit_handle(masks, std::nullopt, 0, {500, 500}, screen), (HandleHit{2, 0, 0}));
  // A point that does not map onto the screen is no candidate either.
  auto nowhere = [](Point) -> std::optional<Point> { return std::nullopt; };
  EXPECT_FALSE(rawmask::hit_handle(masks, 2, 0, {500, 500}, nowhere));
}

TEST(RawMaskStroke, SpacingAndCaps) {
  rawmask::Stroke s;
  s.r = 0.02f;  // spacing 0.002
  s.points = {{0.1f, 0.1f}};
  EXPECT_FLOAT_EQ(rawmask::stroke_spacing(0.02f), 0.002f);
  EXPECT_FLOAT_EQ(rawmask::stroke_spacing(0.0f), 1e-5f);
  // A pointer that moved less than the spacing adds nothing until it has gone far enough.
  EXPECT_EQ(rawmask::extend_stroke(s, {0.1015f, 0.1f}), 0u);
  EXPECT_EQ(s.points.size(), 1u);
  // 0.005 in a frame gives two points, the last exactly at the pointer.
  EXPECT_EQ(rawmask::extend_stroke(s, {0.105f, 0.1f}), 2u);
  ASSERT_EQ(s.points.size(), 3u);
  EXPECT_NEAR(s.points[1].x, 0.1025f, 1e-6f);
  EXPECT_EQ(s.points[2], (Point{0.105f, 0.1f}));
  // Not finite: nothing.
  EXPECT_EQ(rawmask::extend_stroke(s, {std::numeric_limits<float>::quiet_NaN(), 0.1f}), 0u);
  // A stroke without points starts at the pointer.
  rawmask::Stroke fresh;
  fresh.r = 0.01f;
  EXPECT_EQ(rawmask::extend_stroke(fresh, {0.3f, 0.3f}), 1u);

  // The cap: a wild jump stops at 20,000 points, along the way to the pointer.
  rawmask::Stroke big;
  big.r = 0.0f;  // spacing 1e-5
  big.points = {{0, 0}};
  EXPECT_EQ(rawmask::extend_stroke(big, {10.0f, 0}), rawmask::MAX_STROKE_POINTS - 1);
  EXPECT_EQ(big.points.size(), rawmask::MAX_STROKE_POINTS);
  EXPECT_NEAR(big.points.back().x, 10.0f * (rawmask::MAX_STROKE_POINTS - 1) / 1e6f, 1e-3f);
  EXPECT_EQ(rawmask::extend_stroke(big, {20.0f, 0}), 0u);
}

}  // namespace
