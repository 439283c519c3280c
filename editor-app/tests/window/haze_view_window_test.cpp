// The haze view on the synthetic scene (blue sky, hazy far hills, a meadow with a colour checker and a star chart),
// with the whole program drawn in a window of the test run's X server: the veil lies where the development's
// clearing darkens the photo, not over what it leaves. Screenshots of the photo, its veil and its development at
// +100 are kept beside the binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "features/develop/canvas/haze_veil.h"
#include "features/develop/shared/raw_view_state.h"

#include "app_window.h"
#include "host/library_seam.h"
#include "raw_scene.h"

namespace {

namespace fs = std::filesystem;

int luma8(const x11shot::Rgb& c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

TEST(HazeViewWindow, TheVeilLiesWhereTheClearingDarkens) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  fs::path home;
  const fs::path dng = raw_home_with_dng("haze-view", "scene.dng", 1500, 1000, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  AppWindow h("vulkan", AppWindow::raw_options({.title = "haze view", .height = 900}));
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  const auto developed = [&] { return raw_developed(*app); };

  h.frames(5);
  feature::Context(*app).library().show(false);
  app->files.open_path(dng);
  ASSERT_TRUE(h.until([&] { return developed(); }, 240)) << "the photo did not open developed";
  h.frames(10);
  const std::optional<x11shot::Shot> plain = h.shot("haze-view-photo");
  ASSERT_TRUE(plain);

  feature::Context(*app).state<feature::RawViewState>().haze_view = true;
  const HazeVeilCache& veil = feature::Context(*app).state<HazeVeilCache>();
  ASSERT_TRUE(h.until([&] { return veil.texture != nullptr; }, 240)) << "no veil was made";
  h.frames(10);
  const std::optional<x11shot::Shot> veiled = h.shot("haze-view-veil");
  ASSERT_TRUE(veiled);

  feature::Context(*app).state<feature::RawViewState>().haze_view = false;
  h.edit([](Develop& d) { d.dehaze = 100; });
  ASSERT_TRUE(h.until([&] { return developed(); }, 240)) << "the dehazed photo was not developed";
  h.frames(10);
  const std::optional<x11shot::Shot> cleared = h.shot("haze-view-dehazed");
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
}

}  // namespace
