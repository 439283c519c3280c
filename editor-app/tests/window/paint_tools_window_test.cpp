// The painting tools on a real canvas through each renderer: a brush stroke, a heal and a bucket click made with
// the pointer of the test run's X server over a generated photo. The brush stroke's pixels match a headless
// replay of the same drag within one 16-bit step. The screenshots are kept.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/i18n.h"
#include "features/paint/paint_stroke.h"
#include "../app_test_support.h"

#include "app_window.h"
#include "host/library_seam.h"
#include "host/services/tools/tools_service.h"

namespace {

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
  feature::Context(*app).library().show(false);
  app->documents.add_document(Session(photo.clone(), "photo"));
  app->tools.set_tool(ToolId::Brush);
  app->settings.brush = {20.0f, 0.5f, 1.0f};
  feature::Context cx(*app, w);
  float* c = cx.tools().main_colour();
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
  return *app->documents.active_tab->session.document.layers[0].pixels();
}

class PaintToolsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(PaintToolsWindow, BrushHealAndBucketOnTheCanvas) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "paint tools", .width = 400, .height = 300}));
  const Document photo = generated_photo(200, 150);
  // Image (x, y) is at window (100 + x, 75 + y).
  ASSERT_NO_FATAL_FAILURE(h.open(photo.clone(), "photo", [](App& app) {
    app.settings.brush = {20.0f, 0.5f, 1.0f};
    app.tools.main_colour()[0] = 0.9f, app.tools.main_colour()[1] = 0.1f, app.tools.main_colour()[2] = 0.1f;
  }));
  App* app = h.app.get();
  h.frames(20);
  const Session& s = app->documents.active_tab->session;
  const std::optional<x11shot::Shot> before = h.gw.capture();
  ASSERT_TRUE(before);

  app->tools.set_tool(ToolId::Brush);
  const std::vector<Vec2f> path = brush_path();
  h.move_image(path[0].x, path[0].y);
  h.button(true);
  for (size_t i = 1; i < path.size(); ++i) h.move_image(path[i].x, path[i].y);
  h.button(false);
  h.frames(6);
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
  const std::optional<x11shot::Shot> brushed = h.shot("paint_brush");
  ASSERT_TRUE(brushed);
  EXPECT_GT(changed_pixels(*before, *brushed, 190, 140, 200, 150), 20);  // the stroke shows around image (95, 70)

  // A heal over the sun: one step at the release.
  app->tools.set_tool(ToolId::Heal);
  h.move_image(135, 52);
  h.button(true);
  for (int i = 1; i <= 4; ++i) h.move_image(135 + 2.0f * i, 52);
  EXPECT_EQ(s.history.undo.size(), 1u);
  h.button(false);
  h.frames(6);
  ASSERT_EQ(s.history.undo.size(), 2u);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.heal"));
  h.shot("paint_heal");

  // A bucket click on the hill fills it with the main colour.
  app->tools.set_tool(ToolId::Bucket);
  app->settings.bucket_tolerance = 40.0f;
  h.move_image(10, 140);
  h.button(true);
  h.button(false);
  h.frames(6);
  ASSERT_EQ(s.history.undo.size(), 3u);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.bucket"));
  EXPECT_GT(s.document.layers[0].pixels()->pixel_at(10, 140).r, 50000);
  h.shot("paint_bucket");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, PaintToolsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
