// Work that ends while nobody touches the program, in the running program with each renderer: once the pointer
// and the keys are still, the frame loop sleeps until something wakes it, and every result of work in the
// background must do so and be drawn. A levels eyedropper's pick shows on the canvas, Export As's preview and
// file size (in Spanish) replace their waiting texts, and a large layered file opened again from Open Recent gets
// its histogram; each after the last input, the pointer left where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "document/document.h"
#include "psd/psd_save.h"

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "x11_shot.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using Image = x11shot::Shot;

// Two greys side by side under a levels adjustment layer, which is the active layer.
Document two_greys_under_levels() {
  Document d;
  d.width = 900;
  d.height = 600;
  Layer l;
  l.id = 1;
  l.name = "Photo";
  RasterRgba16 px = RasterRgba16::filled_rgba16(900, 600, Rgba16{48000, 48000, 48000, 65535});
  for (uint64_t y = 0; y < 600; ++y)
    for (uint64_t x = 0; x < 450; ++x) px.pixel_mut(x, y) = Rgba16{16000, 16000, 16000, 65535};
  l.kind = std::move(px);
  d.layers.push_back(std::move(l));
  d.next_id = 2;
  d.add_adjustment_layer("Levels");
  d.active = 1;
  return d;
}

// A photo larger than the side the program shows a first view of, in two layers.
Document large_layered_photo() {
  Document d;
  d.width = 4000;
  d.height = 3000;
  Layer base;
  base.id = 1;
  base.name = "Photo";
  base.kind = RasterRgba16::filled_rgba16(4000, 3000, Rgba16{52000, 30000, 12000, 65535});
  d.layers.push_back(std::move(base));
  Layer top;
  top.id = 2;
  top.name = "Shade";
  top.opacity = 0.5f;
  RasterRgba16 shade = RasterRgba16::zeroed(4000, 3000);
  for (uint64_t y = 0; y < 3000; ++y)
    for (uint64_t x = 0; x < 1500; ++x) shade.pixel_mut(x, y) = Rgba16{6000, 20000, 50000, 65535};
  top.kind = std::move(shade);
  d.layers.push_back(std::move(top));
  d.next_id = 3;
  d.active = 1;
  return d;
}


// A toast above the status line: the border of its box, a long run of grey 66. While one shows, the program draws
// a frame every quarter of a second; the tests act once it has gone, so that nothing but the results wakes it.
bool toast_shown(const Image& s) {
  for (int y = s.height - 160; y < s.height - 40; ++y) {
    int run = 0;
    for (int x = s.width / 2 - 300; x < s.width / 2 + 300; ++x) {
      run = s.grey(x, y, 66, 1) ? run + 1 : 0;
      if (run >= 80) return true;
    }
  }
  return false;
}

// The pixels of the histogram's box in the top right corner of the side column that are its blue curve.
int histogram_curve(const Image& s) {
  int n = 0;
  for (int y = 80; y < 200 && y < s.height; ++y)
    for (int x = s.width * 2 / 3; x < s.width; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      n += c.b > 150 && c.b > c.r + 40;
    }
  return n;
}

// The dialog's preview box: pixels of the photo's teal at its full brightness (the canvas beneath the dialog is
// darkened).
int teal_preview(const Image& s) {
  int n = 0;
  for (int y = 150; y < s.height - 150; y += 2)
    for (int x = 200; x < s.width / 2 + 200; x += 2) {
      const x11shot::Rgb c = s.color(x, y);
      n += c.g > 110 && c.b > 100 && c.r < 90;
    }
  return n;
}

// The file size line of Export As, found above the dialog's blue button at the bottom of its right column: lit
// once the estimate for the format shown has come, dim while it is computed (or of another format).
std::optional<bool> estimate_lit(const Image& s) {
  const int x0 = s.width / 2 + 120, x1 = std::min(s.width, s.width / 2 + 480);
  int button_top = -1;
  for (int y = 150; y < s.height - 100 && button_top < 0; ++y)
    for (int x = x0; x < x1; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      if (c.b > 200 && c.r < 120 && c.g > 100 && c.g < 210) {
        button_top = y;
        break;
      }
    }
  if (button_top < 0) return std::nullopt;
  int brightest = 0;
  for (int y = button_top - 45; y < button_top - 6; ++y)
    for (int x = x0; x < x1; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      if (std::abs(c.r - c.g) < 10 && std::abs(c.g - c.b) < 10) brightest = std::max(brightest, int(c.g));
    }
  if (brightest < 120) return std::nullopt;  // no text there: not the dialog
  return brightest > 200;
}

class BackgroundResultsWindow : public ProgramWindowTest {
 protected:
  BackgroundResultsWindow() : ProgramWindowTest("background-results", Ending::Killed, 100, Homes::PerTest) {}

  // Once the toast that tells of the opened file has come and gone: the program then sleeps until woken.
  void wait_out_the_opening_toast() {
    std::optional<Image> s = wait_for(toast_shown, 30);
    ASSERT_TRUE(s && toast_shown(*s)) << "no toast told of the opened file";
    s = wait_for([](const Image& i) { return i.width > 0 && !toast_shown(i); }, 30);
    ASSERT_TRUE(s && !toast_shown(*s)) << "the toast stayed";
  }

  // The window once it changed from `before` and then held still for a moment.
  std::optional<Image> settled(const Image& before) {
    std::optional<Image> s = changed_from(before);
    if (!s) return s;
    return x.still(w_).value_or(*s);
  }
};

