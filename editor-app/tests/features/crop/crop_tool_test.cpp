// The crop tool: initial frames, handles, turns, straightening, apply, reset and a document resized under it.
#include <gtest/gtest.h>

#include "features/crop/crop_geometry.h"
#include "features/crop/crop_tool.h"
#include "tools/geometry_tools_fixture.h"

namespace {

using CropToolTest = GeometryToolsTest;

TEST(CropGeometry, InitialFramesAndRatios) {
  struct Case {
    const char* what;
    CropRatio ratio;
    float w, h;
  } cases[] = {
      {"free", CropRatio{}, 6000, 4000},
      {"original", CropRatio{CropRatio::Tag::Original, 0, 0}, 6000, 4000},
      {"square", CropRatio::fixed(1, 1), 4000, 4000},
      {"portrait", CropRatio::fixed(4, 5), 3200, 4000},
      {"wide", CropRatio::fixed(16, 9), 6000, 3375},
      {"a zero width counts as free", CropRatio::fixed(0, 5), 6000, 4000},
      {"a zero height divides as 1", CropRatio::fixed(3, 0), 6000, 2000},
      {"a zero height under the picture's own ratio", CropRatio::fixed(1, 0), 4000, 4000},
  };
  for (const Case& c : cases) {
    const CropFrame f = initial_crop_frame(c.ratio, 6000, 4000);
    EXPECT_FLOAT_EQ(f.width, c.w) << c.what;
    EXPECT_FLOAT_EQ(f.height, c.h) << c.what;
    EXPECT_FLOAT_EQ(f.center_x, 3000) << c.what;
    EXPECT_FLOAT_EQ(f.center_y, 2000) << c.what;
  }
  EXPECT_GE(initial_crop_frame(CropRatio{}, 0, 0).width, 1.0f) << "an empty document still gets a frame";
  // Refits keep the centre and fit inside the frame and the image; Free leaves the frame.
  CropFrame sq{3000, 2000, 3000, 3000, 0};
  const auto fit = refit_crop_frame(sq, CropRatio{CropRatio::Tag::Original, 0, 0}, 6000, 4000);
  ASSERT_TRUE(fit);
  EXPECT_FLOAT_EQ(fit->width, 3000);
  EXPECT_FLOAT_EQ(fit->height, 2000);
  EXPECT_FALSE(refit_crop_frame(sq, CropRatio{}, 6000, 4000));
  EXPECT_FALSE(refit_crop_frame(sq, CropRatio::fixed(0, 2), 6000, 4000)) << "a zero width never gives a zero frame";
  const auto zero_height = refit_crop_frame(sq, CropRatio::fixed(2, 0), 6000, 4000);
  ASSERT_TRUE(zero_height) << "a zero height divides as 1";
  EXPECT_FLOAT_EQ(zero_height->width, 3000);
  EXPECT_FLOAT_EQ(zero_height->height, 1500);
}

TEST(CropGeometry, HandlesTurnsAndStraightening) {
  const ScreenMap view{{0, 0}, 0.1f};
  CropFrame f{3000, 2000, 3000, 2000, 0};
  EXPECT_EQ(crop_hit(f, view, view.to_screen({1500, 1000})), (HandleHit{DragKind::Handle, -1, -1}));
  EXPECT_EQ(crop_hit(f, view, view.to_screen({3000, 2000})), (HandleHit{DragKind::Move}));
  EXPECT_EQ(crop_hit(f, view, view.to_screen({100, 100})), (HandleHit{DragKind::Rotate}));
  // A fixed ratio holds at a corner; the opposite corner stays.
  const CropRatio sq = CropRatio::fixed(1, 1);
  CropFrame g = crop_drag(f, {DragKind::Handle, 1, 1}, {4500, 3000}, {5500, 3400}, false, sq, 6000, 4000);
  EXPECT_FLOAT_EQ(g.width, g.height);
  EXPECT_FLOAT_EQ(g.center_x - g.width / 2, 1500);
  EXPECT_FLOAT_EQ(g.center_y - g.height / 2, 1000);
  // Free with Shift keeps the proportions at the press; a side alone changes one side.
  g = crop_drag(f, {DragKind::Handle, 1, 1}, {4500, 3000}, {6000, 3100}, true, CropRatio{}, 6000, 4000);
  EXPECT_NEAR(g.width / g.height, 1.5f, 1e-4);
  g = crop_drag(f, {DragKind::Handle, 0, 1}, {3000, 3000}, {9999, 3500}, false, CropRatio{}, 6000, 4000);
  EXPECT_FLOAT_EQ(g.width, 3000);
  EXPECT_FLOAT_EQ(g.height, 2500);
  // Never under a pixel, never over twice the diagonal.
  g = crop_drag(f, {DragKind::Handle, 1, 0}, {4500, 2000}, {-5000, 2000}, false, CropRatio{}, 6000, 4000);
  EXPECT_FLOAT_EQ(g.width, 1);
  g = crop_drag(f, {DragKind::Handle, 1, 0}, {4500, 2000}, {1e7f, 2000}, false, CropRatio{}, 6000, 4000);
  EXPECT_NEAR(g.width, 2 * std::hypot(6000.0f, 4000.0f), 1.0f);
  // Turns: Shift snaps to 15 degrees; within 0.05 degrees of level is level.
  g = crop_drag(f, {DragKind::Rotate}, {5000, 2000}, {5000, 2700}, true, CropRatio{}, 6000, 4000);
  EXPECT_NEAR(g.angle, 0.2617994f * std::round(std::atan2(700.0f, 2000.0f) / 0.2617994f), 1e-5);
  g = crop_drag(f, {DragKind::Rotate}, {5000, 2000}, {5000, 2001}, false, CropRatio{}, 6000, 4000);
  EXPECT_EQ(g.angle, 0.0f);

  // Straightening by 5 degrees on 6000 x 4000 with the original ratio: centred, 1.5, corners a pixel inside.
  const CropRatio original{CropRatio::Tag::Original, 0, 0};
  const float a = 5.0f / 57.29578f;
  const auto s = straightened_frame(f, {1000, 1000}, {1000 + 1000 * std::cos(a), 1000 + 1000 * std::sin(a)}, 1.0f,
                                    true, original, 6000, 4000);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->angle, a, 1e-5);
  EXPECT_NEAR(s->width / s->height, 1.5f, 1e-4);
  EXPECT_FLOAT_EQ(s->center_x, 3000);
  float lo_x = 1e9f, lo_y = 1e9f, hi_x = -1e9f, hi_y = -1e9f;
  for (auto [hx, hy] : HANDLE_ORDER) {
    const Vec2f p = crop_handle_position(*s, ScreenMap{}, hx, hy);
    lo_x = std::min(lo_x, p.x), lo_y = std::min(lo_y, p.y), hi_x = std::max(hi_x, p.x), hi_y = std::max(hi_y, p.y);
  }
  EXPECT_NEAR(std::min(lo_y, 4000 - hi_y), 1.0f, 0.01f) << "the tighter side keeps exactly one pixel";
  EXPECT_GE(std::min(lo_x, 6000 - hi_x), 1.0f);
  // A near-level line on an untouched frame of the image's own ratio gives the whole image.
  const auto level = straightened_frame(f, {0, 0}, {1000, 0.5f}, 1.0f, true, original, 6000, 4000);
  ASSERT_TRUE(level);
  EXPECT_FLOAT_EQ(level->width, 6000);
  EXPECT_EQ(level->angle, 0.0f);
  // A line near the vertical levels the vertical; short lines do nothing.
  const auto upright = straightened_frame(f, {0, 0}, {30, 1000}, 1.0f, true, original, 6000, 4000);
  ASSERT_TRUE(upright);
  EXPECT_NEAR(upright->angle, std::atan2(1000.0f, 30.0f) - 1.5707963f, 1e-5);
  EXPECT_FALSE(straightened_frame(f, {0, 0}, {1.5f, 0}, 10.0f, true, original, 6000, 4000));
  EXPECT_FALSE(straightened_frame(f, {0, 0}, {50, 0}, 0.1f, true, original, 6000, 4000)) << "5 points on screen";
}

