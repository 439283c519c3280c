// The live wire: Sobel edge weights, the contrast mapping, snapping and the cheapest path, fine and coarse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "selection/live_wire.h"

namespace {

RasterRgbaF32 image_of(uint64_t w, uint64_t h, const std::function<RgbaF32(uint64_t, uint64_t)>& f) {
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(w, h, {0, 0, 0, 1});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) r.pixel_mut(x, y) = f(x, y);
  return r;
}

// Every step of the path moves to one of the eight neighbours.
void expect_connected(const std::vector<WirePixel>& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    const int64_t dx = static_cast<int64_t>(path[i].x) - static_cast<int64_t>(path[i - 1].x);
    const int64_t dy = static_cast<int64_t>(path[i].y) - static_cast<int64_t>(path[i - 1].y);
    ASSERT_TRUE(std::llabs(dx) <= 1 && std::llabs(dy) <= 1 && (dx != 0 || dy != 0)) << "step " << i;
  }
}

}  // namespace

TEST(LiveWire, SobelEdgeWeightOverPremultipliedColourAndAlpha) {
  struct Case {
    RgbaF32 left, right;
    float expect;  // at the first column of the right side
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, {1, 0, 0, 1}, 1.0f},              // gx = 4 in red: 0.25 * 4 / 0.35 caps at 1
      {{0, 0, 0, 1}, {0, 0.05f, 0, 1}, 0.05f / 0.35f},  // gx = 0.2: magnitude 0.05
      {{1, 1, 1, 0}, {1, 1, 1, 0.02f}, 0.02f / 0.35f},  // alpha alone; transparent colour counts as black
      {{0.3f, 0.3f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 1}, 0.0f},
  };
  for (const Case& c : cases) {
    LiveWire wire(image_of(8, 6, [&](uint64_t x, uint64_t) { return x < 4 ? c.left : c.right; }));
    // The pixel right of the edge sees the step in its left column only: gx = step * (1 + 2 + 1).
    EXPECT_NEAR(wire.edge_weight(4, 3), c.expect, 1e-6f);
    EXPECT_EQ(wire.edge_weight(1, 3), 0.0f);
    // Clamped samples: the image border repeats its pixels, so the border is no edge.
    EXPECT_EQ(wire.edge_weight(7, 0), 0.0f);
  }
  // NaN and infinite colours give no edge rather than a NaN weight.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  LiveWire bad(image_of(4, 4, [&](uint64_t x, uint64_t y) {
    return x == 1 && y == 1 ? RgbaF32{nan, inf, 0, 1} : RgbaF32{0, 0, 0, 1};
  }));
  for (uint64_t y = 0; y < 4; ++y)
    for (uint64_t x = 0; x < 4; ++x) EXPECT_FALSE(std::isnan(bad.edge_weight(x, y)));
  EXPECT_EQ(bad.sample(0, 0, -1, -1).a, 1.0f);
  EXPECT_TRUE(std::isnan(bad.sample(0, 0, 1, 1).r));
}

TEST(LiveWire, ContrastMapping) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(live_wire_contrast(0.5f, 0.0f), 0.5f);
  EXPECT_FLOAT_EQ(live_wire_contrast(0.6f, 0.2f), 0.5f);
  EXPECT_EQ(live_wire_contrast(0.2f, 0.2f), 0.0f);
  EXPECT_EQ(live_wire_contrast(1.0f, 1.0f), live_wire_contrast(1.0f, 0.95f));  // 1 counts as 0.95
  EXPECT_NEAR(live_wire_contrast(0.97f, 1.0f), 0.4f, 1e-5f);
  EXPECT_EQ(live_wire_contrast(0.4f, -3.0f), 0.4f);  // negative counts as 0
  EXPECT_EQ(live_wire_contrast(0.4f, nan), 0.4f);
}

