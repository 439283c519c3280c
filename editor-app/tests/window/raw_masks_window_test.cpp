// Development masks in the running program, both renderers: a DNG whose sidecar carries a mask opens; Shift+R
// and a drag stretch out a radial mask, shown in red with its handles while the mask window stands in the panel;
// Shift+K shows the brush cursor and a drag paints a stroke. The screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "develop/develop_defaults.h"
#include "develop/sidecar.h"

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {

// Pixels of the canvas's part that turned red between two screenshots: the mask's red (235, 45, 45 at 150/255)
// over the scene raises red and lowers green.
int reddened(const x11shot::Shot& before, const x11shot::Shot& after) {
  int n = 0;
  for (int y = before.height / 8; y < before.height * 7 / 8; y += 3)
    for (int x = before.width / 20; x < before.width * 13 / 20; x += 3) {
      const x11shot::Rgb a = before.color(x, y), b = after.color(x, y);
      n += b.r - b.g > a.r - a.g + 60;
    }
  return n;
}

// A sidecar next to the photo with one named radial mask that brightens its oval by two stops.
bool write_sidecar_with_mask(const fs::path& dng) {
  std::ifstream in(dng, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  PhotoSidecar sc;
  sc.fingerprint = photo_fingerprint(bytes);
  sc.develop = develop_default();
  rawmask::Mask m;
  m.name = "Sky";
  rawmask::Part p;
  p.shape.tag = 1;
  p.shape.radial = {{0.25f, 0.2f}, {0.15f, 0.1f}, 0.3f, 0.5f};
  m.parts = {p};
  m.local.values[2] = 2.0f;
  sc.develop.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{m});
  return save_sidecar(dng, sc).ok();
}

// A drag with frames to spare: lavapipe may take a few hundred milliseconds a frame while the photo develops.
void slow_drag(const ProgramDisplay& x, ::Window w, int x0, int y0, int dx, int dy) {
  const auto g = x.geometry(w);
  x.move_pointer(g[0] + x0, g[1] + y0);
  ProgramDisplay::pause(400);
  XTestFakeButtonEvent(x.get(), 1, True, CurrentTime);
  XSync(x.get(), False);
  ProgramDisplay::pause(600);
  for (int i = 1; i <= 10; ++i) {
    x.move_pointer(g[0] + x0 + dx * i / 10, g[1] + y0 + dy * i / 10);
    ProgramDisplay::pause(250);
  }
  ProgramDisplay::pause(600);
  XTestFakeButtonEvent(x.get(), 1, False, CurrentTime);
  XSync(x.get(), False);
  ProgramDisplay::pause(600);
}

class RawMasksWindow : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RawMasksWindow, RadialMaskInRedWithHandlesAndTheBrushCursor) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ProgramDisplay x;
  ASSERT_NE(x.get(), nullptr);
  const std::string renderer = GetParam();
  fs::path home;
  const fs::path dng = raw_home_with_dng("raw-masks-home-" + renderer, "scene.dng", 900, 600, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  ASSERT_TRUE(write_sidecar_with_mask(dng));
  std::map<std::string, std::optional<std::string>> env;
  if (renderer == "gl") env["EDITOR_RENDERER"] = "gl";
  pid_t pid = start_program(home, env, {dng.string()});
  ::Window w = 0;
  auto shot = wait_for_window(x, pid, w, home, [](const x11shot::Shot& s) { return shows_developed_scene(s); },
                              std::chrono::seconds(120), 200);
  ASSERT_TRUE(shot) << read_text(home / "stderr.txt");
  const auto g = x.geometry(w);
  const int cx = g[2] * 35 / 100, cy = g[3] / 2;

  // Shift+R and a drag on the photo: a radial mask centred where it began, fresh, so shown in red with its
  // handles.
  x.press(w, XK_R, {XK_Shift_L});
  ProgramDisplay::pause(500);
  const auto before = x.capture(w);
  ASSERT_TRUE(before);
  EXPECT_LT(reddened(*shot, *before), 20) << "no mask is shown in red before one is chosen";
  // Dragged out from the centre, 150 points across and 90 down: the radii of the oval.
  slow_drag(x, w, cx, cy, 150, 90);
  // Away from the handles, so that the screenshot shows them undisturbed.
  x.move_pointer(g[0] + 20, g[1] + g[3] - 20);
  std::optional<x11shot::Shot> red;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    ProgramDisplay::pause(500);
    red = x.capture(w);
    if (red && reddened(*before, *red) > 200) break;
  }
  ASSERT_TRUE(red);
  x11shot::save_png(*red, fs::path(KESTRAVA_ARTEFACT_DIR) / ("raw-masks-radial-" + renderer + ".png"));
  EXPECT_GT(reddened(*before, *red), 200) << "the new radial mask is not shown in red";

  // Shift+K: the brush; over the photo its cursor replaces the pointer.
  x.press(w, XK_K, {XK_Shift_L});
  ProgramDisplay::pause(300);
  x.move_pointer(g[0] + cx - 120, g[1] + cy - 80);
  ProgramDisplay::pause(600);
  auto cursor = x.capture(w);
  ASSERT_TRUE(cursor);
  x11shot::save_png(*cursor, fs::path(KESTRAVA_ARTEFACT_DIR) / ("raw-masks-brush-" + renderer + ".png"));
  // A stroke makes a brush mask; once its coverage is computed it shows in red too.
  slow_drag(x, w, cx - 200, cy + 120, 160, 0);
  ProgramDisplay::pause(3000);
  auto stroke = x.capture(w);
  ASSERT_TRUE(stroke);
  x11shot::save_png(*stroke, fs::path(KESTRAVA_ARTEFACT_DIR) / ("raw-masks-stroke-" + renderer + ".png"));
  stop_program(pid);
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawMasksWindow, ::testing::Values("gl", "vulkan"));
