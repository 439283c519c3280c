// Development masks in the running program, both renderers: a DNG whose sidecar carries a mask opens; Shift+R
// and a drag stretch out a radial mask, shown in red with its handles while the mask window stands in the panel;
// Shift+K shows the brush cursor and a drag paints a stroke. The screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// A drag on the photo. The program queues its input and hands it over a change per frame, so even frames of a few
// hundred milliseconds (lavapipe while the photo develops) take the press, the motion and the release in turn.
void drag_on(const ProgramDisplay& x, ::Window w, int x0, int y0, int dx, int dy) { x.drag(w, x0, y0, dx, dy); }

// A plain click: with `quick` the press and the release reach the program together (one poll of the window
// system may take both), else the button is held down for a moment as a slower hand does (the place of a held
// click must not move); no motion between them.
void click_on(const ProgramDisplay& x, ::Window w, int x0, int y0, bool quick) {
  const auto g = x.geometry(w);
  x.move_pointer(g[0] + x0, g[1] + y0);
  x.user().button(true, 1, !quick);
  if (!quick) ProgramDisplay::pause(400);  // the slow click itself
  x.user().button(false);
}

// Screenshots until at least `least` pixels turned red against `before`, for up to 60 s; the last one.
std::optional<x11shot::Shot> wait_for_red(const ProgramDisplay& x, ::Window w, const x11shot::Shot& before,
                                          int least) {
  std::optional<x11shot::Shot> shot;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    shot = x.capture(w);
    if (shot && reddened(before, *shot) >= least) break;
    ProgramDisplay::pause(200);
  }
  return shot;
}

// The program started with the renderer on a fresh 900 x 600 DNG in the test's own home (with `prepare` run on
// the photo first), once its window shows the developed scene; killed at the end.
class RawMasksWindow : public ProgramWindowTest {
 protected:
  RawMasksWindow() : ProgramWindowTest("raw-masks", Ending::Killed, 200, Homes::PerTest) {}
  const fs::path& home = home_;
  ::Window& w = w_;
  std::optional<x11shot::Shot> shot;
  std::array<int, 4> g{};
  int cx = 0, cy = 0;

  void open_photo(bool (*prepare)(const fs::path&) = nullptr) {
    const fs::path dng = home / "scene.dng";
    ASSERT_EQ(synthetic_dng::write("900 600", dng), 0) << "the DNG tool failed";
    if (prepare) {
      ASSERT_TRUE(prepare(dng));
    }
    start({dng.string()});
    shot = wait_for([](const x11shot::Shot& s) { return shows_developed_scene(s); }, 120);
    ASSERT_TRUE(shot) << read_text(home / "stderr.txt");
    g = x.geometry(w);
    cx = g[2] * 35 / 100;
    cy = g[3] / 2;
  }
  // The pointer off the photo, so the handles and the cursor stay out of the screenshots' count.
  void away() { x.move_pointer(g[0] + 20, g[1] + g[3] - 20); }
};

}  // namespace

TEST_P(RawMasksWindow, RadialMaskInRedWithHandlesAndTheBrushCursor) {
  open_photo(write_sidecar_with_mask);
  if (IsSkipped() || HasFatalFailure()) return;

  // Shift+R and a drag on the photo: a radial mask centred where it began, fresh, so shown in red with its
  // handles.
  x.press(w, XK_R, {XK_Shift_L});
  // The masks' section opened by the shortcut.
  const auto before = x.changed_from(w, *shot);
  ASSERT_TRUE(before);
  EXPECT_LT(reddened(*shot, *before), 20) << "no mask is shown in red before one is chosen";
  // Dragged out from the centre, 150 points across and 90 down: the radii of the oval.
  drag_on(x, w, cx, cy, 150, 90);
  // Away from the handles, so that the screenshot shows them undisturbed.
  x.move_pointer(g[0] + 20, g[1] + g[3] - 20);
  const auto red = wait_for_red(x, w, *before, 201);
  ASSERT_TRUE(red);
  keep(*red, "radial");
  EXPECT_GT(reddened(*before, *red), 200) << "the new radial mask is not shown in red";

  // Shift+K: the brush; over the photo its cursor replaces the pointer.
  x.press(w, XK_K, {XK_Shift_L});
  x.move_pointer(g[0] + cx - 120, g[1] + cy - 80);
  auto cursor = x.changed_from(w, *red);
  ASSERT_TRUE(cursor);
  keep(*cursor, "brush");
  // A stroke makes a brush mask; once its coverage is computed it shows in red too.
  drag_on(x, w, cx - 200, cy + 120, 160, 0);
  auto stroke = x.changed_from(w, *cursor, std::chrono::seconds(60));
  ASSERT_TRUE(stroke);
  keep(*stroke, "stroke");
}

