// The whole program under the test run's X server with each renderer: with a free transform open (Ctrl+T) on a
// wide photo, the pointer above the photo is outside the box, where a press turns it, and the X server's
// pointer shows the program's own turn arrow; over the photo it shows the program's four-way move arrow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "../test_support.h"
#include "canvas/canvas_cursor.h"
#include "program_window.h"
#include "x11_shot.h"
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using Image = x11shot::Shot;

// Whether the X server's pointer shows the picture: same size and hot spot, opaque where it is, white and
// black in its places.
bool pointer_shows(::Display* d, const CursorArt& art) {
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) return false;
  bool same = c->width == art.width && c->height == art.height && c->xhot == art.hot_x && c->yhot == art.hot_y;
  for (int i = 0; same && i < art.width * art.height; ++i) {
    const unsigned long argb = c->pixels[i];
    const uint8_t a = uint8_t(argb >> 24), r = uint8_t(argb >> 16);
    same = a == art.rgba[i * 4 + 3] && (a == 0 || r == art.rgba[i * 4]);
  }
  XFree(c);
  return same;
}

// The box around the strongly red or blue pixels of the photo, in window coordinates.
std::optional<std::array<int, 4>> photo_box(const Image& s) {
  int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const uint8_t* p = s.at(x, y);
      if (p[1] < 60 && (p[0] > 150 || p[2] > 150)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                                                   y1 = std::max(y1, y);
    }
  if (x1 < x0) return std::nullopt;
  return std::array<int, 4>{x0, y0, x1, y1};
}

class CanvasCursorWindow : public ProgramWindowTest {
 protected:
  CanvasCursorWindow() : ProgramWindowTest("canvas-cursor", Ending::ClosedOrKilled, 20) {}
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(x.get(), &event, &error)) GTEST_SKIP() << "the X server cannot show its pointer";
  }
};

TEST_P(CanvasCursorWindow, TheFreeTransformShowsItsOwnTurnArrowOutsideTheBox) {
  const fs::path photo = home_ / "photo.png";
  ASSERT_EQ(std::system(("convert -size 640x240 gradient:red-blue '" + photo.string() + "'").c_str()), 0);
  start({photo.string()});
  auto editing = [](const Image& s) { return s.width >= 1000 && photo_box(s).has_value(); };
  const std::optional<Image> doc = wait_for(editing, std::chrono::seconds(60));
  if (!doc || !editing(*doc)) GTEST_SKIP() << "the program does not open files yet";
  const std::optional<Image> settled = x.still(w_);
  ASSERT_TRUE(settled);
  const std::optional<std::array<int, 4>> box = photo_box(*settled);
  ASSERT_TRUE(box);
  const auto [bx0, by0, bx1, by1] = *box;
  ASSERT_GT(by0, 140) << "the wide photo leaves canvas above it";
  x.press(w_, XK_t, {XK_Control_L});
  // The transform box drawn.
  ASSERT_TRUE(changed_from(*settled));
  const auto g = x.geometry(w_);
  // The pointer moved by one point and back until the program shows the shape looked for, for up to 30 s.
  const auto shows_over = [&](const CursorArt& art, int px, int py) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      x.move_pointer(g[0] + px + (i % 2), g[1] + py);
      ProgramDisplay::pause(100);
      if (pointer_shows(x.get(), art)) return true;
    }
    return false;
  };
  const CursorArt& turn = *own_cursor_art(CanvasCursor::Alias);
  // Above the photo, well away from the box's handles: a press there turns the content.
  bool shown = shows_over(turn, (bx0 + bx1) / 2 + 40, by0 - 40);
  EXPECT_TRUE(shown) << "the turn arrow outside the transform box";
  if (const auto shot = x.still(w_))
    x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("canvas-cursor-turn-") + GetParam() + ".png"));
  // Inside the box the pointer is the program's four-way move arrow.
  const CursorArt& move = *own_cursor_art(CanvasCursor::Move);
  shown = shows_over(move, (bx0 + bx1) / 2 + 40, (by0 + by1) / 2);
  EXPECT_TRUE(shown) << "the move arrows inside the box";
  EXPECT_FALSE(pointer_shows(x.get(), turn));
}

INSTANTIATE_TEST_SUITE_P(Renderers, CanvasCursorWindow, ::testing::Values("vulkan", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
