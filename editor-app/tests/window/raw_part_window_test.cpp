// Zoomed into a large raw photo past what its reduced copy resolves, the program develops the visible part at
// the zoom's rung without a failure. Both renderers. The screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {


class RawPartWindow : public ProgramWindowTest {
 protected:
  RawPartWindow() : ProgramWindowTest("raw-part", Ending::Killed, 100) {}
};

TEST_P(RawPartWindow, ZoomedInPastTheReducedCopyThePartIsDeveloped) {
  // Large enough that the reduced copy is well below the 100% view.
  const fs::path dng = home_ / "big.dng";
  ASSERT_EQ(synthetic_dng::write("6000 4000", dng), 0) << "the DNG tool failed";
  const fs::path& home = home_;
  ::Window& w = w_;

  start({dng.string()}, {{"EDITOR_PROFILE", "1"}});
  const std::string title = "big.dng \xe2\x80\x94 Kestrava";
  auto shot = wait_for([&](const x11shot::Shot&) { return w && x.title(w) == title; }, 180);
  // The reduced copy's development, before the zoom.
  ASSERT_NE(output_once("RAW whole light made in", std::chrono::seconds(120)).find("RAW whole light made in"),
            std::string::npos);
  ASSERT_TRUE(shot) << "the photo did not open: " << read_text(home / "stderr.txt");
  const auto g = x.geometry(w);
  x.move_pointer(g[0] + g[2] / 2, g[1] + g[3] / 2);
  // 100%, then one step out to 2/3: finer than the reduced copy, so the view's part is developed at 0.7.
  x.press(w, XK_1, {XK_Control_L});
  x.press(w, XK_minus, {XK_Control_L});
  // A part at 100% may come first; the one of the 2/3 view is developed at the 0.7 rung.
  const std::string log = output_once(" at 0.7, ", std::chrono::seconds(120));
  // The part drawn: the window as it stays.
  auto zoomed = x.still(w, std::chrono::seconds(60), 500);
  stop();
  if (zoomed) keep(*zoomed, "zoomed");
  ASSERT_NE(log.find("RAW part on screen: "), std::string::npos) << "no part was developed: " << log;
  // The view's 32-pixel blocks at the rung of 2/3.
  EXPECT_NE(log.find(" at 0.7, "), std::string::npos) << log;
  EXPECT_EQ(log.find("RAW part on screen failed"), std::string::npos) << log;
  ASSERT_TRUE(zoomed);
  // The photo (green grass, coloured balls) fills the canvas, not the grey placeholder of the full size.
  int coloured = 0;
  for (int y = 140; y < zoomed->height - 60; y += 8)
    for (int xx = 70; xx < zoomed->width - 330; xx += 8) {
      const x11shot::Rgb c = zoomed->color(xx, y);
      if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 40) ++coloured;
    }
  EXPECT_GT(coloured, 1000) << "the zoomed view shows no photo";
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawPartWindow, ::testing::Values("opengl", "vulkan"));

}  // namespace
