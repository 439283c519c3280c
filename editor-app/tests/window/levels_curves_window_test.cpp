// The levels and curves editors and the film controls of an adjustment layer in the program's window through
// each renderer: the film section with a black-and-white stock (filter and format rows), the levels editor with
// its histogram, the black triangle dragged with the pointer of the test run's X server (the photo darkens), and
// the curves editor below. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "features/levels/levels_input.h"

#include "../app_test_support.h"
#include "app_window.h"
#include "canvas_test_photo.h"

namespace {

constexpr int WIN_W = 1360, WIN_H = 860;
constexpr ImU32 BLACK_FILL = IM_COL32(16, 16, 16, 255);

// The mean brightness of a rectangle of a shot.
double mean(const x11shot::Shot& s, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = s.at(x, y);
      sum += p[0] + p[1] + p[2];
    }
  return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

class LevelsCurvesWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(LevelsCurvesWindow, FilmLevelsAndCurvesShownAndABlackTriangleDragged) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "levels test", .width = WIN_W, .height = WIN_H});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  app->documents.add_document(Session(generated_photo(640, 420), "photo"));
  Session& s = app->documents.active_tab->session;
  s.document.add_adjustment_layer("Adjust 1");
  Adjustments& a = *s.document.active_layer()->adjustments();
  a.film.stock = FilmStock::TriX400;
  a.film.strength = 0.0f;  // the film section shows; the photo stays as it is
  a.curves.curves[0] = Curve::set_points({{0, 0}, {0.3f, 0.22f}, {0.7f, 0.8f}, {1, 1}});
  s.sync_reduced();
  // Frames until the levels input is measured for the layer as it is, and the view has caught up.
  auto settle = [&] {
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
  };
  // The input strip's black triangle: the topmost vertex of its fill below the "Input" caption.
  auto black_apex = [&]() -> std::optional<ImVec2> {
    const std::optional<ImVec2> caption = h.text_at("Input");
    if (!caption) return std::nullopt;
    std::optional<ImVec2> best;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
        if (v.col == BLACK_FILL && v.pos.y > caption->y + 40 && v.pos.y < caption->y + 110 &&
            (!best || v.pos.y < best->y))
          best = v.pos;
    return best;
  };
  auto shoot = [&](const std::string& name) { return h.shot(name).value_or(x11shot::Shot{}); };
  // Wheel notches over the adjustments panel, then the pointer rests where it shows no tooltip.
  auto scroll = [&](int notches) {
    h.move(ImVec2(WIN_W - 120, 360), 2);
    for (int i = 0; i < notches; ++i) {
      h.button(true, 2, 5);
      h.button(false, 2, 5);
    }
    h.move(ImVec2(700, 110), 2);
  };
  // The panel's visible rows lie between these heights (the layers panel starts below).
  auto visible = [&](std::optional<ImVec2> p) { return p && p->y > 200 && p->y < 480; };
  h.frames(10);
  settle();
  for (int i = 0; i < 30 && !visible(h.text_at("6×7")); ++i) scroll(1);
  EXPECT_TRUE(visible(h.text_at("Orange"))) << "a black-and-white stock shows the filter row";
  EXPECT_TRUE(visible(h.text_at("6×7"))) << "and the format row";
  shoot("levels_film");

  // Scroll the side column until the levels editor's input strip is on the screen.
  std::optional<ImVec2> apex = black_apex();
  for (int i = 0; i < 40 && !visible(apex); ++i) {
    scroll(1);
    apex = black_apex();
  }
  ASSERT_TRUE(visible(apex)) << "the levels editor is not on the screen";
  const x11shot::Shot before = shoot("levels_editor");
  ASSERT_EQ(before.width, WIN_W);

  // The black triangle dragged 100 points to the right.
  const ImVec2 grip(apex->x, apex->y + 6);
  h.move(grip, 2);
  h.button(true, 2);
  for (int i = 1; i <= 5; ++i) h.move(ImVec2(grip.x + 20.0f * i, grip.y), 2);
  h.button(false, 2);
  h.move(ImVec2(700, 110), 2);
  const Level& master = s.document.active_layer()->adjustments()->levels.levels[0];
  EXPECT_GT(master.black, 0.25f);
  ASSERT_FALSE(s.history.undo.empty());
  EXPECT_EQ(s.history.undo.back().label, "Adjustment");
  settle();
  const x11shot::Shot after = shoot("levels_dragged");
  ASSERT_EQ(after.width, WIN_W);
  // The photo on the canvas darkened.
  const double b0 = mean(before, 200, 250, 700, 550), b1 = mean(after, 200, 250, 700, 550);
  EXPECT_LT(b1, b0 - 8.0) << b0 << " -> " << b1;

  // Further down, the curves editor.
  for (int i = 0; i < 40 && !visible(h.text_at("Curves")); ++i) scroll(1);
  scroll(2);
  h.frames(6);
  EXPECT_TRUE(h.text_at("Curves"));
  shoot("curves_editor");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, LevelsCurvesWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
