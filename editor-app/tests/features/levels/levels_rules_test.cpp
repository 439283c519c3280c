// The levels editor's rules without drawing: the triangle a press takes, the drag limits, what a double-click puts
// back, the clip view, and the clamps of every write (typed numbers out of range, not numbers, huge ones).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/levels/levels_rules.h"

using namespace levelsui;

namespace {

// A 280 px strip: inner left 6, span 268.
const StripScale S{6.0f, 268.0f};

}  // namespace

TEST(LevelsTriangles, APressTakesTheNearestWithTiesToBlack) {
  Level l;  // black at 6, midtones at 140, white at 274
  const float xb = S.x(0.0f), xg = S.x(midtones_value(l)), xw = S.x(1.0f);
  ASSERT_FLOAT_EQ(xg, 140.0f);
  struct Case {
    const char* name;
    Level level;
    float px;
    InputTriangle want;
  };
  Level close;  // black and midtones 20 px apart
  close.black = 0.5f;
  close.gamma = 1.0f;
  const float cb = S.x(close.black), cg = S.x(midtones_value(close));
  const Case cases[] = {
      {"on black", l, xb, InputTriangle::Black},
      {"on white", l, xw, InputTriangle::White},
      {"on midtones", l, xg, InputTriangle::Midtones},
      // The midtones distance carries half a pixel more: half way goes to black.
      {"half way black-midtones", close, (cb + cg) / 2.0f, InputTriangle::Black},
      {"0.4 px nearer midtones", close, (cb + cg) / 2.0f + 0.2f, InputTriangle::Black},
      {"0.6 px nearer midtones", close, (cb + cg) / 2.0f + 0.3f, InputTriangle::Midtones},
      // Midtones and white: the half pixel makes an equal reach a quarter pixel nearer midtones.
      {"tie midtones-white", l, (xg + xw) / 2.0f - 0.25f, InputTriangle::Midtones},
      {"half way midtones-white", l, (xg + xw) / 2.0f, InputTriangle::White},
      {"right of white", l, xw + 40.0f, InputTriangle::White},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(input_triangle(S, k.level, k.px), k.want);
  }
  // Black and white on one spot: black takes the press.
  Level stacked;
  stacked.black = 0.6f;
  stacked.white = 0.6f;
  EXPECT_EQ(input_triangle(S, stacked, S.x(0.6f)), InputTriangle::Black);
  // Output: white only when strictly nearer.
  Level out;
  out.out_black = 0.4f;
  out.out_white = 0.6f;
  EXPECT_EQ(output_triangle(S, out, S.x(0.5f)), OutputTriangle::Black);
  EXPECT_EQ(output_triangle(S, out, S.x(0.55f)), OutputTriangle::White);
}

TEST(LevelsTriangles, DragsStopShortAndGammaStaysInRange) {
  Level l;
  l.white = 0.5f;
  drag_input(l, InputTriangle::Black, 1.0f);
  EXPECT_FLOAT_EQ(l.black, 0.5f - 2.0f / 255.0f);
  drag_input(l, InputTriangle::White, 0.0f);
  EXPECT_FLOAT_EQ(l.white, l.black + 2.0f / 255.0f);

  Level m;
  drag_input(m, InputTriangle::Midtones, 0.0f);
  EXPECT_FLOAT_EQ(m.gamma, 9.99f);
  drag_input(m, InputTriangle::Midtones, 1.0f);
  EXPECT_FLOAT_EQ(m.gamma, 0.1f);
  // The triangle follows the pointer: dropped at a quarter it stands at a quarter.
  drag_input(m, InputTriangle::Midtones, 0.25f);
  EXPECT_NEAR(m.gamma, 2.0f, 1e-5f);
  EXPECT_NEAR(midtones_value(m), 0.25f, 1e-6f);

  // Output black may pass output white and is kept so.
  Level o;
  drag_output(o, OutputTriangle::Black, 0.9f);
  drag_output(o, OutputTriangle::White, 0.1f);
  const Level kept = clamped_level(o);
  EXPECT_FLOAT_EQ(kept.out_black, 0.9f);
  EXPECT_FLOAT_EQ(kept.out_white, 0.1f);
}

TEST(LevelsTriangles, DoubleClickPutsBackAndAltAsksForTheClipOfTheEnds) {
  Level l{0.2f, 0.8f, 3.0f, 0.1f, 0.9f};
  reset_input(l, InputTriangle::Midtones);
  EXPECT_EQ(l.gamma, 1.0f);
  reset_input(l, InputTriangle::Black);
  reset_input(l, InputTriangle::White);
  reset_output(l, OutputTriangle::Black);
  reset_output(l, OutputTriangle::White);
  EXPECT_FALSE(level_changed(l));

  const InputTriangle black = InputTriangle::Black, mid = InputTriangle::Midtones, white = InputTriangle::White;
  EXPECT_EQ(clip_view(&black, true), LevelsClipView::Blacks);
  EXPECT_EQ(clip_view(&white, true), LevelsClipView::Whites);
  EXPECT_EQ(clip_view(&mid, true), LevelsClipView::None);
  EXPECT_EQ(clip_view(&black, false), LevelsClipView::None);
  EXPECT_EQ(clip_view(nullptr, true), LevelsClipView::None);
}

TEST(LevelsTriangles, WritesClampWhatWasTyped) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Level typed;
    Level want;
  };
  const Case cases[] = {
      {"black 255 with white at 1", {1.0f, 1.0f, 1.0f, 0.0f, 1.0f}, {253.0f / 255.0f, 1.0f, 1.0f, 0.0f, 1.0f}},
      {"a level of 999", {999.0f / 255.0f, 999.0f / 255.0f, 1.0f, 999.0f / 255.0f, 999.0f / 255.0f},
       {253.0f / 255.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
      {"not numbers", {nan, nan, nan, nan, nan}, {0.0f, 1.0f, 1.0f, 0.0f, 1.0f}},
      {"1e40 (infinite in floats)", {inf, inf, inf, -inf, inf}, {0.0f, 1.0f, 1.0f, 0.0f, 1.0f}},
      {"white under black", {0.5f, 0.2f, 1.0f, 0.0f, 1.0f}, {0.5f, 0.5f + 2.0f / 255.0f, 1.0f, 0.0f, 1.0f}},
      {"gamma out of range", {0.0f, 1.0f, 40.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 9.99f, 0.0f, 1.0f}},
      {"gamma too small", {0.0f, 1.0f, 0.01f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.1f, 0.0f, 1.0f}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Level got = clamped_level(k.typed);
    EXPECT_FLOAT_EQ(got.black, k.want.black);
    EXPECT_FLOAT_EQ(got.white, k.want.white);
    EXPECT_FLOAT_EQ(got.gamma, k.want.gamma);
    EXPECT_FLOAT_EQ(got.out_black, k.want.out_black);
    EXPECT_FLOAT_EQ(got.out_white, k.want.out_white);
  }
  // Changed means 1e-5 or more away from neutral.
  EXPECT_FALSE(level_changed(Level{0.000009f, 1.0f, 1.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(level_changed(Level{0.0f, 1.0f, 1.0f, 0.0f, 0.99999f - 0.00001f}));
}
