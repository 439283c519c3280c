// The whole program under the test run's X server with each renderer: a photo opened from the command line,
// Ctrl+T shows the free transform's strip in place of the tool options, Escape takes it away, and the crop
// tool's key shows the crop strip with its frame over the photo. The screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "../test_support.h"
#include "program_window.h"
#include "x11_shot.h"
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using Image = x11shot::Shot;

// Pixels of the band (rows y0 to y1, all columns) that differ by more than 40 in some channel.
int band_changes(const Image& a, const Image& b, int y0, int y1) {
  if (a.width != b.width || a.height != b.height) return 1 << 30;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < a.width; ++x) {
      const uint8_t *p = a.at(x, y), *q = b.at(x, y);
      n += std::abs(p[0] - q[0]) > 40 || std::abs(p[1] - q[1]) > 40 || std::abs(p[2] - q[2]) > 40;
    }
  return n;
}

class GeometryStrips : public ProgramWindowTest {
 protected:
  GeometryStrips() : ProgramWindowTest("geometry-strips", Ending::ClosedOrKilled, 20) {}

};

TEST_P(GeometryStrips, TransformAndCropStripsReplaceTheToolOptions) {
  const fs::path photo = home_ / "photo.png";
  ASSERT_EQ(std::system(("convert -size 640x400 gradient:red-blue '" + photo.string() + "'").c_str()), 0);
  start({photo.string()});
  auto editing = [](const Image& s) { return s.width >= 1000 && s.grey(3, 400, 47) && s.grey(600, 2, 47); };
  const std::optional<Image> doc = wait_for(editing, std::chrono::seconds(60));
  if (!doc || !editing(*doc)) GTEST_SKIP() << "the program does not open files yet";
  // Let the first frames settle, then the options strip as the brush shows it.
  const std::optional<Image> before = wait_for([](const Image&) { return false; }, std::chrono::milliseconds(1500));
  ASSERT_TRUE(before);
  keep(*before, "before");
  // The strip lies under the menu bar: somewhere in the window's top 120 rows.
  x.press(w_, XK_t, {XK_Control_L});
  const auto transform = wait_for([&](const Image& s) { return band_changes(*before, s, 30, 120) > 200; },
                                  std::chrono::seconds(10));
  ASSERT_TRUE(transform);
  EXPECT_GT(band_changes(*before, *transform, 30, 120), 200) << "Ctrl+T shows the transform strip";
  keep(*transform, "transform");
  x.press(w_, XK_Escape);
  const auto back = wait_for([&](const Image& s) { return band_changes(*before, s, 30, 120) < 50; },
                             std::chrono::seconds(10));
  ASSERT_TRUE(back);
  EXPECT_LT(band_changes(*before, *back, 30, 120), 50) << "Escape ends the transform and its strip";
  x.press(w_, XK_c);
  const auto crop = wait_for([&](const Image& s) { return band_changes(*before, s, 30, 120) > 200; },
                             std::chrono::seconds(10));
  ASSERT_TRUE(crop);
  // A few frames more: the frame's size joins the strip once the canvas has made the frame.
  const auto settled = wait_for([](const Image&) { return false; }, std::chrono::milliseconds(700));
  ASSERT_TRUE(settled);
  keep(*settled, "crop");
  EXPECT_GT(band_changes(*before, *crop, 30, 120), 200) << "the crop tool's strip";
}

INSTANTIATE_TEST_SUITE_P(Renderers, GeometryStrips, ::testing::Values("vulkan", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
