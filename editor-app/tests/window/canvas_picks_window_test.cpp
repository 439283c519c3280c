// The picks on the photo through the program's window, with the pointer of the test run's X server: the
// Eyedropper's click and drag, the curves "Point from photo" pressed and dragged up on the photo, and the
// orange marks an armed black-point eyedropper lays over the darkest places. The screenshots are kept.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "canvas/canvas_view.h"
#include "features/levels/levels_edits.h"
#include "features/levels/levels_input.h"
#include "kit/view_mapping.h"

#include "../app_test_support.h"
#include "app_window.h"
#include "canvas_test_photo.h"
#include "host/services/commands/commands_service.h"

namespace {

constexpr uint64_t W = 640, H = 420;

// Screen pixels of the rectangle as the marks paint their rim: (240, 166, 58).
int mark_pixels(const x11shot::Shot& s, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const x11shot::Rgb c = s.color(x, y);
      n += std::abs(c.r - 240) <= 10 && std::abs(c.g - 166) <= 10 && std::abs(c.b - 58) <= 10;
    }
  return n;
}

class CanvasPicksWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(CanvasPicksWindow, EyedropperCurvePointAndLevelsMarks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "picks test", .width = 1360, .height = 860});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  app->documents.add_document(Session(generated_photo(W, H), "photo"));
  Session& s = app->documents.active_tab->session;
  h.frames(10);
  auto at_doc = [&](float x, float y) {
    const feature::Context cx(*app);
    const std::array<float, 4> r = cx.view().canvas_rect();
    const Vec2f o = image_origin(RectF{r[0], r[1], r[2], r[3]}, cx.view().pan(), cx.view().zoom(), W, H, 1.0f);
    return ImVec2(o.x + x * cx.view().zoom(), o.y + y * cx.view().zoom());
  };
  auto expect_main = [&](std::array<float, 3> want, const char* where) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(app->tools.main_colour()[i], want[i], 0.03f) << where << ", lane " << i;
  };
  // The hill and the sky near the top, each with up to 0.03 of grain.
  const std::array<float, 3> hill{0.195f, 0.335f, 0.135f};
  const std::array<float, 3> sky{0.35f + 0.4f * 20.0f / 420.0f + 0.015f, 0.55f + 0.2f * 20.0f / 420.0f + 0.015f,
                                 0.9f - 0.3f * 20.0f / 420.0f + 0.015f};

  // The Eyedropper: a click on the hill, then a drag up into the sky picks where the pointer is.
  app->commands.execute(h.tw(), Command::ToolEyedropper);
  h.frames(3);
  h.click(at_doc(60, 400));
  h.frames(3);
  expect_main(hill, "a click on the hill");
  h.move(at_doc(60, 400));
  h.button(true);
  for (float y = 380; y >= 20; y -= 60) h.move(at_doc(60, y), 2);
  h.move(at_doc(60, 20), 3);
  expect_main(sky, "dragged into the sky");
  h.button(false, 4);
  EXPECT_TRUE(s.history.undo.empty()) << "picking a colour is no edit";

  // The curves point pick on an adjustment layer: pressed on the sky and dragged 60 points up, one step.
  s.document.add_adjustment_layer("Adjust 1");
  s.sync_reduced();
  {
    feature::Context cx(*app, h.tw());
    toggle_levels_picker(cx, 3);
  }
  h.frames(4);
  const size_t steps = s.history.undo.size();
  const ImVec2 press = at_doc(200, 60);
  h.move(press);
  EXPECT_EQ(app->view.canvas_state()->cursor, CanvasCursor::ResizeNS);
  h.button(true);
  for (int dy = 10; dy <= 60; dy += 10) h.move(ImVec2(press.x, press.y - static_cast<float>(dy)), 2);
  h.button(false, 4);
  const Curve& master = s.document.active_layer()->adjustments()->curves.curves[0];
  ASSERT_EQ(master.n, 3) << "a point was put on the master curve";
  EXPECT_NEAR(master.pts[1].y - master.pts[1].x, 0.18f, 0.02f) << "and raised 0.003 a point";
  EXPECT_EQ(s.history.undo.size(), steps + 1);
  EXPECT_EQ(s.history.undo.back().label, "Curve point");
  EXPECT_EQ(app->registry.state<LevelsInputState>().picker, 3) << "the pick stays armed";
  h.shot("curve_point_picked");

  // The black-point eyedropper marks the darkest places (in the hill) once the layer's input is measured.
  s.document.active_layer()->adjustments()->curves = Curves{};
  s.sync_reduced();
  {
    feature::Context cx(*app, h.tw());
    toggle_levels_picker(cx, 0);
  }
  h.move(ImVec2(700, 20));
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < end;) {
    h.frames(1);
    const LevelsInputState* st = app->registry.find_state<LevelsInputState>();
    const std::optional<uint64_t> key =
        levels_input_key(s.document, app->documents.active_tab->id(), s.document.active);
    if (st && st->published && key && st->published->key == *key) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  h.frames(6);
  const ImVec2 a = at_doc(0, 0), b = at_doc(W, H);
  const x11shot::Shot marked = h.shot("levels_black_marks").value_or(x11shot::Shot{});
  ASSERT_GT(marked.width, 0);
  const ImVec2 hill_top = at_doc(0, 0.72f * H);
  EXPECT_GT(mark_pixels(marked, int(a.x), int(hill_top.y), int(b.x), int(b.y)), 40) << "marks over the hill";
  EXPECT_EQ(mark_pixels(marked, int(a.x), int(a.y), int(b.x), int(at_doc(0, 0.5f * H).y)), 0) << "none in the sky";
  {
    feature::Context cx(*app, h.tw());
    toggle_levels_picker(cx, 0);  // disarmed
  }
  h.frames(6);
  const x11shot::Shot plain = h.shot("levels_no_marks").value_or(x11shot::Shot{});
  ASSERT_GT(plain.width, 0);
  EXPECT_EQ(mark_pixels(plain, int(a.x), int(a.y), int(b.x), int(b.y)), 0);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, CanvasPicksWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
