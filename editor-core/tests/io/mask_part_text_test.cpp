/*
 * Feeds short text blocks to the mask part reader and checks the shape, feather and flags that
 * come back, or that nothing does. The tests move from one good block, through lines that are
 * malformed or out of range, to a text holding several blocks.
 */
#include "io/mask_part_text.h"

#include <gtest/gtest.h>

namespace {
MaskPart read_ok(std::string_view block) {
  auto p = io::read_mask_part(block);
  EXPECT_TRUE(p) << block;
  return p ? *p : MaskPart{MaskShape{MaskShape::Linear{}}, -1.0f, false, false};
}
}  // namespace

TEST(MaskPartText, Shapes) {
  const MaskPart rect = read_ok("shape=rect 10 20 0.1 0.2 0\n");
  ASSERT_EQ(rect.shape.tag(), 2u);
  const auto& r = std::get<MaskShape::Rect>(rect.shape.v);
  EXPECT_EQ(r.cx, 10);
  // Half sides of 0.1 and 0.2 are both raised to 0.5. The feather is also 0.5, but as the default,
  // since the block has no feather line.
  EXPECT_EQ(r.half_width, 0.5f);
  EXPECT_EQ(r.half_height, 0.5f);
  EXPECT_EQ(rect.feather, 0.5f);
  const MaskPart radial = read_ok("shape=radial\t1 2 30 40 45\r\nfeather=0.25\ninvert= 1 \nsubtract=1\n");
  ASSERT_EQ(radial.shape.tag(), 0u);
  EXPECT_EQ(std::get<MaskShape::Radial>(radial.shape.v).angle, 45);
  EXPECT_EQ(radial.feather, 0.25f);
  EXPECT_TRUE(radial.invert && radial.subtract);
  // Tokens that are not finite numbers are passed over: without x and inf, the four coordinates 1
  // 2 3 4 remain.
  const MaskPart lin = read_ok("shape=linear 1 2 x 3 4 inf");
  ASSERT_EQ(lin.shape.tag(), 1u);
  const auto& l = std::get<MaskShape::Linear>(lin.shape.v);
  EXPECT_TRUE(l.x0 == 1 && l.y0 == 2 && l.x1 == 3 && l.y1 == 4);
  const MaskPart poly = read_ok("shape=polygon 0 0 10 0 10 10\n");
  EXPECT_EQ(std::get<MaskShape::Polygon>(poly.shape.v).points.size(), 3u);
}

TEST(MaskPartText, BlocksWithoutAValidShapeAreSkipped) {
  // The last shape line decides, so a short second line spoils the good one before it.
  for (const char* bad : {"shape=polygon 0 0 1 1\n", "shape=polygon 0 0 1 1 2\n", "feather=0.2\ninvert=1\n",
                          "shape=linear 1 2 3 4\nshape=linear 1 2 3\n", "shape=Radial 1 2 3 4 5\n", "shape=\n", ""})
    EXPECT_FALSE(io::read_mask_part(bad)) << bad;
  struct F {
    const char* line;
    float feather;
  };
  // Unreadable text and nan keep the default 0.5, while 7 and -2 are clamped to 1 and 0.
  for (const F& f : {F{"feather=x", 0.5f}, F{"feather=7", 1}, F{"feather=-2", 0}, F{"feather=nan", 0.5f},
                     F{" feather = 0.75 ", 0.75f}})
    EXPECT_EQ(read_ok(std::string("shape=linear 0 0 1 1\n") + f.line).feather, f.feather) << f.line;
  EXPECT_FALSE(read_ok("shape=linear 0 0 1 1\ninvert=yes\nInvert=1\nnothing here\n").invert);
}

TEST(MaskPartText, PartsAreCutAtTheSeparator) {
  // The middle block has no shape, so it yields no part, and neither does the empty text after the
  // last separator.
  const auto parts = io::read_mask_parts("shape=linear 0 0 1 1\n--\nfeather=1\n--\nshape=rect 1 1 2 2 0\ninvert=1\n--\n");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].shape.tag(), 1u);
  EXPECT_EQ(parts[1].shape.tag(), 2u);
  EXPECT_TRUE(parts[1].invert);
  // "--" followed by CR LF does not cut: the second block's lines override the first's.
  const auto joined = io::read_mask_parts("shape=linear 0 0 1 1\n--\r\nshape=rect 1 1 2 2 0\n");
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].shape.tag(), 2u);
}
