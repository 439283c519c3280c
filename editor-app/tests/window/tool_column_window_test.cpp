// The tool column and the tool options bar in the running program under the test run's X server, with each
// renderer: Brush with its bar, the lasso family's pop-up after a held press, the gradient group with its
// shape pictures and preview, the mixer, and a colour picked in the main swatch's picker.
// Every screenshot is kept beside the test binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "../test_support.h"
#include "program_window.h"
#include "x11_shot.h"
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using Image = x11shot::Shot;

// The first window: 1360 x 860; the tool column under the two top bars (46 + 38 px), 52 px wide.
constexpr int COLUMN_TOP = 84, COLUMN_BOTTOM = 860 - 26;


// Pixels in the rectangle that are not the fill: something is drawn there.
int drawn(const Image& s, int x0, int y0, int x1, int y1, int fill) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!s.grey(x, y, fill, 6)) ++n;
  return n;
}

class ToolColumnWindow : public ProgramWindowTest {
 protected:
  ToolColumnWindow() : ProgramWindowTest("tool-column", Ending::Closed, 20) {}
  // A press of the primary button held for `ms` at a place of the window (0: a plain click). The program times a
  // press by when its events came, so a hold past its pop-up delay is a real wait; a click needs none, as the
  // program hands the press and the release over in frames of their own.
  void hold(int px, int py, int ms) {
    auto g = x.geometry(w_);
    x.move_pointer(g[0] + px, g[1] + py);
    XTestFakeButtonEvent(x.get(), 1, True, CurrentTime);
    XSync(x.get(), False);
    if (ms > 0) ProgramDisplay::pause(ms);  // the hold itself
    XTestFakeButtonEvent(x.get(), 1, False, CurrentTime);
    XSync(x.get(), False);
  }
  // The window once it changed from `from` and stopped changing: the program took the input sent since.
  Image changed_since(const Image& from) {
    auto s = changed_from(from);
    EXPECT_TRUE(s);
    return s ? *s : Image{};
  }
  // A key pressed, then the window once it showed the key's effect: a second press of the same key comes later.
  Image press_and_wait(KeySym k, const Image& from) {
    x.press(w_, k);
    return changed_since(from);
  }
};

}  // namespace

TEST_P(ToolColumnWindow, ToolsTheirOptionsAndTheMainColour) {
  const fs::path photo = home_ / "photo.png";
  ASSERT_EQ(std::system(("convert -size 640x400 gradient:gray60-gray40 -type TrueColor '" + photo.string() + "'").c_str()), 0);
  start({photo.string()});
  auto doc = wait_for(editing, 60);
  ASSERT_TRUE(doc && editing(*doc));
  // Brush, the tool at start: its button lit in the column and its options along the strip.
  std::optional<Image> start_shot = x.still(w_);
  ASSERT_TRUE(start_shot);
  Image brush = *start_shot;
  keep(brush, "brush");
  EXPECT_GT(drawn(brush, 0, COLUMN_TOP + 10, 52, COLUMN_TOP + 600, 47), 500) << "tool buttons";
  EXPECT_GT(drawn(brush, 10, 50, 900, 80, 42), 800) << "brush options";

  // The lasso button held: its family's pop-up opens beside the column.
  const int s = 32, lasso_y = COLUMN_TOP + 10 + 2 * (s + 3) + s / 2;
  hold(26, lasso_y, 700);
  Image popup = changed_since(brush);
  keep(popup, "lasso-popup");
  int changed = 0;
  for (int y = lasso_y - 10; y < lasso_y + 80; ++y)
    for (int px = 70; px < 250; ++px) {
      const auto a = popup.color(px, y), b = brush.color(px, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) ++changed;
    }
  EXPECT_GT(changed, 4000) << "the pop-up over the canvas";
  // The pointer away from the button (whose tooltip would cover the place), then Escape.
  const auto g = x.geometry(w_);
  x.move_pointer(g[0] + 1200, g[1] + 600);
  x.press(w_, XK_Escape);
  Image closed = changed_since(popup);
  keep(closed, "lasso-closed");
  EXPECT_TRUE(closed.grey(200, lasso_y + 40, brush.color(200, lasso_y + 40).r, 2)) << "Escape closes the pop-up";

  // Gradient: the bucket key twice.
  Image gradient = press_and_wait(XK_g, press_and_wait(XK_g, closed));
  keep(gradient, "gradient");
  EXPECT_NE(drawn(gradient, 10, 50, 900, 80, 42), drawn(brush, 10, 50, 900, 80, 42));

  // Mixer: the brush key twice.
  const Image mixer = press_and_wait(XK_b, press_and_wait(XK_b, gradient));
  keep(mixer, "mixer");

  // The main swatch's picker: a press in its colour square makes the main colour a lighter one.
  const Image brush_again = press_and_wait(XK_b, mixer);
  const int swatch_y = COLUMN_BOTTOM - 56 - 50 + 11;
  const auto before = brush.color(26, swatch_y);
  hold(26, swatch_y, 0);
  Image picker = changed_since(brush_again);
  keep(picker, "picker");
  // The square starts right of the swatch; pick well inside it.
  hold(120, swatch_y - 40, 0);
  x.press(w_, XK_Escape);
  Image picked = changed_since(picker);
  keep(picked, "picked");
  const auto after = picked.color(26, swatch_y);
  EXPECT_TRUE(after.r != before.r || after.g != before.g || after.b != before.b) << "main colour unchanged";

  // The next brush stroke across the photo paints that colour: the middle of the stroke comes out much nearer
  // the swatch than the photo's grey was (the soft brush at its default flow does not cover fully).
  const int sx = 420, sy = 460;
  const auto grey = picked.color(sx + 100, sy);
  x.drag(w_, sx, sy, 200, 0);
  Image stroke = changed_since(picked);
  keep(stroke, "stroke");
  const auto painted = stroke.color(sx + 100, sy);
  auto distance = [&](const auto& c) {
    return std::abs(c.r - after.r) + std::abs(c.g - after.g) + std::abs(c.b - after.b);
  };
  EXPECT_GT(distance(grey), 60) << "the picked colour is too near the photo's grey to tell";
  EXPECT_LT(distance(painted) * 2, distance(grey)) << "the stroke does not paint the picked colour";
  // Undone, so that closing the window asks nothing.
  x.press(w_, XK_z, {XK_Control_L});
  changed_since(stroke);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ToolColumnWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });
