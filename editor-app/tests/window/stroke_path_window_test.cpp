// A brush stroke whose moves come faster than the program's frames, in the running program with each renderer:
// the zigzag's moves are sent at once, so a frame takes several of them, and the painted path must still pass
// through every one of them, corners included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_window.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {

using Image = x11shot::Shot;


class StrokePathWindow : public ProgramWindowTest {
 protected:
  StrokePathWindow() : ProgramWindowTest("stroke-path", Ending::Killed, 20, Homes::PerTest) {}
};

struct Point {
  int x, y;
};

TEST_P(StrokePathWindow, AFastZigzagIsPaintedThroughEveryMove) {
  const fs::path photo = home_ / "grey.png";
  ASSERT_EQ(std::system(("convert -size 1000x640 xc:gray50 -type TrueColor '" + photo.string() + "'").c_str()), 0);
  start({photo.string()});
  auto doc = wait_for(editing, 60);
  ASSERT_TRUE(doc && editing(*doc));
  const std::optional<Image> before = x.still(w_);
  ASSERT_TRUE(before);
  keep(*before, "before");

  // Brush is the tool at start. Eight legs between y = 300 and y = 600 in the window, 75 px apart.
  std::vector<Point> zigzag{{250, 300}};
  for (int i = 1; i <= 8; ++i) zigzag.push_back({250 + 75 * i, i % 2 ? 600 : 300});
  const auto grey = before->color(zigzag[0].x, zigzag[0].y);
  const auto is_photo = [&](const Image& s, int px, int py) {
    const auto c = s.color(px, py);
    return std::abs(c.r - grey.r) + std::abs(c.g - grey.g) + std::abs(c.b - grey.b) <= 6;
  };
  const auto middle = [&](size_t leg) {
    return Point{(zigzag[leg - 1].x + zigzag[leg].x) / 2, (zigzag[leg - 1].y + zigzag[leg].y) / 2};
  };
  for (size_t leg = 1; leg < zigzag.size(); ++leg)
    ASSERT_TRUE(is_photo(*before, middle(leg).x, middle(leg).y)) << "the photo does not lie under leg " << leg;

  auto g = x.geometry(w_);
  x.move_pointer(g[0] + zigzag[0].x, g[1] + zigzag[0].y);
  button(true);
  // Every move at once: however quick the frames, one of them takes them together.
  for (size_t i = 1; i < zigzag.size(); ++i) x.user().pointer(g[0] + zigzag[i].x, g[1] + zigzag[i].y, false);
  button(false);

  const std::optional<Image> painted = changed_from(*before);
  ASSERT_TRUE(painted);
  keep(*painted, "zigzag");
  for (size_t leg = 1; leg < zigzag.size(); ++leg) {
    const Point m = middle(leg);
    EXPECT_FALSE(is_photo(*painted, m.x, m.y)) << "leg " << leg << " is not painted at " << m.x << "," << m.y;
  }
  for (const Point& p : zigzag) EXPECT_FALSE(is_photo(*painted, p.x, p.y)) << "corner " << p.x << "," << p.y;
  // Inside the zigzag's bends the photo is untouched.
  EXPECT_TRUE(is_photo(*painted, 325, 330));
  EXPECT_TRUE(is_photo(*painted, 400, 570));
}

// X pressed during a stroke swaps the colours for the next stroke: the stroke under way stays in the colour it
// began with from end to end.
TEST_P(StrokePathWindow, ColoursSwappedDuringAStrokeAreForTheNextOne) {
  const fs::path photo = home_ / "grey.png";
  ASSERT_EQ(std::system(("convert -size 1000x640 xc:gray50 -type TrueColor '" + photo.string() + "'").c_str()), 0);
  start({photo.string()});
  auto doc = wait_for(editing, 60);
  ASSERT_TRUE(doc && editing(*doc));
  const std::optional<Image> before = x.still(w_);
  ASSERT_TRUE(before);
  const auto g = x.geometry(w_);
  const auto stroke = [&](int y, bool swap_halfway) {
    x.move_pointer(g[0] + 250, g[1] + y);
    button(true);
    for (int i = 1; i <= 12; ++i) {
      ProgramDisplay::pause(30);
      x.move_pointer(g[0] + 250 + 50 * i, g[1] + y);
      if (swap_halfway && i == 6) {
        key(XK_x, true);
        key(XK_x, false);
      }
    }
    button(false);
  };
  const auto grey = before->color(320, 300);
  // The stroke drawn to its end: the last move's place no longer shows the photo's gray.
  const auto painted_at = [&](int px, int py) {
    return [&, px, py](const Image& s) {
      const auto c = s.color(px, py);
      return std::abs(c.r - grey.r) + std::abs(c.g - grey.g) + std::abs(c.b - grey.b) > 60;
    };
  };
  stroke(300, true);
  std::optional<Image> painted = wait_for(painted_at(840, 300), 30);
  ASSERT_TRUE(painted && painted_at(840, 300)(*painted)) << "the first stroke never reached its end";
  painted = x.still(w_);
  ASSERT_TRUE(painted);
  const auto early = painted->color(320, 300), late = painted->color(800, 300);
  EXPECT_LT(early.r, 60) << "the stroke began in the main colour, black";
  EXPECT_NEAR(late.r, early.r, 6) << "the swap recoloured the rest of the stroke";
  stroke(500, false);
  painted = wait_for(painted_at(840, 500), 30);
  ASSERT_TRUE(painted && painted_at(840, 500)(*painted)) << "the second stroke never reached its end";
  painted = x.still(w_);
  ASSERT_TRUE(painted);
  keep(*painted, "swap");
  EXPECT_GT(painted->color(500, 500).r, 200) << "the next stroke is in the swapped colour, white";
}

INSTANTIATE_TEST_SUITE_P(Renderers, StrokePathWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
