// The haze view on the synthetic scene (blue sky, hazy far hills, a meadow with a colour checker and a star chart),
// with the whole program drawn in a window of the test run's X server: the veil lies where the development's
// clearing darkens the photo, not over what it leaves. Screenshots of the photo, its veil and its development at
// +100 are kept beside the binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "canvas/haze_veil.h"
#include "develop/rawlayer.h"
#include "dialogs/recovery_prompt.h"
#include "features/raw/develop_edit.h"
#include "features/update/update_feature.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "host/raw_view_state.h"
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

int luma8(const x11shot::Rgb& c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

TEST(HazeViewWindow, TheVeilLiesWhereTheClearingDarkens) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  fs::path home;
  const fs::path dng = raw_home_with_dng("haze-view", "scene.dng", 1500, 1000, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  const AppFolders folders;
  GlfwWindowOptions o;
  o.vulkan = true;
  o.width = 1360;
  o.height = 900;
  o.title = "haze view";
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
  // Limits far above what a development takes on two busy processors; the test waits for the state.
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
    if (s) EXPECT_TRUE(x11shot::save_png(*s, fs::path(KESTRAVA_ARTEFACT_DIR) / (name + ".png")));
    return s;
  };

  frames(5);
  app->library_service.show(false);
  app->open_path(dng);
  ASSERT_TRUE(until([&] { return developed(*app); }, 240)) << "the photo did not open developed";
  frames(10);
  const std::optional<x11shot::Shot> plain = shot("haze-view-photo");
  ASSERT_TRUE(plain);

  feature::Context(*app).state<feature::RawViewState>().haze_view = true;
  const HazeVeilCache& veil = feature::Context(*app).state<HazeVeilCache>();
  ASSERT_TRUE(until([&] { return veil.texture != nullptr; }, 240)) << "no veil was made";
  frames(10);
  const std::optional<x11shot::Shot> veiled = shot("haze-view-veil");
  ASSERT_TRUE(veiled);

  feature::Context(*app).state<feature::RawViewState>().haze_view = false;
  edit([](Develop& d) { d.dehaze = 100; });
  ASSERT_TRUE(until([&] { return developed(*app); }, 240)) << "the dehazed photo was not developed";
  frames(10);
  const std::optional<x11shot::Shot> cleared = shot("haze-view-dehazed");
  ASSERT_TRUE(cleared);

  // Each veiled screen pixel is the photo under the veil's blue at opacity t (blue x t + photo x (1 - t)).
  const double blue[3] = {70, 150, 255};
  int veiled_pixels = 0, over_nothing = 0;
  for (int y = 0; y < plain->height; ++y)
    for (int x = 0; x < plain->width; ++x) {
      const x11shot::Rgb a = plain->color(x, y), b = veiled->color(x, y);
      const double ca[3] = {double(a.r), double(a.g), double(a.b)}, cb[3] = {double(b.r), double(b.g), double(b.b)};
      double num = 0, den = 0;
      for (int c = 0; c < 3; ++c) {
        num += (cb[c] - ca[c]) * (blue[c] - ca[c]);
        den += (blue[c] - ca[c]) * (blue[c] - ca[c]);
      }
      const double t = den > 0 ? num / den : 0;
      // A veil of a tenth of its full opacity and more: the view says the clearing takes light here.
      if (t < 0.1 * 190.0 / 255.0) continue;
      ++veiled_pixels;
      over_nothing += luma8(a) - luma8(cleared->color(x, y)) < 2;
    }
  EXPECT_GT(veiled_pixels, 20000) << "the hazy hills are hardly veiled";
  // The veil once lay on the haze map's estimate, 1.7 % of it where the clearing changes nothing (the light gray
  // patch among them); what remains are edges where the two screenshots' rounding differs.
  EXPECT_LT(over_nothing, veiled_pixels / 200) << "the veil lies where the clearing leaves the photo as it is";
  app.reset();
}

}  // namespace
