// The windows of a grading layer on a real canvas through each renderer: a circle window's width handle dragged
// with the pointer of the test run's X server, and a polygon window clicked in corner by corner. The
// screenshots are kept.
#include <gtest/gtest.h>

#include <variant>

#include "features/grade/windows/grade_windows.h"
#include "kit/i18n.h"

#include "app_window.h"

namespace {

class GradeWindowsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(GradeWindowsWindow, HandleDragAndPolygonOnThePhoto) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "grade windows", .width = 400, .height = 300}));
  // The 200 x 150 photo at 100 % is centred in 400 x 300: image (x, y) is at window (100 + x, 75 + y).
  ASSERT_NO_FATAL_FAILURE(
      h.open(generated_photo(200, 150), "photo", [](App& app) { app.tools.set_tool(ToolId::Marquee); }));
  App* app = h.app.get();
  AppTestWindow& tw = h.tw();
  const auto click = [&](int x, int y) {
    h.move_image(x, y);
    h.button(true);
    h.button(false);
    h.frames(8);  // past the double-click time, so the next click is a click of its own
  };
  const auto save = [&](const char* name) { h.shot(std::string("grade_windows_") + name); };
  h.frames(20);
  const Session& s = app->documents.active_tab->session;
  const std::optional<x11shot::Shot> plain = h.gw.capture();
  ASSERT_TRUE(plain);

  // A circle window: centre (100, 75), radii (60, 45); its width handle at (160, 75).
  app->commands.execute(tw, Command::WindowCircle);
  h.frames(4);
  ASSERT_TRUE(s.document.active_layer()->is_adjust());
  ASSERT_EQ(s.document.active_layer()->mask_parts.size(), 1u);
  const size_t steps = s.history.undo.size();
  h.move_image(160, 75);
  h.button(true);
  for (int i = 1; i <= 6; ++i) h.move_image(160 + 4 * i, 75 + i);
  // Held: only the reduced copy follows (both the same size here); the drag shows.
  save("drag_held");
  h.button(false);
  h.frames(4);
  const auto& c = std::get<MaskShape::Radial>(s.document.active_layer()->mask_parts[0].shape.v);
  EXPECT_NEAR(c.half_width, 84.0f, 1.0f);
  EXPECT_EQ(c.half_height, 45.0f);
  EXPECT_EQ(s.history.undo.size(), steps + 1);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.mask.shape"));
  // The full mask follows the wider window: inside it at x = 180, outside the old radius.
  EXPECT_GT(s.document.active_layer()->mask->pixel_at(178, 75), 0);
  const std::optional<x11shot::Shot> circle = h.shot("grade_windows_circle");
  ASSERT_TRUE(circle);
  // The outline and the handles changed the photo's pixels round the window.
  EXPECT_GT(changed_pixels(*plain, *circle, 270, 140, 300, 160), 10);

  // A polygon window: three corners and a click back on the first.
  app->commands.execute(tw, Command::WindowPolygon);
  h.frames(2);
  click(20, 20);
  click(180, 30);
  click(90, 130);
  h.move_image(60, 60);
  save("polygon_drawing");
  EXPECT_TRUE(app->registry.state<feature::GradeWindows>().polygon);
  click(22, 21);
  h.frames(4);
  EXPECT_FALSE(app->registry.state<feature::GradeWindows>().polygon);
  ASSERT_EQ(s.document.active_layer()->mask_parts.size(), 2u);
  EXPECT_EQ(std::get<MaskShape::Polygon>(s.document.active_layer()->mask_parts[1].shape.v).points.size(), 3u);
  save("polygon");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, GradeWindowsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
