// The raw development panel in the running program: a DNG opened shows the panel in the side column, and a
// drag of its exposure slider with the pointer develops the photo brighter on the canvas. Both renderers; the
// screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {


// The knobs of the sliders in the right part of the window above `max_y`, top to bottom: runs of at least five
// pixels of the knob's light grey on one row, rows within 8 pixels of each other counted as one knob.
std::vector<std::pair<int, int>> slider_knobs(const x11shot::Shot& s, int min_x, int max_y) {
  std::vector<std::pair<int, int>> knobs;
  for (int y = 0; y < std::min(max_y, s.height); ++y) {
    int run = 0;
    for (int x = min_x; x < s.width; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      const bool knob = c.r >= 200 && c.r <= 216 && std::abs(c.r - c.g) <= 3 && std::abs(c.r - c.b) <= 3;
      run = knob ? run + 1 : 0;
      if (run == 5) {
        if (knobs.empty() || y - knobs.back().second > 8) knobs.push_back({x - 2, y});
        break;
      }
    }
  }
  return knobs;
}

class RawPanelWindow : public ProgramWindowTest {
 protected:
  RawPanelWindow() : ProgramWindowTest("raw-panel", Ending::Killed, 200) {}
};

}  // namespace

TEST_P(RawPanelWindow, DraggingExposureBrightensTheDevelopedPhoto) {
  const fs::path dng = home_ / "scene.dng";
  ASSERT_EQ(synthetic_dng::write("900 600", dng), 0) << "the DNG tool failed";
  start({dng.string()}, {{"EDITOR_PROFILE", "1"}});
  auto before = wait_for([](const x11shot::Shot& s) { return shows_developed_scene(s); }, 120);
  ASSERT_TRUE(before) << read_text(home_ / "stderr.txt");
  ::Window& w = w_;
  // Below 100 %, where the canvas shows the developed layer itself.
  x.press(w, XK_minus, {XK_Control_L});
  before = x.changed_from(w, *before, std::chrono::seconds(60));
  ASSERT_TRUE(before);
  keep(*before, "before");
  // One notch of the wheel over the panel brings its light sliders into view.
  const auto g = x.geometry(w);
  x.move_pointer(g[0] + g[2] - 150, g[1] + 400);
  x.user().button(true, 5, false);
  button(false, 5);
  // The panel's knobs above the layers panel: temperature, tint, then exposure. Waited for, not taken from the
  // first change: the full-size development finishing can change the window before the scroll is drawn.
  std::vector<std::pair<int, int>> knobs;
  const auto scrolled = wait_for(
      [&](const x11shot::Shot& s) {
        knobs = slider_knobs(s, g[2] - 300, g[3] * 2 / 3);
        return knobs.size() >= 3;
      },
      30);
  ASSERT_TRUE(scrolled);
  ASSERT_GE(knobs.size(), 3u) << "the panel's sliders were not found";
  const auto [kx, ky] = knobs[2];
  x.drag(w, kx, ky, 90, 0);
  // The preview is developed again, then the full size once the pointer has rested after the release.
  const double b0 = canvas_brightness(*before, 0.2, 0.6, 0.25, 0.75);
  const std::optional<x11shot::Shot> after =
      wait_for([&](const x11shot::Shot& s) { return canvas_brightness(s, 0.2, 0.6, 0.25, 0.75) > b0 + 10.0; }, 40);
  ASSERT_TRUE(after);
  keep(*after, "after");
  stop();
  const double b1 = canvas_brightness(*after, 0.2, 0.6, 0.25, 0.75);
  // Two stops up: the mean rises less than twofold, the highlights being rolled off.
  EXPECT_GT(b1, b0 + 10.0) << "the canvas did not get brighter: " << b0 << " -> " << b1;
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawPanelWindow, ::testing::Values("opengl", "vulkan"));