TEST_P(BackgroundResultsWindow, LevelsEyedropperPickShowsOnTheCanvasWithThePointerStill) {
  const fs::path file = home_ / "greys.psd";
  ASSERT_TRUE(psd::save_document_psd(two_greys_under_levels(), file, false, std::nullopt));
  start({file.string()});
  // The dark half left of the canvas's middle, the light one right of it.
  const auto greys = [](const Image& s, int dark) { return s.grey(200, 620, dark, 5) && s.grey(800, 620, 187, 5); };
  std::optional<Image> shot = wait_for([&](const Image& s) { return editing(s) && greys(s, 62); }, 90);
  ASSERT_TRUE(shot && greys(*shot, 62)) << "the photo never showed";
  ASSERT_NO_FATAL_FAILURE(wait_out_the_opening_toast());
  shot = x.still(w_);
  ASSERT_TRUE(shot);

  // The black eyedropper from the command palette.
  x.press(w_, XK_k, {XK_Control_L});
  shot = settled(*shot);
  ASSERT_TRUE(shot) << "Ctrl+K showed no palette";
  type("black eye");
  shot = settled(*shot);
  ASSERT_TRUE(shot);
  keep(*shot, "palette");
  x.press(w_, XK_Return);
  shot = settled(*shot);
  ASSERT_TRUE(shot);

  // A click on the dark half, and then nothing: its grey becomes the black point.
  pointer_to(300, 480);
  ProgramDisplay::pause(300);  // the hand comes to rest before it clicks
  button(true);
  button(false);
  shot = wait_for([&](const Image& s) { return s.grey(200, 620, 0, 8) && !s.grey(800, 620, 0, 40); }, 30);
  ASSERT_TRUE(shot);
  keep(*shot, "picked");
  EXPECT_TRUE(shot->grey(200, 620, 0, 8)) << "the canvas still shows the photo before the pick: "
                                           << int(shot->color(200, 620).g);
  EXPECT_GT(shot->color(800, 620).g, 100) << "the light half went dark too";
}

TEST_P(BackgroundResultsWindow, ExportPreviewAndFileSizeArriveWithoutInput) {
  const fs::path file = home_ / "teal.png";
  ASSERT_EQ(std::system(("convert -size 4000x3000 xc:'rgb(40,150,140)' -attenuate 0.4 +noise Gaussian "
                         "-type TrueColor '" + file.string() + "'").c_str()),
            0);
  start({file.string()}, {{"LANGUAGE", "es"}, {"LANG", "es_ES.UTF-8"}});
  const auto photo = [](const Image& s) {
    const x11shot::Rgb c = s.color(s.width / 3, s.height / 2);
    return editing(s) && c.g > 110 && c.r < 90;
  };
  std::optional<Image> shot = wait_for(photo, 90);
  ASSERT_TRUE(shot && photo(*shot)) << "the photo never showed";
  ASSERT_NO_FATAL_FAILURE(wait_out_the_opening_toast());
  // The pointer rests on the status line, away from the dialog, and stays there.
  pointer_to(40, shot->height - 12);
  shot = x.still(w_);
  ASSERT_TRUE(shot);

  // Export As from its keys: the preparation, then the preview with its file size, each in the background.
  x.press(w_, XK_w, {XK_Control_L, XK_Alt_L, XK_Shift_L});
  shot = wait_for([](const Image& s) { return teal_preview(s) > 5000 && estimate_lit(s) == true; }, 60);
  ASSERT_TRUE(shot);
  keep(*shot, "export");
  EXPECT_GT(teal_preview(*shot), 5000) << "the preview never came";
  EXPECT_EQ(estimate_lit(*shot), std::optional<bool>(true)) << "the file size never came";
}

TEST_P(BackgroundResultsWindow, HistogramShowsWhenALargeFileIsOpenedAgain) {
  const fs::path file = home_ / "large.psd";
  ASSERT_TRUE(psd::save_document_psd(large_layered_photo(), file, false, std::nullopt));
  start({file.string()});
  const auto shown = [](const Image& s) { return editing(s) && histogram_curve(s) > 100; };
  std::optional<Image> shot = wait_for(shown, 90);
  ASSERT_TRUE(shot && shown(*shot)) << "the photo never showed with its histogram";

  // Closed, then opened again from File > Open Recent, where the pointer then rests.
  x.press(w_, XK_w, {XK_Control_L});
  shot = wait_for([](const Image& s) { return s.width > 0 && !editing(s); }, 30);
  ASSERT_TRUE(shot && !editing(*shot)) << "Ctrl+W did not close the tab";
  pointer_to(54, 20);
  ProgramDisplay::pause(200);
  button(true);
  button(false);
  shot = settled(*shot);
  ASSERT_TRUE(shot);
  pointer_to(84, 74);
  shot = settled(*shot);
  ASSERT_TRUE(shot) << "no Open Recent list";
  keep(*shot, "recent");
  pointer_to(300, 74);
  ProgramDisplay::pause(150);
  pointer_to(372, 74);
  ProgramDisplay::pause(300);
  button(true);
  button(false);
  shot = wait_for(shown, 60);
  ASSERT_TRUE(shot);
  keep(*shot, "reopened");
  EXPECT_TRUE(editing(*shot)) << "the file did not open again";
  EXPECT_GT(histogram_curve(*shot), 100) << "the histogram stayed empty";
}

INSTANTIATE_TEST_SUITE_P(Renderers, BackgroundResultsWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
