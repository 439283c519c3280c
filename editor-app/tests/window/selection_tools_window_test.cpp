// The selection tools on a real canvas through each renderer: a marquee drag and a freehand lasso made with the
// pointer of the test run's X server over a generated photo become the selection. The screenshots are kept.
#include <gtest/gtest.h>

#include <variant>

#include "kit/i18n.h"
#include "selection/shape.h"

#include "app_window.h"

namespace {

class SelectionToolsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(SelectionToolsWindow, MarqueeDragAndLassoOutlineBecomeTheSelection) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "selection tools", .width = 400, .height = 300}));
  // The 200 x 150 photo at 100 % is centred in 400 x 300: image (x, y) is at window (100 + x, 75 + y).
  ASSERT_NO_FATAL_FAILURE(h.open(generated_photo(200, 150), "photo"));
  App* app = h.app.get();
  h.frames(20);
  const Session& s = app->documents.active_tab->session;
  const std::optional<x11shot::Shot> before = h.gw.capture();
  ASSERT_TRUE(before);

  // A marquee drag from image (20, 20) to (120, 100).
  app->tools.set_tool(ToolId::Marquee);
  h.move_image(20, 20);
  h.button(true);
  for (int i = 1; i <= 8; ++i) h.move_image(20 + 100 * i / 8, 20 + 80 * i / 8);
  h.button(false);
  h.frames(6);
  ASSERT_TRUE(s.selection);
  const auto* rect = std::get_if<Shape::Rect>(&s.selection->v);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->x0, 20.0f);
  EXPECT_EQ(rect->y0, 20.0f);
  EXPECT_EQ(rect->x1, 120.0f);
  EXPECT_EQ(rect->y1, 100.0f);
  ASSERT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.select"));
  const std::optional<x11shot::Shot> marquee = h.shot("selection_marquee");
  ASSERT_TRUE(marquee);
  // The ants run along the rectangle's top edge: pixels there changed from the photo alone, in places.
  EXPECT_GT(changed_pixels(*before, *marquee, 125, 93, 215, 98), 30);

  // A freehand triangle: (20, 20), (150, 20), (150, 120).
  app->tools.set_tool(ToolId::Lasso);
  h.move_image(20, 20);
  h.button(true);
  for (int i = 1; i <= 8; ++i) h.move_image(20 + 130 * i / 8, 20);
  for (int i = 1; i <= 8; ++i) h.move_image(150, 20 + 100 * i / 8);
  // Mid-drag: the outline is drawn before it is committed.
  const std::optional<x11shot::Shot> drawing = h.shot("selection_lasso_drawing");
  ASSERT_TRUE(drawing);
  // The outline being drawn shows on its right-hand edge, where no selection ran before.
  EXPECT_GT(changed_pixels(*before, *drawing, 247, 130, 254, 185), 20);
  h.button(false);
  h.frames(6);
  ASSERT_TRUE(s.selection);
  ASSERT_NE(std::get_if<Shape::Polygon>(&s.selection->v), nullptr);
  const std::vector<float> cov = Shape::coverage_f32(*s.selection, 200, 150, 1.0f);
  EXPECT_GT(cov[40 * 200 + 130], 0.99f);  // inside the triangle
  EXPECT_LT(cov[100 * 200 + 40], 0.01f);  // below its diagonal
  EXPECT_LT(cov[10 * 200 + 10], 0.01f);
  EXPECT_EQ(s.history.undo.size(), 2u);
  h.shot("selection_lasso");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, SelectionToolsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
