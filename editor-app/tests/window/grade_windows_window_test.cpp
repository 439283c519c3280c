// The windows of a grading layer on a real canvas through each renderer: a circle window's width handle dragged
// with the pointer of the test run's X server, and a polygon window clicked in corner by corner. The
// screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/app.h"
#include "host/grade_windows.h"
#include "kit/i18n.h"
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

class GradeWindowsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(GradeWindowsWindow, HandleDragAndPolygonOnThePhoto) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  const AppFolders home;
  GlfwWindowOptions o;
  o.vulkan = vulkan;
  o.title = "grade windows";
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
    app->tool = ToolId::Marquee;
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
    // The 200 x 150 photo at 100 % is centred in 400 x 300: image (x, y) is at window (100 + x, 75 + y).
    auto move = [&](int x, int y) {
      XTestFakeMotionEvent(d, -1, wx + 100 + x, wy + 75 + y, CurrentTime);
      XSync(d, False);
      frames(2);
    };
    auto button = [&](bool down) {
      XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
      XSync(d, False);
      frames(2);
    };
    auto click = [&](int x, int y) {
      move(x, y);
      button(true);
      button(false);
      frames(8);  // past the double-click time, so the next click is a click of its own
    };
    auto save = [&](const char* name) {
      const std::optional<x11shot::Shot> shot = gw.capture();
      ASSERT_TRUE(shot);
      EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                               (std::string("grade_windows_") + name + "_" + GetParam() + ".png")));
    };
    frames(20);
    const Session& s = app->active_tab->session;
    const std::optional<x11shot::Shot> plain = gw.capture();
    ASSERT_TRUE(plain);

    // A circle window: centre (100, 75), radii (60, 45); its width handle at (160, 75).
    app->execute_command(tw, Command::WindowCircle);
    frames(4);
    ASSERT_TRUE(s.document.active_layer()->is_adjust());
    ASSERT_EQ(s.document.active_layer()->mask_parts.size(), 1u);
    const size_t steps = s.history.undo.size();
    move(160, 75);
    button(true);
    for (int i = 1; i <= 6; ++i) move(160 + 4 * i, 75 + i);
    // Held: only the reduced copy follows (both the same size here); the drag shows.
    save("drag_held");
    button(false);
    frames(4);
    const auto& c = std::get<MaskShape::Radial>(s.document.active_layer()->mask_parts[0].shape.v);
    EXPECT_NEAR(c.half_width, 84.0f, 1.0f);
    EXPECT_EQ(c.half_height, 45.0f);
    EXPECT_EQ(s.history.undo.size(), steps + 1);
    EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.mask.shape"));
    // The full mask follows the wider window: inside it at x = 180, outside the old radius.
    EXPECT_GT(s.document.active_layer()->mask->pixel_at(178, 75), 0);
    save("circle");
    const std::optional<x11shot::Shot> circle = gw.capture();
    ASSERT_TRUE(circle);
    // The outline and the handles changed the photo's pixels round the window.
    EXPECT_GT(changed_pixels(*plain, *circle, 270, 140, 300, 160), 10);

    // A polygon window: three corners and a click back on the first.
    app->execute_command(tw, Command::WindowPolygon);
    frames(2);
    click(20, 20);
    click(180, 30);
    click(90, 130);
    move(60, 60);
    save("polygon_drawing");
    EXPECT_TRUE(app->registry.state<feature::GradeWindows>().polygon);
    click(22, 21);
    frames(4);
    EXPECT_FALSE(app->registry.state<feature::GradeWindows>().polygon);
    ASSERT_EQ(s.document.active_layer()->mask_parts.size(), 2u);
    EXPECT_EQ(std::get<MaskShape::Polygon>(s.document.active_layer()->mask_parts[1].shape.v).points.size(), 3u);
    save("polygon");
    app->canvas_state.reset();
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, GradeWindowsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
