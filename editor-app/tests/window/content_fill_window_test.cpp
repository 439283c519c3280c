// Content-aware fill on a real canvas through each renderer: the sun of the landscape selected, the window with
// its preview and the green sampling area over the photo, a sampling stroke painted with the pointer of the
// test run's X server, and Apply clicked in the window. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "features/content_fill/fill_session.h"
#include "kit/i18n.h"

#include "app_window.h"
#include "host/services/commands/commands_service.h"

namespace {

class ContentFillWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ContentFillWindow, PreviewAreaAStrokeAndApply) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "content-aware fill", .width = 800, .height = 700}));
  // The landscape's sun sits at (140, 52) with a radius of 10. The 200 x 150 photo at 100 % is centred in
  // 800 x 700: image (x, y) is at (300 + x, 275 + y).
  ASSERT_NO_FATAL_FAILURE(h.open(generated_photo(200, 150), "photo", [](App& app) {
    app.documents.content_fill = run_content_fill;  // the program's fill, as the window's App installs it
    app.settings.lang = Lang::En;
    app.settings.content_fill = ContentFillPrefs{};
    app.settings.content_fill.new_layer = false;
  }));
  App* app = h.app.get();
  bool fill_in_front = false;
  h.draw = [&] {
    // The frame logic's command and operation steps, which this harness runs itself.
    app->commands.drain_queue(h.tw());
    app->background.poll_operation(h.tw());
    draw_canvas_filling_window(*app, h.tw());
    feature::Context cx(*app, h.tw());
    if (fill_in_front) ImGui::SetNextWindowFocus();
    app->dialogs.draw(cx, feature::dialog_order::sessions, feature::dialog_order::sessions + 1);
  };
  auto session = [&] { return app->documents.active_tab->find<FillSession>(); };
  // Frames until the preview answers for the strokes painted so far.
  auto settle = [&] {
    h.frames_until([&] {
      const FillSession* f = session();
      return !f || (f->preview_inputs() && !f->request_in_flight() && f->preview_inputs()->counter == f->counter());
    });
    h.frames(3);
  };
  h.frames(10);
  Session& s = app->documents.active_tab->session;
  Shape sel;
  sel.v = Shape::Rect{126, 38, 154, 66};
  s.set_selection(std::move(sel));
  {
    feature::Context cx(*app, h.tw());
    ASSERT_TRUE(cx.commands().available(Command::ContentFill));
    cx.commands().execute(cx.window(), Command::ContentFill);
  }
  std::string told;
  for (const Toast& t : app->main_window.toasts) told += t.text + "; ";
  for (const auto& t : app->main_window.pending_toasts) told += t.first + "; ";
  ASSERT_TRUE(session()) << "the fill did not open: " << told;
  h.move_image(-200, 100);  // off the photo: the brush ring stays out of the pictures
  settle();
  ASSERT_TRUE(session()->preview_inputs());
  const std::optional<x11shot::Shot> opened = h.shot("content_fill_open");
  ASSERT_TRUE(opened);
  // The preview fills the sun with sky; the band around the hole is tinted green.
  const uint8_t* centre = opened->at(300 + 140, 275 + 52);
  EXPECT_GT(centre[2], centre[0]) << "sky (blue over red) where the sun was, not the sun's yellow";
  const uint8_t* far = opened->at(300 + 20, 275 + 20);
  bool green_band = false;
  for (int x = 100; x < 126 && !green_band; ++x) {
    const uint8_t* p = opened->at(300 + x, 275 + 52);
    green_band = p[1] > far[1] + 15 && p[1] > p[0];
  }
  EXPECT_TRUE(green_band) << "the sampling area is shown in green beside the hole";

  // A sampling stroke painted with the pointer adds to the area and asks for a new preview.
  const uint64_t builds = session()->area_builds();
  h.move_image(30, 20);
  h.button(true);
  for (int i = 1; i <= 8; ++i) h.move_image(30 + 60 * i / 8, 20);
  h.button(false);
  ASSERT_EQ(session()->strokes().size(), 1u);
  EXPECT_NEAR(session()->strokes()[0].points.front()[0], 30.0f, 1.5f);
  h.move_image(-200, 100);
  settle();
  EXPECT_GT(session()->area_builds(), builds);
  h.shot("content_fill_stroke");

  // Apply, clicked in the window: one step, the sun gone from the layer itself, the window gone.
  ImGuiWindow* win = ImGui::FindWindowByName("content-fill");
  ASSERT_NE(win, nullptr);
  const int ax = int(win->Pos.x + 14 + 12), ay = int(win->Pos.y + win->Size.y - 14 - 8);
  fill_in_front = true;
  h.move_window(ax, ay);
  h.button(true);
  h.button(false);
  h.frames_until([&] { return !app->background.is_busy(); });
  h.frames(4);
  EXPECT_FALSE(session());
  ASSERT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.content.fill"));
  const Rgba16 filled = s.document.layers[0].pixels()->pixel_at(140, 52);
  EXPECT_GT(filled.b, filled.r) << "the sun's pixels were replaced by sky";
  h.shot("content_fill_applied");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, ContentFillWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