TEST_F(CropToolTest, ApplyHandsTheFrameOverAndTheWholeImageStartsNothing) {
  open_block(600, 400, 0, 0, 600, 400);
  app->tools.set_tool(ToolId::Crop);
  run(Command::CropApply);
  EXPECT_TRUE(undo_labels().empty()) << "the whole image: nothing to crop";
  // The first frame makes the state; a drag of the bottom right corner to (400, 300).
  play(ToolId::Crop, drag({600, 400}, {{400.4f, 299.6f}}));
  const CropState* st = crop_tool::state(feature::Context(*app));
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->untouched);
  run(Command::CropApply);
  EXPECT_EQ(session().document.width, 400u);
  EXPECT_EQ(session().document.height, 300u);
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Crop"});
  EXPECT_FALSE(crop_tool::state(feature::Context(*app))) << "the next frame starts afresh";
  // Reset puts the initial frame back.
  play(ToolId::Crop, drag({200, 150}, {{250, 150}}));
  run(Command::CropReset);
  play(ToolId::Crop, {base()});
  EXPECT_FLOAT_EQ(crop_tool::state(feature::Context(*app))->frame.center_x, 200);
}

TEST_F(CropToolTest, EscapeLeavesStraighteningBeforeItResetsAndEnterApplies) {
  open_block(600, 400, 0, 0, 600, 400);
  app->tools.set_tool(ToolId::Crop);
  play(ToolId::Crop, drag({600, 400}, {{500, 300}}));
  run(Command::Straighten);
  ASSERT_TRUE(crop_tool::straightening(feature::Context(*app)));
  press(KeyEvent::press(SpecialKey::Escape));
  EXPECT_FALSE(crop_tool::straightening(feature::Context(*app)));
  ASSERT_TRUE(crop_tool::state(feature::Context(*app)));
  EXPECT_FLOAT_EQ(crop_tool::state(feature::Context(*app))->frame.width, 500) << "the frame stays";
  press(KeyEvent::press(Key::Enter));
  EXPECT_EQ(session().document.width, 500u);
  EXPECT_EQ(session().document.height, 300u);
  play(ToolId::Crop, drag({500, 300}, {{400, 250}}));
  press(KeyEvent::press(SpecialKey::Escape));
  play(ToolId::Crop, {base()});
  EXPECT_FLOAT_EQ(crop_tool::state(feature::Context(*app))->frame.width, 500) << "Escape resets the frame";
}

