// The colour grading panel in the running program under the test run's X server, with each renderer: Ctrl+Alt+E
// opens it under the photo, a drag on the lift wheel with the pointer makes a grading node holding the tint
// (checked in the saved file, whose composite is what the canvas shows), the vectorscope shows the photo's
// colour, the Moods tab's previews arrive, and Ctrl+Z takes the node away again. The screenshots are kept
// beside the test binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/composite.h"
#include "document/composite_cpu.h"
#include "document/document.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "saved_psd.h"
#include "x11_shot.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using Image = x11shot::Shot;

constexpr Rgba16 PHOTO{42000, 30000, 18000, 65535};

Document warm_photo(uint32_t width = 600, uint32_t height = 400) {
  Document d;
  d.width = width;
  d.height = height;
  Layer l;
  l.id = 1;
  l.name = "Photo";
  l.kind = RasterRgba16::filled_rgba16(width, height, PHOTO);
  d.layers.push_back(std::move(l));
  d.next_id = 2;
  d.active = 0;
  return d;
}

// The photo's warm colour fills the canvas's middle.
bool photo_shown(const Image& s) {
  if (s.width < 1000) return false;
  const x11shot::Rgb c = s.color(s.width / 3, s.height / 3);
  return c.r > 140 && c.r < 175 && c.b > 60 && c.b < 90;
}

// The centre of the first (lift) wheel: the middle of the disc's neutral grey (107) pixels in the left part of
// the panel's band at the bottom of the window.
std::optional<std::pair<int, int>> lift_centre(const Image& s) {
  // Only with the panel's accent title in its band: the tool column's grey icons, down the same left quarter,
  // would otherwise pass for the wheel before the panel has opened.
  bool title = false;
  for (int y = s.height - 330; y < s.height && !title; ++y)
    for (int x = 60; x < 200 && !title; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      title = c.r == 240 && c.g == 166 && c.b == 58;
    }
  if (!title) return std::nullopt;
  long sx = 0, sy = 0, n = 0;
  for (int y = s.height - 330; y < s.height; ++y)
    for (int x = 0; x < s.width / 4; ++x)
      if (s.grey(x, y, 107, 2)) {
        sx += x;
        sy += y;
        ++n;
      }
  if (n < 20) return std::nullopt;
  return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

// The centres of the wheels, left to right, while they are centred: the white rings of their pucks in the row
// of the lift wheel's disc, right of the tool column.
std::vector<std::pair<int, int>> wheel_centres(const Image& s) {
  const std::optional<std::pair<int, int>> lift = lift_centre(s);
  if (!lift) return {};
  std::vector<std::pair<int, int>> out;
  long n = 0, sx = 0, sy = 0;
  int last = -100;
  const auto close_run = [&] {
    if (n >= 8) out.emplace_back(static_cast<int>(sx / n), static_cast<int>(sy / n));
    n = sx = sy = 0;
  };
  for (int x = 60; x < s.width * 3 / 4; ++x)
    for (int y = std::max(0, lift->second - 70); y < std::min(s.height, lift->second + 70); ++y) {
      const x11shot::Rgb c = s.color(x, y);
      if (c.r != 255 || c.g != 255 || c.b != 255) continue;
      if (x - last > 20) close_run();
      last = x;
      ++n;
      sx += x;
      sy += y;
    }
  close_run();
  return out;
}

// The vectorscope: the box of its dark (21, 21, 21) square in the right part of the panel's band, and whether
// a warm dot (the photo's one colour) shows inside it.
bool scope_shows_the_photo(const Image& s) {
  int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
  for (int y = s.height - 330; y < s.height; ++y)
    for (int x = s.width / 2; x < s.width; ++x)
      if (s.grey(x, y, 21, 0)) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 - x0 < 60 || y1 - y0 < 60) return false;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      // One bin is about one texel drawn with linear filtering: a dim but warm dot.
      if (c.r > 100 && c.r > c.b + 40) return true;
    }
  return false;
}

// The Moods tab's previews have arrived: the panel's band holds many coloured (not grey) pixels.
bool mood_previews_shown(const Image& s) {
  long coloured = 0;
  for (int y = s.height - 330; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      coloured += std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 24;
    }
  return coloured > 20000;
}

class GradePanelWindow : public ProgramWindowTest {
 protected:
  GradePanelWindow() : ProgramWindowTest("grade-panel", Ending::Killed, 100, Homes::PerTest) {}
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    file_ = home_ / "photo.psd";
    ASSERT_TRUE(psd::save_document_psd(warm_photo(), file_, false, std::nullopt));
  }
  // Saves (Ctrl+S) and reads the file back once it was written again.
  std::optional<Document> saved_document() { return save_and_read_psd(x, w_, file_); }

  fs::path file_;
};

