// At 100 % a white balance change of a raw photo, through each renderer, with the whole program drawn in a window
// of the test run's X server: once the sharp part of the new settings is on the canvas, no later frame falls
// back to the softer reduced view alone, through the full-size development's landing and the full-resolution
// composite that follows it (a soft frame flashed a few seconds after the change). The screenshots are kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "canvas/canvas_view.h"

#include "app_window.h"
#include "host/library_seam.h"
#include "host/services/commands/commands_service.h"
#include "raw_scene.h"

namespace {

namespace fs = std::filesystem;

class RawSharpView : public ::testing::TestWithParam<const char*> {};

TEST_P(RawSharpView, AChangeAtOneHundredPercentNeverFallsBackToTheSoftView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string renderer = GetParam();
  fs::path home;
  // Larger than the reduced copy's side, so that 100 % is sharper than what it resolves.
  const fs::path dng = raw_home_with_dng("raw-sharp-view-" + renderer, "scene.dng", 3600, 2400, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  AppWindow h(renderer.c_str(), AppWindow::raw_options({.title = "sharp view", .height = 900}));
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  QuietWindow& window = h.tw();
  const auto developed = [&] { return raw_developed(*app); };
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
    if (!watching || !app->documents.active_tab || !app->view.canvas_state()) return;
    const auto it = app->view.canvas_state()->tabs.find(app->documents.active_tab->id());
    if (it == app->view.canvas_state()->tabs.end() || !it->second) return;
    const CanvasTab& t = *it->second;
    ++seen.frames;
    if (t.screen_part && t.screen_part->key == new_key) seen.sharp_new = true;
    if (seen.sharp_new && t.reduced_view && !t.screen_part && !full_resolution(t)) ++seen.soft_after;
  };
  h.after_frame = look;
  const auto until = [&](const std::function<bool()>& done, int seconds) { return h.until(done, seconds); };
  auto tab = [&]() -> const CanvasTab* {
    if (!app->documents.active_tab || !app->view.canvas_state()) return nullptr;
    const auto it = app->view.canvas_state()->tabs.find(app->documents.active_tab->id());
    return it == app->view.canvas_state()->tabs.end() ? nullptr : it->second.get();
  };
  // The full resolution of the current development on the canvas, no reduced view beside it.
  auto full_shown = [&] {
    const CanvasTab* t = tab();
    return developed() && t && full_resolution(*t) && !t->finishing && !app->documents.active_tab->view_dirty[0];
  };
  const auto shot = [&](const std::string& name) { h.shot(name + "-" + renderer); };

  h.frames(5);
  feature::Context(*app).library().show(false);
  app->files.open_path(dng);
  ASSERT_TRUE(until([&] { return developed(); }, 240)) << "the photo did not open developed";
  app->commands.execute(window, Command::Zoom100);
  ASSERT_TRUE(until(full_shown, 180)) << "the photo at 100 % never showed at full resolution";
  shot("raw-sharp-before");

  // A white balance change: the part of the new settings comes first, then the full-size development.
  {
    feature::Context cx(*app, window);
    Develop dev = app->documents.active_tab->session.document.active_layer()->raw->develop;
    dev.temperature = 4200.0f;
    rawui::apply_develop_edit(cx, dev, "h.raw");
  }
  const Layer& layer = *app->documents.active_tab->session.document.active_layer();
  const RasterRgba16& px = *layer.pixels();
  new_key = develop_key(*layer.raw, app->documents.active_tab->session.document.mode,
                        app->documents.active_tab->session.document.space, px.width, px.height);
  watching = true;
  ASSERT_TRUE(until([&] { return seen.sharp_new; }, 180)) << "the part of the new settings never came";
  shot("raw-sharp-part");
  auto state = [&] {
    const CanvasTab* t = tab();
    std::string out = std::string("developed ") + (developed() ? "yes" : "no");
    if (t)
      out += std::string(", full view ") + (t->canvas_composite ? "yes" : "no") + ", reduced view " +
             (t->reduced_view ? "yes" : "no") + ", finishing " + (t->finishing ? "yes" : "no") + ", streamed " +
             (t->streamed ? "yes" : "no") + ", part " + (t->screen_part ? "yes" : "no") + ", slow " +
             (t->slow_view ? "yes" : "no");
    return out;
  };
  ASSERT_TRUE(until(full_shown, 300)) << "the full-size development never reached the canvas: " << state();
  h.frames(10);
  shot("raw-sharp-after");
  EXPECT_EQ(seen.soft_after, 0) << "frames of the reduced view alone after the sharp part, of " << seen.frames;
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawSharpView, ::testing::Values("gl", "vulkan"));

}  // namespace
