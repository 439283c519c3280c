// At 100 % a white balance change of a raw photo, through each renderer, with the whole program drawn in a window
// of the test run's X server: once the sharp part of the new settings is on the canvas, no later frame falls
// back to the softer reduced view alone, through the full-size development's landing and the full-resolution
// composite that follows it (a soft frame flashed a few seconds after the change). The screenshots are kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "canvas/canvas_view.h"
#include "develop/rawlayer.h"
#include "dialogs/recovery_prompt.h"
#include "features/raw/develop_edit.h"
#include "features/update/update_feature.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "shell/ui_renderer.h"

#include "../quiet_window.h"
#include "../test_support.h"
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

class RawSharpView : public ::testing::TestWithParam<const char*> {};

TEST_P(RawSharpView, AChangeAtOneHundredPercentNeverFallsBackToTheSoftView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string renderer = GetParam();
  fs::path home;
  // Larger than the reduced copy's side, so that 100 % is sharper than what it resolves.
  const fs::path dng = raw_home_with_dng("raw-sharp-view-" + renderer, "scene.dng", 3600, 2400, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  const AppFolders folders;
  GlfwWindowOptions o;
  o.vulkan = renderer == "vulkan";
  o.width = 1360;
  o.height = 900;
  o.title = "sharp view";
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
  // The canvas shows the full resolution: its composite alone, or a slow view's parts all refined over the
  // reduced view.
  auto full_resolution = [](const CanvasTab& t) {
    if (t.canvas_composite && !t.reduced_view) return true;
    return t.slow_view && t.streamed && t.canvas_composite && visible_tiles_to_refine(t).empty();
  };
  // What each frame put on the canvas after the change.
  struct Seen {
    bool sharp_new = false;  // the part of the new settings was drawn
    int soft_after = 0;      // frames since then of the reduced view with no part over it
    int frames = 0;
  } seen;
  bool watching = false;
  uint64_t new_key = 0;
  auto look = [&] {
    if (!watching || !app->active_tab || !app->canvas_state) return;
    const auto it = app->canvas_state->tabs.find(app->active_tab->id());
    if (it == app->canvas_state->tabs.end() || !it->second) return;
    const CanvasTab& t = *it->second;
    ++seen.frames;
    if (t.screen_part && t.screen_part->key == new_key) seen.sharp_new = true;
    if (seen.sharp_new && t.reduced_view && !t.screen_part && !full_resolution(t)) ++seen.soft_after;
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      glfwPollEvents();
      ASSERT_TRUE(gw.frame(
          [&] {
            app->logic(window);
            app->ui(window);
          },
          clear));
      look();
      window.t += 1.0 / 60.0;
    }
  };
  auto until = [&](const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  auto tab = [&]() -> const CanvasTab* {
    if (!app->active_tab || !app->canvas_state) return nullptr;
    const auto it = app->canvas_state->tabs.find(app->active_tab->id());
    return it == app->canvas_state->tabs.end() ? nullptr : it->second.get();
  };
  // The full resolution of the current development on the canvas, no reduced view beside it.
  auto full_shown = [&] {
    const CanvasTab* t = tab();
    return developed(*app) && t && full_resolution(*t) && !t->finishing && !app->active_tab->view_dirty[0];
  };
  auto shot = [&](const std::string& name) {
    if (std::optional<x11shot::Shot> s = gw.capture())
      EXPECT_TRUE(x11shot::save_png(*s, fs::path(KESTRAVA_ARTEFACT_DIR) / (name + "-" + renderer + ".png")));
  };

  frames(5);
  app->library_service.show(false);
  app->open_path(dng);
  ASSERT_TRUE(until([&] { return developed(*app); }, 240)) << "the photo did not open developed";
  feature::Context(*app, window).run_command(Command::Zoom100);
  ASSERT_TRUE(until(full_shown, 180)) << "the photo at 100 % never showed at full resolution";
  shot("raw-sharp-before");

  // A white balance change: the part of the new settings comes first, then the full-size development.
  {
    feature::Context cx(*app, window);
    Develop dev = app->active_tab->session.document.active_layer()->raw->develop;
    dev.temperature = 4200.0f;
    rawui::apply_develop_edit(cx, dev, "h.raw");
  }
  const Layer& layer = *app->active_tab->session.document.active_layer();
  const RasterRgba16& px = *layer.pixels();
  new_key = develop_key(*layer.raw, app->active_tab->session.document.mode, app->active_tab->session.document.space,
                        px.width, px.height);
  watching = true;
  ASSERT_TRUE(until([&] { return seen.sharp_new; }, 180)) << "the part of the new settings never came";
  shot("raw-sharp-part");
  auto state = [&] {
    const CanvasTab* t = tab();
    std::string out = std::string("developed ") + (developed(*app) ? "yes" : "no");
    if (t)
      out += std::string(", full view ") + (t->canvas_composite ? "yes" : "no") + ", reduced view " +
             (t->reduced_view ? "yes" : "no") + ", finishing " + (t->finishing ? "yes" : "no") + ", streamed " +
             (t->streamed ? "yes" : "no") + ", part " + (t->screen_part ? "yes" : "no") + ", slow " +
             (t->slow_view ? "yes" : "no");
    return out;
  };
  ASSERT_TRUE(until(full_shown, 300)) << "the full-size development never reached the canvas: " << state();
  frames(10);
  shot("raw-sharp-after");
  EXPECT_EQ(seen.soft_after, 0) << "frames of the reduced view alone after the sharp part, of " << seen.frames;
  app.reset();
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawSharpView, ::testing::Values("gl", "vulkan"));

}  // namespace
