// The library thumbnail of a raw photo open in a tab follows its edits in the running program, in English on
// Vulkan and in Spanish on OpenGL: the photo turned black and white, the pointer then left still (the window sleeps while
// nothing happens), and the library shown afterwards has the brighter thumbnail. The screenshots are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace {

namespace fs = std::filesystem;

// How much the library's grid changed between two screenshots, where the photo's thumbnail is the only picture:
// the mean difference of its pixels' channels.
double grid_change(const x11shot::Shot& a, const x11shot::Shot& b) {
  double sum = 0;
  int n = 0;
  for (int y = 130; y < std::min(a.height, b.height) * 3 / 4; y += 2)
    for (int x = 8; x < std::min(a.width, b.width) * 2 / 3; x += 2) {
      const x11shot::Rgb p = a.color(x, y), q = b.color(x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
      ++n;
    }
  return n ? sum / (3.0 * n) : 0.0;
}

// The development panel's treatment row, where "Color" is the selected (accent) button: the row's middle and the
// right end of that button, found among the side column's rows below the histogram.
std::optional<std::pair<int, int>> colour_button_end(const x11shot::Shot& s) {
  int best_y = -1, best_n = 0, best_end = 0;
  for (int y = 180; y < s.height * 2 / 3; ++y) {
    int n = 0, end = 0;
    for (int x = s.width - 320; x < s.width - 20; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      if (std::abs(c.r - 240) <= 8 && std::abs(c.g - 166) <= 8 && std::abs(c.b - 58) <= 8) {
        ++n;
        end = x;
      }
    }
    if (n > best_n) best_y = y, best_n = n, best_end = end;
  }
  if (best_n < 60) return std::nullopt;
  return std::make_pair(best_end, best_y);
}

// What the library's grid shows of the photo, the only picture in it: the scene's sky and bricks in colour,
// a black and white picture, or nothing yet (the grid's cells are one grey).
enum class Thumbnail { Nothing, Colour, Grey };
Thumbnail grid_thumbnail(const x11shot::Shot& s) {
  bool blue = false, red = false;
  int bright = 0;
  // Below the library's bar (its size slider is orange) and left of the side column.
  for (int y = 200; y < s.height * 3 / 4; y += 2)
    for (int x = 8; x < s.width * 2 / 3; x += 2) {
      const x11shot::Rgb c = s.color(x, y);
      blue = blue || c.b - c.r > 50;
      red = red || c.r - c.b > 50;
      bright += (c.r + c.g + c.b) / 3 > 200;
    }
  if (blue && red) return Thumbnail::Colour;
  if (blue || red) return Thumbnail::Nothing;  // part of a picture, still being drawn
  // The clouds: far more than the cell's texts and its badge of edits.
  return bright > 150 ? Thumbnail::Grey : Thumbnail::Nothing;
}

// The scene developed in black and white across the canvas: bright clouds and dark bricks, no colour.
bool shows_grey_scene(const x11shot::Shot& s) {
  int darkest = 255, brightest = 0;
  for (int y = s.height / 4; y < s.height * 7 / 8; y += 20)
    for (int x = s.width / 10; x < s.width * 7 / 10; x += 20) {
      const x11shot::Rgb c = s.color(x, y);
      if (std::abs(c.b - c.r) > 30 || std::abs(c.g - c.r) > 30) return false;
      darkest = std::min(darkest, (c.r + c.g + c.b) / 3);
      brightest = std::max(brightest, (c.r + c.g + c.b) / 3);
    }
  return brightest - darkest > 120;
}

class OpenPhotoThumbnailWindow : public ProgramWindowTest {
 protected:
  OpenPhotoThumbnailWindow() : ProgramWindowTest("open-thumbnail", Ending::Killed, 200) {}
};

TEST_P(OpenPhotoThumbnailWindow, TheLibraryShowsTheEditsOfAnOpenRaw) {
  const bool spanish = std::string(renderer()) == "opengl";
  fs::path dng_home;
  const fs::path dng = raw_home_with_dng(std::string("open-thumbnail-photo-") + renderer(), "scene.dng", 900, 600,
                                         dng_home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  const std::string locale = spanish ? "es_ES.UTF-8" : "en_US.UTF-8";
  start({dng.string()}, {{"LANG", locale}, {"LC_ALL", locale}, {"LANGUAGE", std::nullopt}});
  auto shot = wait_for([](const x11shot::Shot& s) { return shows_developed_scene(s); }, 180);
  ASSERT_TRUE(shot && shows_developed_scene(*shot)) << read_text(home_ / "stderr.txt");
  const auto g = x.geometry(w_);
  // The tabs under the options bar: the library's first, then the photo's.
  const int tabs_y = 103, library_x = 100, photo_x = 135;
  auto click = [&](int wx, int wy) {
    click_at(wx, wy);
    pointer_to(g[2] / 3, g[3] - 40);  // out of the way, and still from then on
  };

  // The library with the thumbnail the photo has when it opens: in colour.
  click(library_x, tabs_y);
  shot = wait_for([](const x11shot::Shot& s) { return grid_thumbnail(s) == Thumbnail::Colour; }, 120);
  ASSERT_TRUE(shot && grid_thumbnail(*shot) == Thumbnail::Colour) << "the library showed no thumbnail of the photo";
  shot = x.still(w_, std::chrono::seconds(60), 500);
  ASSERT_TRUE(shot);
  keep(*shot, "library-before");
  const x11shot::Shot before = *shot;

  // Back to the photo: its treatment switched to black and white with the pointer.
  click(photo_x, tabs_y);
  shot = wait_for([](const x11shot::Shot& s) { return shows_developed_scene(s) && colour_button_end(s); }, 60);
  ASSERT_TRUE(shot && shows_developed_scene(*shot)) << "the photo's tab did not come back";
  keep(*shot, "photo");
  const std::optional<std::pair<int, int>> colour = colour_button_end(*shot);
  ASSERT_TRUE(colour) << "the treatment row was not found";
  click(colour->first + 60, colour->second);
  // The pointer stays still: the full-size development, then the idle thumbnail, come by themselves.
  shot = wait_for([](const x11shot::Shot& s) { return shows_grey_scene(s); }, 120);
  ASSERT_TRUE(shot && shows_grey_scene(*shot)) << "the photo did not turn black and white";
  keep(*shot, "photo-edited");

  click(library_x, tabs_y);
  shot = wait_for([](const x11shot::Shot& s) { return grid_thumbnail(s) == Thumbnail::Grey; }, 120);
  ASSERT_TRUE(shot);
  keep(*shot, "library-after");
  EXPECT_EQ(grid_thumbnail(*shot), Thumbnail::Grey) << "the library's thumbnail kept the photo as it opened";
  // The thumbnail takes about a twentieth of the grid: in black and white it changes by tens of levels.
  EXPECT_GT(grid_change(before, *shot), 0.5) << "the library's thumbnail kept the photo as it opened";
}

INSTANTIATE_TEST_SUITE_P(Renderers, OpenPhotoThumbnailWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
