/*
 * Checks the values that BrushStroke::make and LiquifyMesh::make return, with no stroke or warp
 * run on them. The stroke cases cover how a size becomes the side of a square pickup buffer and
 * what a new stroke holds. The mesh cases cover the node count, the zeroed nodes and the refusal
 * of sizes whose product overflows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "selection/brush_stroke.h"
#include "selection/liquify_mesh.h"

namespace {

TEST(BrushStroke, ReservoirSideTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float size;
    // The expected side is the size rounded up plus 2, with the size first held to 0..2500: 10.2
    // gives 11 + 2 = 13, while -5 and NaN count as 0 and give 2.
    uint64_t side;
  } cases[] = {{10.2f, 13}, {0.0f, 2},  {-5.0f, 2},  {1.0f, 3},     {2500.0f, 2502},
               // A hand-edited size past the slider never makes a larger reservoir.
               {2500.5f, 2502}, {1e9f, 2502}, {inf, 2502}, {nan, 2}, {-inf, 2}};
  for (auto& c : cases) {
    const BrushStroke s = BrushStroke::make(c.size, {0.5f, 0.25f, 0.75f}, std::nullopt);
    EXPECT_EQ(s.side, c.side) << c.size;
    EXPECT_EQ(s.pickup.size(), c.side * c.side) << c.size;
    EXPECT_EQ(s.half, std::floor(float(c.side) / 2)) << c.size;
  }
}

TEST(BrushStroke, StartsEmptyWithItsSettings) {
  const BrushStroke s = BrushStroke::make(4.0f, {0.1f, 0.05f, 0.5f}, MixerColour{0.9f, 0.2f, 0.1f});
  EXPECT_EQ(s.side, 6u);
  EXPECT_EQ(s.half, 3.0f);
  for (const RgbaF32& c : s.pickup) ASSERT_EQ(c, (RgbaF32{0, 0, 0, 0}));
  EXPECT_TRUE(s.scratch_a.empty());
  EXPECT_TRUE(s.scratch_b.empty());
  ASSERT_TRUE(s.loaded.has_value());
  EXPECT_EQ(s.loaded->r, 0.9f);
  EXPECT_EQ(s.loaded->b, 0.1f);
  // The three settings are passed in the order wet, load, mix, so distinct values here expose a
  // swap.
  EXPECT_EQ(s.wet, 0.1f);
  EXPECT_EQ(s.load, 0.05f);
  EXPECT_EQ(s.mix, 0.5f);
  EXPECT_EQ(s.amount, 1.0f);
  EXPECT_FALSE(s.started);
  EXPECT_FALSE(BrushStroke::make(4.0f, {}, std::nullopt).loaded.has_value());
}

TEST(LiquifyMesh, SizesAndZeroNodes) {
  auto m = LiquifyMesh::make(7, 5);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->nodes.size(), 35u);
  for (const MeshOffset& n : m->nodes) ASSERT_TRUE(n.dx == 0.0f && n.dy == 0.0f);
  // A zero dimension is a valid, empty mesh that still keeps both of its counts.
  auto empty = LiquifyMesh::make(0, 5);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->nodes.empty());
  EXPECT_EQ(empty->cols, 0u);
  EXPECT_EQ(empty->rows, 5u);
  // A product that wraps around 64 bits is refused rather than allocated small.
  EXPECT_FALSE(LiquifyMesh::make(uint64_t{1} << 32, uint64_t{1} << 32).ok());
}

}  // namespace
