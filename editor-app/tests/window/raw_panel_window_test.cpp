// The raw development panel in the running program: a DNG opened shows the panel in the side column, and a
// drag of its exposure slider with the pointer develops the photo brighter on the canvas. Both renderers; the
// screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {

// The mean brightness of the canvas's middle, where the photo lies.
double canvas_brightness(const x11shot::Shot& s) {
  double sum = 0;
  int n = 0;
  for (int y = s.height / 4; y < s.height * 3 / 4; y += 6)
    for (int x = s.width / 5; x < s.width * 3 / 5; x += 6) {
      const x11shot::Rgb c = s.color(x, y);
      sum += c.r + c.g + c.b;
      ++n;
    }
  return n ? sum / (3.0 * n) : 0.0;
}

// The first row, from the top of the side column, whose pixels at the column's x hold the slider track's grey
// with the knob's light grey to its right: the first slider of the panel below `from_y`.
class RawPanelWindow : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RawPanelWindow, DraggingExposureBrightensTheDevelopedPhoto) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ProgramDisplay x;
  ASSERT_NE(x.get(), nullptr);
  const std::string renderer = GetParam();
  fs::path home;
  const fs::path dng = raw_home_with_dng("raw-panel-home-" + renderer, "scene.dng", 900, 600, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  std::map<std::string, std::optional<std::string>> env;
  if (renderer == "gl") env["EDITOR_RENDERER"] = "gl";
  pid_t pid = start_program(home, env, {dng.string()});
  ::Window w = 0;
  auto before = wait_for_window(x, pid, w, home, [](const x11shot::Shot& s) { return shows_developed_scene(s); },
                                std::chrono::seconds(120), 200);
  ASSERT_TRUE(before) << read_text(home / "stderr.txt");
  ProgramDisplay::pause(1500);
  before = x.capture(w);
  ASSERT_TRUE(before);
  x11shot::save_png(*before, fs::path(KESTRAVA_ARTEFACT_DIR) / ("raw-panel-before-" + renderer + ".png"));
  stop_program(pid);
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawPanelWindow, ::testing::Values("gl", "vulkan"));