TEST_P(GradePanelWindow, WheelDragMakesANodeAndUndoTakesItAway) {
  start({file_.string()});
  auto shot = wait_for(photo_shown, 90);
  ASSERT_TRUE(shot && photo_shown(*shot)) << "the photo never showed";

  x.press(w_, XK_e, {XK_Control_L, XK_Alt_L});
  shot = wait_for([](const Image& s) { return lift_centre(s).has_value(); }, 30);
  ASSERT_TRUE(shot && lift_centre(*shot)) << "the grading panel never showed its wheels";
  shot = x.still(w_);
  ASSERT_TRUE(shot);
  keep(*shot, "open");
  const auto [cx, cy] = *lift_centre(*shot);
  const x11shot::Rgb plain = shot->color(shot->width / 3, shot->height / 3);

  // A drag of 40 px to the right on the lift wheel: red pushed into the blacks, one node.
  // The first move makes the node (a slower frame): the steps leave each frame time to come.
  const auto g = x.geometry(w_);
  x.move_pointer(g[0] + cx, g[1] + cy);
  button(true);
  // On a loaded machine the node's first frame can take seconds: the drag goes on once the canvas shows it, so
  // that no move, and no later click, is folded into one frame with the release.
  const auto canvas = [](const Image& s) { return s.color(s.width / 3, s.height / 3); };
  const auto differs = [&](x11shot::Rgb from) {
    return [&canvas, from](const Image& s) {
      const x11shot::Rgb c = canvas(s);
      return c.r != from.r || c.g != from.g || c.b != from.b;
    };
  };
  x.move_pointer(g[0] + cx + 20, g[1] + cy);
  shot = wait_for(differs(plain), 60);
  ASSERT_TRUE(shot && differs(plain)(*shot)) << "the first move made no node";
  const x11shot::Rgb first = canvas(*shot);
  for (int i = 5; i <= 8; ++i) x.move_pointer(g[0] + cx + 5 * i, g[1] + cy);
  shot = wait_for(differs(first), 60);
  ASSERT_TRUE(shot && differs(first)(*shot)) << "the later moves never reached the canvas";
  button(false);
  shot = x.still(w_);
  ASSERT_TRUE(shot);
  keep(*shot, "graded");
  // Every tab on the graded photo: the header's row is where the accent title is; the tabs follow it.
  int title_y = -1;
  for (int y = shot->height - 330; y < shot->height && title_y < 0; ++y)
    for (int xx = 60; xx < 200; ++xx) {
      const x11shot::Rgb c = shot->color(xx, y);
      if (c.r == 240 && c.g == 166 && c.b == 58) {
        title_y = y + 4;
        break;
      }
    }
  ASSERT_GT(title_y, 0) << "no panel title";
  const char* tabs[] = {"zones", "curves", "warper", "harmony", "moods", "lut", "qualifier", "windows", "wheels"};
  const int tab_x[] = {218, 269, 322, 367, 412, 444, 481, 530, 180};
  for (int i = 0; i < 9; ++i) {
    const Image before = now();
    x.move_pointer(g[0] + tab_x[i], g[1] + title_y);
    x.user().button(true, 1, false);
    button(false);
    // The tab drawn in place of the one before.
    ASSERT_TRUE(changed_from(before)) << "the " << tabs[i] << " tab never showed";
    if (std::string(tabs[i]) == "moods") {
      auto moods = wait_for(mood_previews_shown, 20);
      ASSERT_TRUE(moods && mood_previews_shown(*moods)) << "the mood previews never arrived";
    }
    if (auto tab = x.capture(w_)) keep(*tab, std::string("tab-") + tabs[i]);
  }
  shot = x.still(w_);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(scope_shows_the_photo(*shot)) << "the vectorscope shows no dot of the photo's colour";
  std::optional<Document> d = saved_document();
  ASSERT_TRUE(d) << "the saved file could not be read";
  ASSERT_EQ(d->layers.size(), 2u) << "the drag made no grading node";
  const Adjustments* a = d->layers[1].adjustments();
  ASSERT_TRUE(a);
  EXPECT_EQ(d->layers[1].name, "Color Grade 1");
  // 0.5 x 40 / R for a wheel of R between 45 and 92 px.
  EXPECT_GT(a->grade.lift.x, 0.2f);
  EXPECT_LT(a->grade.lift.x, 0.45f);
  EXPECT_NEAR(a->grade.lift.y, 0.0f, 0.02f);
  // The canvas shows the saved document's composite (one colour all over this photo).
  const std::optional<DocumentComposite> composite = document::composite_tiles(*d, 0, d->layers.size());
  ASSERT_TRUE(composite);
  const RgbaF32 p = composite->image.pixel_at(300, 200);
  shot = x.capture(w_);
  ASSERT_TRUE(shot);
  const x11shot::Rgb seen = shot->color(shot->width / 3, shot->height / 3);
  EXPECT_NEAR(seen.r, std::lround(std::clamp(p.r, 0.0f, 1.0f) * 255), 2);
  EXPECT_NEAR(seen.g, std::lround(std::clamp(p.g, 0.0f, 1.0f) * 255), 2);
  EXPECT_NEAR(seen.b, std::lround(std::clamp(p.b, 0.0f, 1.0f) * 255), 2);
  EXPECT_TRUE(seen.r != plain.r || seen.g != plain.g || seen.b != plain.b) << "the grade did not reach the canvas";

  // Undo takes the node and its grade away in one step; the canvas shows the photo as saved again.
  // Ctrl+S reaches the program after Ctrl+Z: the file tells what the undo did.
  x.press(w_, XK_z, {XK_Control_L});
  d = saved_document();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->layers.size(), 1u);
  // The canvas once it drew the undone photo (the colours checked below), or as it stays.
  shot = wait_for([&](const Image& s) { return !differs(plain)(s); }, 30);
  if (shot && differs(plain)(*shot)) shot = x.still(w_);
  ASSERT_TRUE(shot);
  keep(*shot, "undone");
  const x11shot::Rgb back = shot->color(shot->width / 3, shot->height / 3);
  const std::optional<DocumentComposite> photo = document::composite_tiles(*d, 0, d->layers.size());
  ASSERT_TRUE(photo);
  const RgbaF32 q = photo->image.pixel_at(300, 200);
  EXPECT_NEAR(back.r, std::lround(std::clamp(q.r, 0.0f, 1.0f) * 255), 2) << int(plain.r);
  EXPECT_NEAR(back.g, std::lround(std::clamp(q.g, 0.0f, 1.0f) * 255), 2) << int(plain.g);
  EXPECT_NEAR(back.b, std::lround(std::clamp(q.b, 0.0f, 1.0f) * 255), 2) << int(plain.b);
}

