// The levels and curves picks' own rules: the eyedropper's sample radius at a zoom, the text of each outcome, the
// share of clipped pixels in both languages' decimals, and how a press on the photo chooses and drags a curve point.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "features/levels/canvas_picks.h"

TEST(CanvasPicks, LevelsRadiusKeysAndShares) {
  const std::pair<float, uint32_t> radii[] = {{1.0f, 3}, {10.0f, 1}, {0.1f, 24}, {0.05f, 24}, {0.5f, 5}, {0.0f, 24}};
  for (const auto& [zoom, r] : radii) EXPECT_EQ(levels_pick_radius(zoom), r) << zoom;
  EXPECT_STREQ(levels_pick_key(0, 2, true), "levels.err.empty");
  EXPECT_STREQ(levels_pick_key(1, 0, true), "levels.err.already.black");
  EXPECT_STREQ(levels_pick_key(1, 2, true), "levels.err.already.white");
  EXPECT_STREQ(levels_pick_key(2, 2, false), "levels.err.crossed.white");
  EXPECT_STREQ(levels_pick_key(4, 1, false), "levels.pick.nocolor");
  EXPECT_STREQ(levels_pick_key(255, 0, true), "levels.done.black");
  EXPECT_STREQ(levels_pick_key(255, 2, false), "levels.done.white.plain");
  EXPECT_STREQ(levels_pick_key(255, 1, false), "levels.done.gray");
  EXPECT_EQ(levels_share_text(0.0123f, false), "1.2 %");
  EXPECT_EQ(levels_share_text(0.0123f, true), "1,2 %");
  EXPECT_EQ(levels_share_text(0.125f, false), "12.5 %");
  EXPECT_EQ(levels_share_text(0.5f, false), "50 %");
}

TEST(CanvasPicks, CurvesPointPressAndDrag) {
  std::vector<std::pair<float, float>> pts{{0.0f, 0.0f}, {0.5f, 0.6f}, {1.0f, 1.0f}};
  // 0.02 away grabs the existing point; 0.03 away adds a new one.
  EXPECT_EQ(curve_point_press(pts, 0.52f), std::make_pair(CurvePress::Grab, size_t{1}));
  EXPECT_EQ(curve_point_press(pts, 0.53f).first, CurvePress::Add);
  pts.resize(16, {0.9f, 0.9f});
  EXPECT_EQ(curve_point_press(pts, 0.3f).first, CurvePress::Full);
  EXPECT_EQ(curve_point_press(pts, 0.51f).first, CurvePress::Grab);  // a full curve still lets its points move
  EXPECT_FLOAT_EQ(curve_drag_y(0.5f, 300.0f, 200.0f), 0.8f);  // 100 points up
  EXPECT_FLOAT_EQ(curve_drag_y(0.5f, 300.0f, -100.0f), 1.0f);  // 400 points up: clamped
  EXPECT_FLOAT_EQ(curve_drag_y(0.5f, 300.0f, 600.0f), 0.0f);
  EXPECT_FALSE(channel_medians({}));
  const auto m = channel_medians({{0.9f, 0.1f, 0.5f}, {0.1f, 0.2f, 0.4f}, {0.5f, 0.3f, 0.6f}, {0.2f, 0.0f, 0.7f}});
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::vector<float>{0.5f, 0.2f, 0.6f}));  // each channel's element at n / 2 after sorting
}
