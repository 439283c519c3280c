#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "heal/membrane.h"

namespace {

struct Grid {
  uint64_t w, h;
  std::vector<Cell3> values;
  std::vector<uint8_t> flags;
  Grid(uint64_t w_, uint64_t h_) : w(w_), h(h_), values(w_ * h_, Cell3{0, 0, 0}), flags(w_ * h_, 1) {}
  Cell3& at(uint64_t x, uint64_t y) { return values[y * w + x]; }
  // Frees the cells of [x0, x1) x [y0, y1) and zeroes them.
  void free_rect(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        flags[y * w + x] = 0;
        values[y * w + x] = {0, 0, 0};
      }
  }
};

TEST(Membrane, CellsEnclosedByALinearRampSolveToTheRamp) {
  // A linear ramp is harmonic, so it is the exact discrete solution; the coarse start and the fine sweeps reach
  // it within 4e-3 (one 8-bit step), and within 6e-3 on 600 x 400 cells, where the sweeps stop on a small
  // change while slow modes still carry some error.
  for (const auto& size : {std::pair<uint64_t, uint64_t>{64, 48}, {300, 200}, {600, 400}, {20, 700}}) {
    const uint64_t w = size.first, h = size.second;
    Grid g(w, h);
    auto ramp = [&](uint64_t x, uint64_t y) {
      return Cell3{static_cast<float>(x) / static_cast<float>(w), static_cast<float>(y) / static_cast<float>(h),
                   0.25f + 0.5f * static_cast<float>(x + y) / static_cast<float>(w + h)};
    };
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) g.at(x, y) = ramp(x, y);
    // A ring of two fixed cells, as a patch's margin leaves around its area.
    g.free_rect(2, 2, w - 2, h - 2);
    ASSERT_TRUE(solve_membrane(g.values, g.flags, w, h).ok());
    float worst = 0;
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(g.at(x, y)[c] - ramp(x, y)[c]));
    EXPECT_LT(worst, w * h > 100000 ? 6e-3f : 4e-3f) << w << " x " << h;
  }
}

TEST(Membrane, FreeCellsInsideOneConstantConvergeToIt) {
  Grid g(40, 40);
  for (auto& v : g.values) v = {0.3f, 0.6f, 0.9f};
  g.free_rect(5, 5, 35, 35);
  ASSERT_TRUE(solve_membrane(g.values, g.flags, 40, 40).ok());
  for (const Cell3& v : g.values) {
    EXPECT_NEAR(v[0], 0.3f, 1e-3f);
    EXPECT_NEAR(v[2], 0.9f, 1e-3f);
  }
}

TEST(Membrane, SweepScheduleFollowsTheGridSize) {
  // Random fixed values on the border only: the fine relaxation cannot settle within its budget on the
  // large grids, so the sweep counts show the limit of each level.
  struct Case {
    uint64_t w, h;
    size_t levels;
    uint32_t finest_limit;
  };
  for (const Case& c : {Case{24, 1000, 1, 400}, Case{25, 25, 2, 60}, Case{512, 512, 6, 60}, Case{513, 512, 6, 12}}) {
    Grid g(c.w, c.h);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(0, 1);
    for (auto& v : g.values) v = {d(rng), d(rng), d(rng)};
    g.free_rect(1, 1, c.w - 1, c.h - 1);
    auto solved = solve_membrane(g.values, g.flags, c.w, c.h);
    ASSERT_TRUE(solved.ok());
    const MembraneSweeps& sweeps = solved.value();
    ASSERT_EQ(sweeps.size(), c.levels) << c.w << " x " << c.h;
    EXPECT_GE(sweeps[0], 1u);
    EXPECT_LE(sweeps[0], c.finest_limit);
    EXPECT_LE(sweeps.back(), 400u);
    if (c.w * c.h > 262144) {
      EXPECT_EQ(sweeps[0], 12u);
    }
  }
}

TEST(Membrane, GridsWithoutWorkAreLeftAlone) {
  // No free cell: no sweep, values untouched.
  Grid fixed(30, 30);
  for (auto& v : fixed.values) v = {1, 2, 3};
  EXPECT_EQ(relax_membrane(fixed.values, fixed.flags, 30, 30, 400), 0u);
  EXPECT_EQ(fixed.values[17][1], 2.0f);
  // Every cell free at 0 and no fixed cell: the first sweep changes nothing and ends the relaxation.
  Grid zero(10, 10);
  zero.free_rect(0, 0, 10, 10);
  EXPECT_EQ(relax_membrane(zero.values, zero.flags, 10, 10, 400), 1u);
  for (const Cell3& v : zero.values) EXPECT_EQ(v[0], 0.0f);
  // A lone free cell has no neighbour: it keeps its value rather than becoming NaN.
  Grid one(1, 1);
  one.flags[0] = 0;
  one.values[0] = {0.5f, 0.5f, 0.5f};
  ASSERT_TRUE(solve_membrane(one.values, one.flags, 1, 1).ok());
  EXPECT_EQ(one.values[0][0], 0.5f);
}

TEST(Membrane, ArraysShorterThanTheGridAreRefused) {
  std::vector<Cell3> values(99, Cell3{0, 0, 0});
  std::vector<uint8_t> flags(100, 0);
  EXPECT_FALSE(solve_membrane(values, flags, 10, 10).ok());
  std::vector<Cell3> enough(100, Cell3{0, 0, 0});
  std::vector<uint8_t> short_flags(99, 0);
  EXPECT_FALSE(solve_membrane(enough, short_flags, 10, 10).ok());
  EXPECT_FALSE(solve_membrane(enough, flags, UINT64_MAX / 2, 3).ok());
}

}  // namespace
