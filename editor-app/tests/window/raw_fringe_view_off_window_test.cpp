// The fringe view leaves the canvas in the frame it is switched off, through each renderer, with the whole
// program drawn in a window of the test run's X server: its false colours are made by the development, and
// before, they stayed on the photo until the next development landed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "develop/rawlayer.h"
#include "dialogs/recovery_prompt.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "features/raw/develop_edit.h"
#include "features/update/update_feature.h"
#include "shell/ui_renderer.h"

#include "../quiet_window.h"
#include "../test_support.h"
#include "canvas_test_photo.h"
#include "glfw_test_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace {

namespace fs = std::filesystem;

bool developed(const App& app) {
  if (!app.active_tab) return false;
  const Document& d = app.active_tab->session.document;
  const Layer* l = d.active_layer();
  if (!l || !l->raw || !l->pixels()) return false;
  return l->raw->developed_key == develop_key(*l->raw, d.mode, d.space, l->pixels()->width, l->pixels()->height);
}

class RawFringeViewOff : public ::testing::TestWithParam<const char*> {};

TEST_P(RawFringeViewOff, SwitchedOffLeavesTheCanvasAtOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string renderer = GetParam();
  fs::path home;
  const fs::path dng = raw_home_with_dng("raw-fringe-off-" + renderer, "scene.dng", 3000, 2000, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  const AppFolders folders;
  GlfwWindowOptions o;
  o.vulkan = renderer == "vulkan";
  o.width = 1360;
  o.height = 900;
  o.title = "fringe view off";
  o.callbacks = true;
  GlfwTestWindow gw(o);
  ASSERT_TRUE(gw.ok()) << gw.error();
  UiRenderer& r = gw.renderer();
  QuietWindow window(&r, r.name());
  CreationContext cc{window, nullptr, nullptr, {"kestrava"}, [] {}};
  std::unique_ptr<App> app = create_app(cc);
  feature::Context(*app).state<UpdateFeature>().worker = [](UpdateChannel::Sender) { return false; };
  app->dialogs.close_all_of<RecoveryPrompt>();
  app->settings.lang = Lang::En;
  ASSERT_TRUE(r.upload_fonts());
  gw.show();
  const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      glfwPollEvents();
      ASSERT_TRUE(gw.frame(
          [&] {
            app->logic(window);
            app->ui(window);
          },
          clear));
      window.t += 1.0 / 60.0;
    }
  };
  // Limits far above what a development takes: a full-size development with the fringe at work takes tens of
  // seconds on two processors that other work keeps busy, and the test waits for its state, never the limit.
  auto until = [&](const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  auto edit = [&](const std::function<void(Develop&)>& change) {
    feature::Context cx(*app, window);
    Develop dev = app->active_tab->session.document.active_layer()->raw->develop;
    change(dev);
    rawui::apply_develop_edit(cx, dev, "h.raw");
  };
  auto shot = [&](const std::string& name) {
    std::optional<x11shot::Shot> s = gw.capture();
    EXPECT_TRUE(s);
    if (s) {
      EXPECT_TRUE(x11shot::save_png(*s, fs::path(KESTRAVA_ARTEFACT_DIR) / (name + "-" + renderer + ".png")));
    }
    return s;
  };
  // The photo's part of the canvas, clear of the panels.
  const int x0 = 40, y0 = 80, x1 = o.width - 420, y1 = o.height - 300;

  frames(5);
  app->library_service.show(false);
  app->open_path(dng);
  ASSERT_TRUE(until([&] { return developed(*app); }, 240)) << "the photo did not open developed";
  // A purple fringe at work, developed without the view: the picture to come back to.
  edit([](Develop& d) { d.defringe.purple.amount = 60; });
  ASSERT_TRUE(until([&] { return developed(*app); }, 180));
  frames(10);
  const std::optional<x11shot::Shot> plain = shot("raw-fringe-plain");
  ASSERT_TRUE(plain);

  edit([](Develop& d) { d.defringe.view = true; });
  ASSERT_TRUE(until([&] { return developed(*app); }, 180));
  frames(10);
  const std::optional<x11shot::Shot> view = shot("raw-fringe-on");
  ASSERT_TRUE(view);
  ASSERT_GT(changed_pixels(*plain, *view, x0, y0, x1, y1), 5000) << "the fringe view did not show";

  edit([](Develop& d) { d.defringe.view = false; });
  frames(2);
  EXPECT_TRUE(developed(*app)) << "the layer still shows the view's development";
  const std::optional<x11shot::Shot> off = shot("raw-fringe-off");
  ASSERT_TRUE(off);
  EXPECT_LT(changed_pixels(*plain, *off, x0, y0, x1, y1), 200) << "the canvas still shows the fringe view";

  // Settings moved on while the view was on: the photo without the view shows at once, and develops again.
  edit([](Develop& d) { d.defringe.view = true; });
  ASSERT_TRUE(until([&] { return developed(*app); }, 180));
  edit([](Develop& d) { d.defringe.purple.amount = 80; });
  ASSERT_TRUE(until([&] { return developed(*app); }, 180));
  frames(4);
  edit([](Develop& d) { d.defringe.view = false; });
  frames(2);
  const std::optional<x11shot::Shot> moved = shot("raw-fringe-off-moved");
  ASSERT_TRUE(moved);
  // The view-size development of the newer amount may already be drawn: it differs from the plain picture by
  // that amount's own change (a few hundred pixels), the fringe view by more than 5000.
  EXPECT_LT(changed_pixels(*plain, *moved, x0, y0, x1, y1), 2000) << "the canvas still shows the fringe view";
  EXPECT_TRUE(until([&] { return developed(*app); }, 180)) << "the new settings were not developed";
  app.reset();
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawFringeViewOff, ::testing::Values("gl", "vulkan"));

}  // namespace