TEST_F(CropToolTest, StraightenModeDoubleClicksAndAResizedDocument) {
  open_block(600, 400, 0, 0, 600, 400);
  app->tools.set_tool(ToolId::Brush);
  run(Command::Straighten);
  EXPECT_EQ(app->tools.tool(), ToolId::Crop);
  ASSERT_TRUE(crop_tool::straightening(feature::Context(*app)));
  run(Command::Straighten);
  EXPECT_FALSE(crop_tool::straightening(feature::Context(*app))) << "with the crop tool the command toggles";
  run(Command::Straighten);
  play(ToolId::Crop, {double_click({300, 200})});
  EXPECT_TRUE(undo_labels().empty()) << "a double click in straighten mode does not apply";
  play(ToolId::Crop, drag({100, 100}, {{500, 135}}));
  const CropState* st = crop_tool::state(feature::Context(*app));
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->straighten);
  EXPECT_NEAR(st->frame.angle, std::atan2(35.0f, 400.0f), 1e-5);
  // Ctrl draws a line without the mode.
  play(ToolId::Crop, drag({100, 100}, {{500, 100}}, false, false, true));
  EXPECT_EQ(crop_tool::state(feature::Context(*app))->frame.angle, 0.0f);
  // The document changes size under the frame: the old frame is not applied, a new one is made.
  session().document.resize_image(300, 200);
  session().sync_reduced();
  EXPECT_FALSE(crop_tool::state(feature::Context(*app)));
  run(Command::CropApply);
  EXPECT_EQ(session().document.width, 300u);
  play(ToolId::Crop, {double_click({150, 100})});
  EXPECT_EQ(session().document.width, 300u) << "a fresh whole-image frame crops nothing";
}

}  // namespace