TEST(LiveWire, SnappingPrefersNearStrongEdgesAndFallsBackToThePointer) {
  // Two vertical edges: a weaker one 2 pixels right of the pointer, a stronger one 5 pixels left of it.
  LiveWire wire(image_of(40, 20, [](uint64_t x, uint64_t) {
    const float v = x < 15 ? 0.0f : x < 22 ? 0.8f : 1.0f;
    return RgbaF32{v, v, v, 1};
  }));
  const float e_near = wire.edge_weight(22, 10), e_far = wire.edge_weight(15, 10);
  ASSERT_LT(e_near, e_far);
  // Radius 6 from (20.5, 10.5): left edge at d = 5 scores (1 - 0.25) * 1, right edge at d = 2 scores
  // (1 - 0.1) * 0.57; the stronger farther edge wins here.
  WirePixel s = wire.snap_to_edge(20.5f, 10.5f, 6.0f, 0.0f);
  EXPECT_EQ(s.y, 10u);
  EXPECT_TRUE(s.x == 14 || s.x == 15) << s.x;
  // With a contrast above the weak edge only the strong one counts; above both, the pointer's pixel.
  EXPECT_EQ(wire.snap_to_edge(20.5f, 10.5f, 3.0f, 0.0f).x, 21u);  // first of the right edge's two columns
  EXPECT_EQ(wire.snap_to_edge(20.5f, 10.5f, 3.0f, 0.9f), (WirePixel{20, 10}));
  // Outside the image and NaN: from the nearest border pixel.
  EXPECT_EQ(wire.snap_to_edge(-50.0f, 99.0f, 1.0f, 0.9f), (WirePixel{0, 19}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(wire.snap_to_edge(nan, nan, nan, nan), (WirePixel{0, 0}));
  // A huge radius scans no more than the image and still finds the strongest edge.
  WirePixel far = wire.snap_to_edge(39.0f, 10.0f, 1e30f, 0.0f);
  EXPECT_TRUE(far.x == 14 || far.x == 15);
  LiveWire empty{RasterRgbaF32{}};
  EXPECT_EQ(empty.snap_to_edge(3, 3, 2, 0), (WirePixel{0, 0}));
  EXPECT_TRUE(empty.trace({0, 0}, {3, 3}, 4, 0, 10).empty());
}

TEST(LiveWire, UniformImageGivesAShortestEightConnectedPath) {
  LiveWire wire(RasterRgbaF32::filled_rgba_f32(60, 50, {0.5f, 0.5f, 0.5f, 1}));
  struct Case {
    WirePixel s, g;
  };
  for (Case c : {Case{{3, 4}, {40, 17}}, Case{{50, 45}, {2, 1}}, Case{{10, 10}, {10, 30}}, Case{{0, 49}, {59, 0}}}) {
    std::vector<WirePixel> path = wire.trace(c.s, c.g, 4, 0, 16);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), c.s);
    EXPECT_EQ(path.back(), c.g);
    expect_connected(path);
    const uint64_t dx = c.s.x > c.g.x ? c.s.x - c.g.x : c.g.x - c.s.x;
    const uint64_t dy = c.s.y > c.g.y ? c.s.y - c.g.y : c.g.y - c.s.y;
    EXPECT_EQ(path.size(), std::max(dx, dy) + 1);
    size_t diagonals = 0;
    for (size_t i = 1; i < path.size(); ++i) diagonals += path[i].x != path[i - 1].x && path[i].y != path[i - 1].y;
    EXPECT_EQ(diagonals, std::min(dx, dy));
  }
  EXPECT_EQ(wire.trace({7, 8}, {7, 8}, 4, 0, 16), (std::vector<WirePixel>{{7, 8}}));
  // Ends outside the image are clamped into it.
  std::vector<WirePixel> clamped = wire.trace({500, 3}, {2, 900}, 4, 0, 16);
  EXPECT_EQ(clamped.front(), (WirePixel{59, 3}));
  EXPECT_EQ(clamped.back(), (WirePixel{2, 49}));
}

TEST(LiveWire, PathFollowsAnEdgeAroundACorner) {
  // A bright square in the top-left corner: from a point on its right side to one on its bottom side the path
  // runs along the square's border past its corner instead of cutting across it.
  LiveWire wire(image_of(64, 64, [](uint64_t x, uint64_t y) {
    const float v = x < 30 && y < 30 ? 0.9f : 0.1f;
    return RgbaF32{v, v, v, 1};
  }));
  std::vector<WirePixel> path = wire.trace({30, 4}, {4, 30}, 4, 0.1f, 40);
  ASSERT_GE(path.size(), 2u);
  expect_connected(path);
  EXPECT_EQ(path.front(), (WirePixel{30, 4}));
  EXPECT_EQ(path.back(), (WirePixel{4, 30}));
  bool passes_corner = false;
  for (const WirePixel& p : path) {
    EXPECT_GT(wire.edge_weight(p.x, p.y), 0.5f) << p.x << "," << p.y;
    passes_corner |= p.x >= 28 && p.y >= 28;
  }
  EXPECT_TRUE(passes_corner);
  // A path along the top of a big image computes few of the cache's tiles.
  LiveWire big(RasterRgbaF32::filled_rgba_f32(1024, 1024, {0.2f, 0.2f, 0.2f, 1}));
  big.trace({0, 0}, {1000, 0}, 4, 0, 8);
  EXPECT_LE(big.cached_tiles(), 16u);
}

TEST(LiveWire, LargeWindowsGoCoarseToFineAndJoinPiecesWithoutRepeats) {
  // 1400 x 1200 is above the fine limit; a dark ring of radius 400 is the edge the path should stay near.
  const uint64_t w = 1400, h = 1200;
  LiveWire wire(image_of(w, h, [](uint64_t x, uint64_t y) {
    const float dx = static_cast<float>(x) - 700.0f, dy = static_cast<float>(y) - 600.0f;
    const float v = dx * dx + dy * dy < 400.0f * 400.0f ? 0.85f : 0.15f;
    return RgbaF32{v, v * 0.5f, v, 1};
  }));
  const WirePixel s{300, 600}, g{1100, 600};  // both on the ring, on opposite sides
  std::vector<WirePixel> path = wire.trace(s, g, 6.0f, 0.05f, w);
  ASSERT_GE(path.size(), 2u);
  EXPECT_EQ(path.front(), s);
  EXPECT_EQ(path.back(), g);
  expect_connected(path);
  // The path runs along the ring (half of its circumference, about 1257 pixels of length), not straight
  // across the disc: the middle of the path is far from the row of the ends.
  const WirePixel mid = path[path.size() / 2];
  EXPECT_GT(std::fabs(static_cast<float>(mid.y) - 600.0f), 300.0f);
  size_t on_edge = 0;
  for (const WirePixel& p : path) on_edge += wire.edge_weight(p.x, p.y) > 0.5f;
  EXPECT_GT(on_edge, path.size() * 9 / 10);
}
