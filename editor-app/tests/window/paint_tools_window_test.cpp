// The painting tools on a real canvas through each renderer: a brush stroke, a heal and a bucket click made with
// the pointer of the test run's X server over a generated photo. The brush stroke's pixels match a headless
// replay of the same drag within one 16-bit step. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "host/app.h"
#include "kit/i18n.h"
#include "tools/paint/paint_stroke.h"
#include "shell/ui_renderer.h"
#include "../app_test_support.h"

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

// The brush drag's image points: from (20, 30) to (180, 120) in 12 steps.
std::vector<Vec2f> brush_path() {
  std::vector<Vec2f> p;
  // Whole pixels, as the X server's pointer moves.
  for (int i = 0; i <= 12; ++i) p.push_back({static_cast<float>(20 + 160 * i / 12), static_cast<float>(30 + 90 * i / 12)});
  return p;
}

// The same drag handed to the stroke tools without a window: press, one frame per point, release.
RasterRgba16 headless_brush(const Document& photo) {
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w);
  app->library_shown = false;
  app->add_document(Session(photo.clone(), "photo"));
  app->tool = ToolId::Brush;
  app->settings.brush = {20.0f, 0.5f, 1.0f};
  feature::Context cx(*app, w);
  float* c = cx.main_colour();
  c[0] = 0.9f, c[1] = 0.1f, c[2] = 0.1f;
  const std::vector<Vec2f> path = brush_path();
  for (size_t i = 1; i <= path.size(); ++i) {
    CanvasInput in;
    in.hovered = in.held = true;
    in.press_origin = path[0];
    in.pointer = path[std::min(i, path.size() - 1)];
    in.drag_started = i == 1;
    in.dragged = i < path.size();
    in.drag_stopped = i == path.size();
    paint_stroke_frame(cx, in);
  }
  return *app->active_tab->session.document.layers[0].pixels();
}

class PaintToolsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(PaintToolsWindow, BrushHealAndBucketOnTheCanvas) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  const AppFolders home;
  GlfwWindowOptions o;
  o.vulkan = vulkan;
  o.title = "paint tools";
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
    const Document photo = generated_photo(200, 150);
    app->add_document(Session(photo.clone(), "photo"));
    app->fit_requested = false;
    app->view_zoom = 1.0f;
    app->pixels_per_point = 1.0f;
    app->settings.rulers = false;
    app->settings.brush = {20.0f, 0.5f, 1.0f};
    app->main_colour[0] = 0.9f, app->main_colour[1] = 0.1f, app->main_colour[2] = 0.1f;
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
    // Image (x, y) is at window (100 + x, 75 + y).
    auto move = [&](float x, float y) {
      XTestFakeMotionEvent(d, -1, wx + 100 + static_cast<int>(x), wy + 75 + static_cast<int>(y), CurrentTime);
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

    app->tool = ToolId::Brush;
    const std::vector<Vec2f> path = brush_path();
    move(path[0].x, path[0].y);
    button(true);
    for (size_t i = 1; i < path.size(); ++i) move(path[i].x, path[i].y);
    button(false);
    frames(6);
    ASSERT_EQ(s.history.undo.size(), 1u);
    EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.brush"));
    const RasterRgba16 replay = headless_brush(photo);
    const RasterRgba16& painted = *s.document.layers[0].pixels();
    int off = 0, changed = 0;
    for (uint64_t y = 0; y < 150; ++y)
      for (uint64_t x = 0; x < 200; ++x) {
        const Rgba16 a = painted.pixel_at(x, y), b = replay.pixel_at(x, y);
        off += std::abs(a.r - b.r) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.b - b.b) > 1 || a.a != b.a;
        changed += !(a == photo.layers[0].pixels()->pixel_at(x, y));
      }
    EXPECT_EQ(off, 0);
    EXPECT_GT(changed, 2000);
    std::optional<x11shot::Shot> shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("paint_brush_") + GetParam() + ".png")));
    EXPECT_GT(changed_pixels(*before, *shot, 190, 140, 200, 150), 20);  // the stroke shows around image (95, 70)

    // A heal over the sun: one step at the release.
    app->tool = ToolId::Heal;
    move(135, 52);
    button(true);
    for (int i = 1; i <= 4; ++i) move(135 + 2.0f * i, 52);
    EXPECT_EQ(s.history.undo.size(), 1u);
    button(false);
    frames(6);
    ASSERT_EQ(s.history.undo.size(), 2u);
    EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.heal"));
    shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("paint_heal_") + GetParam() + ".png")));

    // A bucket click on the hill fills it with the main colour.
    app->tool = ToolId::Bucket;
    app->settings.bucket_tolerance = 40.0f;
    move(10, 140);
    button(true);
    button(false);
    frames(6);
    ASSERT_EQ(s.history.undo.size(), 3u);
    EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.bucket"));
    EXPECT_GT(s.document.layers[0].pixels()->pixel_at(10, 140).r, 50000);
    shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("paint_bucket_") + GetParam() + ".png")));
    app->canvas_state.reset();
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, PaintToolsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
