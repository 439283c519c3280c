// The fringe view leaves the canvas in the frame it is switched off, through each renderer, with the whole
// program drawn in a window of the test run's X server: its false colours are made by the development, and
// before, they stayed on the photo until the next development landed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app_window.h"
#include "host/library_seam.h"
#include "raw_scene.h"
// After the program's headers: X11's macros clash with their names.
#include "canvas_test_photo.h"

namespace {

namespace fs = std::filesystem;

class RawFringeViewOff : public ::testing::TestWithParam<const char*> {};

TEST_P(RawFringeViewOff, SwitchedOffLeavesTheCanvasAtOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string renderer = GetParam();
  fs::path home;
  const fs::path dng = raw_home_with_dng("raw-fringe-off-" + renderer, "scene.dng", 3000, 2000, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  constexpr int WIDTH = 1360, HEIGHT = 900;
  AppWindow h(renderer.c_str(), AppWindow::raw_options({.title = "fringe view off", .width = WIDTH, .height = HEIGHT}));
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  const auto developed = [&] { return raw_developed(*app); };
  const auto shot = [&](const std::string& name) { return h.shot(name + "-" + renderer); };
  // The photo's part of the canvas, clear of the panels.
  const int x0 = 40, y0 = 80, x1 = WIDTH - 420, y1 = HEIGHT - 300;

  h.frames(5);
  feature::Context(*app).library().show(false);
  app->files.open_path(dng);
  ASSERT_TRUE(h.until([&] { return developed(); }, 240)) << "the photo did not open developed";
  // A purple fringe at work, developed without the view: the picture to come back to.
  h.edit([](Develop& d) { d.defringe.purple.amount = 60; });
  ASSERT_TRUE(h.until([&] { return developed(); }, 180));
  h.frames(10);
  const std::optional<x11shot::Shot> plain = shot("raw-fringe-plain");
  ASSERT_TRUE(plain);

  h.edit([](Develop& d) { d.defringe.view = true; });
  ASSERT_TRUE(h.until([&] { return developed(); }, 180));
  h.frames(10);
  const std::optional<x11shot::Shot> view = shot("raw-fringe-on");
  ASSERT_TRUE(view);
  ASSERT_GT(changed_pixels(*plain, *view, x0, y0, x1, y1), 5000) << "the fringe view did not show";

  h.edit([](Develop& d) { d.defringe.view = false; });
  h.frames(2);
  EXPECT_TRUE(developed()) << "the layer still shows the view's development";
  const std::optional<x11shot::Shot> off = shot("raw-fringe-off");
  ASSERT_TRUE(off);
  EXPECT_LT(changed_pixels(*plain, *off, x0, y0, x1, y1), 200) << "the canvas still shows the fringe view";

  // Settings moved on while the view was on: the photo without the view shows at once, and develops again.
  h.edit([](Develop& d) { d.defringe.view = true; });
  ASSERT_TRUE(h.until([&] { return developed(); }, 180));
  h.edit([](Develop& d) { d.defringe.purple.amount = 80; });
  ASSERT_TRUE(h.until([&] { return developed(); }, 180));
  h.frames(4);
  h.edit([](Develop& d) { d.defringe.view = false; });
  h.frames(2);
  const std::optional<x11shot::Shot> moved = shot("raw-fringe-off-moved");
  ASSERT_TRUE(moved);
  // The view-size development of the newer amount may already be drawn: it differs from the plain picture by
  // that amount's own change (a few hundred pixels), the fringe view by more than 5000.
  EXPECT_LT(changed_pixels(*plain, *moved, x0, y0, x1, y1), 2000) << "the canvas still shows the fringe view";
  EXPECT_TRUE(h.until([&] { return developed(); }, 180)) << "the new settings were not developed";
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawFringeViewOff, ::testing::Values("gl", "vulkan"));

}  // namespace
