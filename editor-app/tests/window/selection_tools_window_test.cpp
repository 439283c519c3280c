// The selection tools on a real canvas through each renderer: a marquee drag and a freehand lasso made with the
// pointer of the test run's X server over a generated photo become the selection. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "host/app.h"
#include "kit/i18n.h"
#include "selection/shape.h"
#include "shell/ui_renderer.h"

#include "../quiet_window.h"
#include "../test_support.h"
#include "canvas_frame.h"
#include "canvas_test_photo.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;

class SelectionToolsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(SelectionToolsWindow, MarqueeDragAndLassoOutlineBecomeTheSelection) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  const AppFolders home;
  GlfwWindowOptions o;
  o.vulkan = vulkan;
  o.title = "selection tools";
  o.callbacks = true;
  GlfwTestWindow gw(o);
  ASSERT_TRUE(gw.ok()) << gw.error();
  {
    UiRenderer* r = &gw.renderer();
    ASSERT_TRUE(r->upload_fonts());
    gw.show();
    CanvasTestWindow tw(*r);
    CreationContext cc{tw, nullptr, r->device(), {"kestrava"}, [] {}};
    auto app = std::make_unique<App>(cc);
    app->library_shown = false;
    app->add_document(Session(generated_photo(200, 150), "photo"));
    app->fit_requested = false;
    app->view_zoom = 1.0f;
    app->pixels_per_point = 1.0f;
    app->settings.rulers = false;
    // The App's start builds the interface's fonts again: the atlas the lines sample is uploaded after it.
    ASSERT_TRUE(r->upload_fonts());
    const float clear[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    ::Display* d = gw.x_display();
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        glfwPollEvents();
        ASSERT_TRUE(gw.frame([&] { draw_canvas_filling_window(*app, tw); }, clear));
        tw.t += 1.0 / 60.0;
      }
    };
    int wx = 0, wy = 0;
    glfwGetWindowPos(gw.glfw(), &wx, &wy);
    // Window points: the 200 x 150 photo at 100 % is centred in 400 x 300, so image (x, y) is at (100 + x, 75 + y).
    auto move = [&](int x, int y) {
      XTestFakeMotionEvent(d, -1, wx + x, wy + y, CurrentTime);
      XSync(d, False);
      frames(2);
    };
    auto button = [&](bool down) {
      XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
      XSync(d, False);
      frames(2);
    };
    frames(20);
    const Session& s = app->active_tab->session;
    const std::optional<x11shot::Shot> before = gw.capture();
    ASSERT_TRUE(before);

    // A marquee drag from image (20, 20) to (120, 100).
    app->tool = ToolId::Marquee;
    move(120, 95);
    button(true);
    for (int i = 1; i <= 8; ++i) move(120 + 100 * i / 8, 95 + 80 * i / 8);
    button(false);
    frames(6);
    ASSERT_TRUE(s.selection);
    const auto* rect = std::get_if<Shape::Rect>(&s.selection->v);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->x0, 20.0f);
    EXPECT_EQ(rect->y0, 20.0f);
    EXPECT_EQ(rect->x1, 120.0f);
    EXPECT_EQ(rect->y1, 100.0f);
    ASSERT_EQ(s.history.undo.size(), 1u);
    EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.select"));
    std::optional<x11shot::Shot> shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                             (std::string("selection_marquee_") + GetParam() + ".png")));
    // The ants run along the rectangle's top edge: pixels there changed from the photo alone, in places.
    EXPECT_GT(changed_pixels(*before, *shot, 125, 93, 215, 98), 30);

    // A freehand triangle: (20, 20), (150, 20), (150, 120).
    app->tool = ToolId::Lasso;
    move(120, 95);
    button(true);
    for (int i = 1; i <= 8; ++i) move(120 + 130 * i / 8, 95);
    for (int i = 1; i <= 8; ++i) move(250, 95 + 100 * i / 8);
    // Mid-drag: the outline is drawn before it is committed.
    std::optional<x11shot::Shot> drawing = gw.capture();
    ASSERT_TRUE(drawing);
    // The outline being drawn shows on its right-hand edge, where no selection ran before.
    EXPECT_GT(changed_pixels(*before, *drawing, 247, 130, 254, 185), 20);
    button(false);
    frames(6);
    ASSERT_TRUE(s.selection);
    ASSERT_NE(std::get_if<Shape::Polygon>(&s.selection->v), nullptr);
    const std::vector<float> cov = Shape::coverage_f32(*s.selection, 200, 150, 1.0f);
    EXPECT_GT(cov[40 * 200 + 130], 0.99f);  // inside the triangle
    EXPECT_LT(cov[100 * 200 + 40], 0.01f);  // below its diagonal
    EXPECT_LT(cov[10 * 200 + 10], 0.01f);
    EXPECT_EQ(s.history.undo.size(), 2u);
    shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                             (std::string("selection_lasso_") + GetParam() + ".png")));
    EXPECT_TRUE(x11shot::save_png(*drawing, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                                  (std::string("selection_lasso_drawing_") + GetParam() + ".png")));
    app->canvas_state.reset();
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, SelectionToolsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
