// Refine Edge on a real canvas through each renderer: the four views of its preview with strokes over the
// edge, a stroke painted with the pointer of the test run's X server, and Apply clicked in its window. The
// screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <variant>

#include "features/refine/refine_session.h"
#include "kit/i18n.h"

#include "app_window.h"
#include "host/services/commands/commands_service.h"

namespace {

// A dark subject over the left half of a light ground, with the landscape's grain.
Document subject_photo() {
  Document d = generated_photo(200, 150);
  RasterRgba16& px = *d.layers[0].pixels();
  for (uint64_t y = 0; y < 150; ++y)
    for (uint64_t x = 0; x < 200; ++x) {
      Rgba16& p = px.pixel_mut(x, y);
      if (x < 100) p = Rgba16{uint16_t(p.r / 5), uint16_t(p.g / 4), uint16_t(p.b / 6), 65535};
    }
  return d;
}

class RefineWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(RefineWindow, FourViewsAStrokeAndApply) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "refine edge", .width = 800, .height = 700}));
  // The 200 x 150 photo at 100 % is centred in 800 x 700: image (x, y) is at (300 + x, 275 + y).
  ASSERT_NO_FATAL_FAILURE(h.open(subject_photo(), "photo", [](App& app) {
    app.settings.lang = Lang::En;
    app.settings.refine = RefinePrefs{};
    app.settings.brush[0] = 16.0f;
  }));
  App* app = h.app.get();
  // The canvas, then the tab's sessions (the refine window and its preview step) over it. The program's
  // panels never come to the front when clicked; here the canvas's window would, so the refine window is
  // brought back in front before it is clicked.
  bool refine_in_front = false;
  h.draw = [&] {
    draw_canvas_filling_window(*app, h.tw());
    feature::Context cx(*app, h.tw());
    if (refine_in_front) ImGui::SetNextWindowFocus();
    app->dialogs.draw(cx, feature::dialog_order::sessions, feature::dialog_order::sessions + 1);
  };
  auto session = [&] { return app->documents.active_tab->find<RefineSession>(); };
  // Frames until the preview answers for the current settings.
  auto settle = [&] {
    h.frames_until(
        [&] {
          const RefineSession* r = session();
          return !r || (r->shown() && !r->request_in_flight() &&
                        r->shown()->inputs ==
                            refineui::inputs_of(app->settings.refine, r->generation(), r->strokes().size()));
        });
    h.frames(3);
  };
  h.frames(10);
  Session& s = app->documents.active_tab->session;
  Shape sel;
  sel.v = Shape::Rect{0, 0, 90, 150};
  s.set_selection(std::move(sel));
  app->commands.execute(h.tw(), Command::Refine);
  ASSERT_TRUE(session());

  // A stroke painted with the pointer, with its grey band over the edge.
  h.move_image(92, 20);
  h.button(true);
  for (int i = 1; i <= 8; ++i) h.move_image(92, 20 + 100 * i / 8);
  h.button(false);
  ASSERT_EQ(session()->strokes().size(), 1u);
  EXPECT_NEAR(session()->strokes()[0].points.front().x, 92.0f, 1.5f);
  EXPECT_FLOAT_EQ(session()->strokes()[0].radius, 8.0f);
  EXPECT_GE(session()->strokes()[0].points.size(), 5u);
  h.move_image(-200, 100);  // off the photo: the brush ring stays out of the pictures
  const char* views[4] = {"overlay", "black", "white", "mask"};
  std::optional<x11shot::Shot> shots[4];
  for (int v = 0; v < 4; ++v) {
    app->settings.refine.view = static_cast<RefineView>(v);
    settle();
    shots[v] = h.shot(std::string("refine_") + views[v]);
    ASSERT_TRUE(shots[v]);
  }
  // Left out (the light ground at image (170, 75)): tinted red over the light ground, black, white, black.
  const uint8_t* overlay = shots[0]->at(300 + 170, 275 + 75);
  EXPECT_GT(overlay[0], overlay[1] + 40) << "red tint";
  const uint8_t* black = shots[1]->at(300 + 170, 275 + 75);
  EXPECT_LT(black[0] + black[1] + black[2], 30);
  const uint8_t* white = shots[2]->at(300 + 170, 275 + 75);
  EXPECT_GT(white[0] + white[1] + white[2], 720);
  const uint8_t* mask_out = shots[3]->at(300 + 170, 275 + 75);
  const uint8_t* mask_in = shots[3]->at(300 + 30, 275 + 130);
  EXPECT_LT(mask_out[0], 15);
  EXPECT_GT(mask_in[0], 240);

  // Apply, clicked in the window: one step, the refined selection, the window gone.
  ImGuiWindow* win = ImGui::FindWindowByName("refine");
  ASSERT_NE(win, nullptr);
  const int ax = int(win->Pos.x + 14 + 12), ay = int(win->Pos.y + win->Size.y - 14 - 8);
  refine_in_front = true;
  h.move_window(ax, ay);
  h.button(true);
  h.button(false);
  h.frames(4);
  EXPECT_FALSE(session());
  ASSERT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.refine"));
  ASSERT_TRUE(s.selection && std::holds_alternative<Shape::Mask>(s.selection->v));
  ASSERT_TRUE(s.selection_mask);
  EXPECT_GT(s.selection_mask->pixel_at(96, 130), 32768) << "the edge moved out to the subject's";
  h.shot("refine_applied");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, RefineWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
