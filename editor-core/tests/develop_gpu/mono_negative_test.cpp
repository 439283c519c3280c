// The negative's arithmetic: the margin around a piece, the plan of pieces, and the gray of a read-back value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "develop_gpu/mono_negative.h"
#include "develop_gpu/plan.h"

using namespace develop_gpu;

namespace {

// One stroke of a single point in the middle of the frame, with only local control 14 set. The two
// callers differ in the automatic flag alone, which shows that this flag, not the brush itself,
// widens the margin.
rawmask::Masks brush_mask(bool automatic, float filter) {
  rawmask::Stroke s;
  s.points = {{0.5f, 0.5f}};
  s.r = 0.1f;
  s.automatic = automatic;
  rawmask::Part p;
  p.shape.tag = 2;
  p.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(std::vector<rawmask::Stroke>{s});
  rawmask::Mask m;
  m.parts = {p};
  m.local.values[14] = filter;
  return {std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{m})};
}

}  // namespace

// The margin is a sum, not the largest of its terms: the lens term passed in, plus 6 for an
// auto-masked stroke at this frame size, plus the fringe term.
TEST(NegativeMargin, LensTermAutoMaskStrokesAndFringes) {
  struct Case {
    const char* name;
    std::function<void(Develop&)> set;
    uint64_t lens_term;
    uint64_t margin;
  } cases[] = {
      {"nothing but the lens term", [](Develop&) {}, 4, 4},
      {"a longer lens reach", [](Develop&) {}, 19, 19},
      // 2 x nearest(0.0004 x 6000 = 2.4) + 2
      {"auto-masked stroke", [](Develop& d) { d.masks = brush_mask(true, 10); }, 4, 4 + 6},
      {"stroke painted without the auto mask", [](Develop& d) { d.masks = brush_mask(false, 10); }, 4, 4},
      // r = 4: 6r - floor(r / 2) + 1
      {"purple fringes at the default reach", [](Develop& d) { d.defringe.purple.amount = 50; }, 4, 4 + 23},
      {"green fringes, reach 12.7 held at 12",
       [](Develop& d) {
         // Held at r = 12 the term is 72 - 6 + 1 = 67; rounding 12.7 to 13 would give 73.
         d.defringe.green.amount = 10;
         d.defringe.reach = 12.7f;
       },
       4, 4 + 67},
      {"fringes shown, reach 0.2 taken as 1",
       [](Develop& d) {
         // Showing the fringes counts even with both amounts at zero. The reach has a floor of 1,
         // so the term is 6 - 0 + 1 = 7 and does not vanish.
         d.defringe.view = true;
         d.defringe.reach = 0.2f;
       },
       4, 4 + 7},
      {"everything",
       [](Develop& d) {
         // All three terms at once: 6 for the stroke and, with r = 3, 18 - 1 + 1 = 18 for the
         // fringes, so 10 + 6 + 18 = 34.
         d.masks = brush_mask(true, 10);
         d.defringe.purple.amount = 1;
         d.defringe.reach = 2.5f;  // nearest: 3
       },
       10, 10 + 6 + 18},
  };
  for (const Case& c : cases) {
    Develop d;
    c.set(d);
    EXPECT_EQ(negative_margin(d, 6000, 4000, c.lens_term), c.margin) << c.name;
  }
}

TEST(NegativePlan, PieceSizesAndRefusal) {
  // Sizes are without the margins, which must still fit the texture beside 64 spare pixels: 16384
  // - 8 - 64 = 16312. For the 20000 wide frame the padded width is 8192 + 8 = 8200, and 16,777,216
  // / 8200 gives 2046 rows, less 8 is 2038. The height is not cut to the frame, as the 200 x 100
  // case shows. A plan is refused when the side left is under 512, or under the frame's width if
  // that is smaller.
  struct Case {
    uint64_t w, h, m, side;
    bool too_large;
    uint64_t piece_w, piece_h;
  } cases[] = {
      {6000, 4000, 4, 16384, false, 6000, 2788},    // 16,777,216 / 6000 = 2796, less two margins
      {6000, 4000, 100, 16384, false, 6000, 2596},  // the padded width is still the frame's
      {6000, 4000, 1000, 16384, false, 6000, 4000}, // four margins set the floor
      {200, 100, 4, 16384, false, 200, 16312},      // small frame: as tall as a texture allows
      {20000, 5000, 4, 16384, false, 8192, 2038},   // wider than a texture: at most 8192 columns
      {700, 160, 27, 660, false, 542, 542},
      {1000, 100, 27, 600, true, 0, 0},             // 600 - 54 - 64 = 482 < 512
      {400, 100, 4, 300, true, 0, 0},               // 300 - 8 - 64 = 228 < 400, the frame's own width
  };
  for (const Case& c : cases) {
    auto p = negative_plan(c.w, c.h, c.m, c.side);
    if (c.too_large) {
      ASSERT_FALSE(p) << c.w << "x" << c.h;
      EXPECT_EQ(p.error(), gpu::GpuDevelopError::TooLarge);
      // A refusal holds no plan, so the size checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(p) << c.w << "x" << c.h;
    EXPECT_EQ(p->margin, c.m);
    EXPECT_EQ(p->piece_width, c.piece_w) << c.w << "x" << c.h << " m " << c.m;
    EXPECT_EQ(p->piece_height, c.piece_h) << c.w << "x" << c.h << " m " << c.m;
  }
}

TEST(NegativePlan, APhotoOf6000By4000IsTwoRowsOfOnePiece) {
  auto p = negative_plan(6000, 4000, 4, 16384);
  ASSERT_TRUE(p);
  // The pieces' own rows meet without overlap, 2788 + 1212 = 4000, while the padded ones share
  // rows 2784 to 2791, a margin on each side of the seam.
  const auto pieces = plan_pieces({Plan::Kind::Tiles, 0, p->piece_width, p->piece_height}, 6000, 4000, p->margin);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].y1 - pieces[0].y0, 2788u);
  EXPECT_EQ(pieces[1].y1 - pieces[1].y0, 1212u);
  EXPECT_EQ(pieces[0].py1, 2788u + 4);  // the padded rectangle reaches a margin into the next
  EXPECT_EQ(pieces[1].py0, 2788u - 4);
}

TEST(NegativeGray, RedOverTheGainNeverNegativeOrNotFinite) {
  // Each result that is not a finite positive number becomes 0, including 1 / 0, which is
  // infinite. A NaN let through would fail the comparison, since it equals nothing, itself
  // included.
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float red, gain, gray;
  } cases[] = {{0.5f, 1, 0.5f}, {8, 32, 0.25f}, {-0.1f, 1, 0},  {std::nanf(""), 1, 0},
               {inf, 2, 0},     {1, 0, 0},      {-0.0f, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(negative_gray(c.red, c.gain), c.gray) << c.red << " / " << c.gain;
}