// A plain click places a part of the default shape centred on it: Shift+R and a quick click give a radial mask,
// Shift+M and a slow click a linear one (a new mask each time, fresh, so shown in red). The pointer leaves the
// photo before each screenshot so the handles and the cursor stay out of the count.
TEST_P(RawMasksWindow, AClickPlacesARadialAndALinearPart) {
  open_photo();
  if (IsSkipped() || HasFatalFailure()) return;

  x.press(w, XK_R, {XK_Shift_L});
  away();
  const auto plain = x.changed_from(w, *shot);
  ASSERT_TRUE(plain);
  click_on(x, w, cx, cy, true);
  away();
  const auto radial = wait_for_red(x, w, *plain, 300);
  ASSERT_TRUE(radial);
  keep(*radial, "click-radial");
  EXPECT_GE(reddened(*plain, *radial), 300) << "a click in radial mode placed no radial part";

  // The linear part is full above the click and gone below it: red reaches the photo's top, where the radial
  // oval (a quarter of the frame round the middle) never did.
  x.press(w, XK_M, {XK_Shift_L});
  click_on(x, w, cx, cy + 40, false);
  away();
  const auto linear = wait_for_red(x, w, *radial, 150);
  ASSERT_TRUE(linear);
  keep(*linear, "click-linear");
  EXPECT_GE(reddened(*radial, *linear), 150) << "a click in linear mode placed no linear part";
}

// With the mask brush on, a drag begun with Ctrl and Alt held sizes the mask brush (not the painting brush, the
// program's first tool) and paints nothing: 100 points to the right adds 200 points of diameter, 112 points up
// makes it hard. The stroke painted next lays a broad, solid
// band of red where the brush at its start size (about 57 points, soft) would have drawn a thin one.
TEST_P(RawMasksWindow, ACtrlAltDragSizesTheMaskBrush) {
  open_photo();
  if (IsSkipped() || HasFatalFailure()) return;

  x.press(w, XK_K, {XK_Shift_L});
  away();
  const auto plain = x.changed_from(w, *shot);
  ASSERT_TRUE(plain);
  for (KeySym k : {XK_Control_L, XK_Alt_L}) x.user().key(k, true, false);
  x.user().sync();
  drag_on(x, w, cx - 100, cy, 100, -112);
  for (KeySym k : {XK_Alt_L, XK_Control_L}) x.user().key(k, false, false);
  x.user().sync();
  away();
  // Nothing must change on the photo: the window once it stands still.
  const auto sized = x.still(w);
  ASSERT_TRUE(sized);
  EXPECT_LT(reddened(*plain, *sized), 20) << "the sizing drag painted";

  drag_on(x, w, cx - 120, cy, 80, 0);
  away();
  const auto band = wait_for_red(x, w, *plain, 2000);
  ASSERT_TRUE(band);
  keep(*band, "sized-stroke");
  EXPECT_GE(reddened(*plain, *band), 2000) << "the stroke after the sizing drag is not the broad, hard one";
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawMasksWindow, ::testing::Values("opengl", "vulkan"));