// A wheel dragged and let go keeps its place while another wheel is dragged a moment later: the offset drag
// moves the offset alone.
TEST_P(GradePanelWindow, AWheelLetGoStaysWhileTheNextIsDragged) {
  // A photo large enough that a graded frame takes a while, as with the photos of a camera.
  ASSERT_TRUE(psd::save_document_psd(warm_photo(2000, 1500), file_, false, std::nullopt));
  start({file_.string()});
  auto shot = wait_for(photo_shown, 90);
  ASSERT_TRUE(shot && photo_shown(*shot)) << "the photo never showed";
  x.press(w_, XK_e, {XK_Control_L, XK_Alt_L});
  shot = wait_for([](const Image& s) { return lift_centre(s).has_value(); }, 30);
  ASSERT_TRUE(shot && lift_centre(*shot)) << "the grading panel never showed its wheels";
  shot = x.still(w_);
  ASSERT_TRUE(shot);
  const std::vector<std::pair<int, int>> wheels = wheel_centres(*shot);
  keep(*shot, "wheels");
  std::string found;
  for (const auto& [wx, wy] : wheels) found += " " + std::to_string(wx) + "," + std::to_string(wy);
  ASSERT_GE(wheels.size(), 4u) << "the four wheels were not found:" << found;
  const auto [lx, ly] = wheels[0];
  const auto [ox, oy] = wheels[3];
  x.drag(w_, lx, ly, 40, 0);
  shot = x.still(w_);
  ASSERT_TRUE(shot);
  keep(*shot, "lift-dragged");
  std::optional<Document> d = saved_document();
  ASSERT_TRUE(d && d->layers.size() == 2u) << "the lift drag made no grading node";
  const Wheel lift = d->layers[1].adjustments()->grade.lift;
  ASSERT_GT(lift.x, 0.1f) << found;
  // The next wheel at once, the other way.
  x.drag(w_, ox, oy, -40, 0);
  x.drag(w_, ox, oy, 0, -40);
  shot = x.still(w_);
  ASSERT_TRUE(shot);
  keep(*shot, "two-wheels");
  d = saved_document();
  ASSERT_TRUE(d && d->layers.size() == 2u);
  const Grade& g = d->layers[1].adjustments()->grade;
  EXPECT_FLOAT_EQ(g.lift.x, lift.x);
  EXPECT_FLOAT_EQ(g.lift.y, lift.y);
  EXPECT_LT(g.offset.x, -0.1f) << "the offset wheel did not take its drags";
  EXPECT_GT(g.offset.y, 0.1f);
  EXPECT_EQ(g.gamma.x, 0.0f);
  EXPECT_EQ(g.gain.x, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Renderers, GradePanelWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
