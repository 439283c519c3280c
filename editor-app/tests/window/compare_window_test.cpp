// The before/after comparison of a raw photo in the program itself: a DNG whose saved development brightens it
// by one and a half stops opens developed with it; the comparison's shortcut (backslash) then shows "before",
// the photo redeveloped with neutral settings, and pressing it again shows "after" once more; the canvas's Split
// switch shows "before" left of the divider and "after" right of it. The screenshots are kept beside the test
// binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "develop/sidecar.h"

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {

// The program on OpenGL.
class CompareWindow : public ProgramWindowTest {
 protected:
  CompareWindow() : ProgramWindowTest("compare", Ending::Killed, 50, "opengl") {}
};

TEST_F(CompareWindow, BeforeShowsTheRawPhotoWithoutItsDevelopment) {
  const fs::path& home = home_;
  ::Window& w = w_;
  const fs::path dng = home / "photo.dng";
  ASSERT_EQ(synthetic_dng::write("640 424", dng), 0) << "the DNG tool failed";
  // The development saved for this very photo: one and a half stops brighter.
  std::ifstream in(dng, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PhotoSidecar saved;
  saved.fingerprint = photo_fingerprint(bytes);
  saved.develop.exposure = 1.5f;
  ASSERT_TRUE(save_sidecar(dng, saved).ok());

  start({dng.string()});
  const std::string title = "photo.dng \xe2\x80\x94 Kestrava";
  auto after = wait_for([&](const x11shot::Shot& s) { return w && x.title(w) == title && shows_developed_scene(s); },
                        90);
  // The full-size development follows the opening one; the canvas settles (unchanged for a second) before it is
  // compared.
  if (after && w) after = x.still(w, std::chrono::seconds(60), 1000);
  ASSERT_TRUE(after && shows_developed_scene(*after)) << read_text(home / "stderr.txt");
  keep(*after, "after");
  const double bright = canvas_brightness(*after);

  x.press(w, XK_backslash);
  std::optional<x11shot::Shot> before =
      wait_for([&](const x11shot::Shot& s) { return canvas_brightness(s) < bright - 20; }, 60);
  if (before) keep(*before, "before");
  const double dark = before ? canvas_brightness(*before) : 0;
  // Still the photo, not an empty canvas: the scene's colours are there.
  const bool before_is_photo = before && shows_developed_scene(*before);

  x.press(w, XK_backslash);
  std::optional<x11shot::Shot> again =
      wait_for([&](const x11shot::Shot& s) { return std::abs(canvas_brightness(s) - bright) < 3; }, 20);
  // The Split switch at the canvas's bottom right corner: the divider starts in the middle of the photo.
  const double after_left = canvas_brightness(*after, 0.12, 0.36), after_right = canvas_brightness(*after, 0.44, 0.72);
  std::optional<x11shot::Shot> split;
  if (again) {
    x.drag(w, 1013, 811, 0, 0);
    split = wait_for([&](const x11shot::Shot& s) { return canvas_brightness(s, 0.12, 0.36) < after_left - 20; }, 20);
    if (split) keep(*split, "split");
  }
  const std::string log = read_text(home / "stderr.txt");
  stop();
  ASSERT_TRUE(before) << "no before image: " << log;
  EXPECT_LT(dark, bright - 20) << log;
  EXPECT_TRUE(before_is_photo);
  ASSERT_TRUE(again);
  EXPECT_NEAR(canvas_brightness(*again), bright, 3.0);
  ASSERT_TRUE(split);
  EXPECT_LT(canvas_brightness(*split, 0.12, 0.36), after_left - 20);
  EXPECT_NEAR(canvas_brightness(*split, 0.44, 0.72), after_right, 4.0);
  EXPECT_EQ(log.find("before/after:"), std::string::npos) << log;
}

}  // namespace
