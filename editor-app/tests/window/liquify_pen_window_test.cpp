// The liquify and pen tools on a real canvas through each renderer, with the pointer and keys of the test run's
// X server: a push drag then Enter applies one "Liquify" step whose saved pixels equal a headless replay of the
// same drag; clicks and a drag with the pen leave the path the replay leaves. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "kit/i18n.h"
#include "host/library_seam.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"
#include "features/liquify/liquify_tool.h"
#include "features/pen/pen_tool.h"
#include "../app_test_support.h"

#include "app_window.h"

namespace {

namespace fs = std::filesystem;

constexpr int WIN_W = 1200, WIN_H = 400;
constexpr uint64_t IMG_W = 200, IMG_H = 150;

Document striped_photo() {
  RasterRgba16 r = RasterRgba16::filled(IMG_W, IMG_H, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < IMG_H; ++y)
    for (uint64_t x = 0; x < IMG_W; ++x) {
      const bool stripe = (x / 10) % 2 == 0;
      const uint16_t g = static_cast<uint16_t>(y * 400);
      r.pixel_mut(x, y) = stripe ? Rgba16{60000, g, 8000, 65535} : Rgba16{9000, g, 52000, 65535};
    }
  return Document::new_with_layer(std::move(r), "photo");
}

// The push drag's image points, whole pixels as the X server's pointer moves.
std::vector<Vec2f> push_path() {
  std::vector<Vec2f> p;
  for (int i = 0; i <= 10; ++i) p.push_back({static_cast<float>(50 + 8 * i), static_cast<float>(70 + i)});
  return p;
}

// The same drag without a window: a press frame, two frames per point (the window test draws two), a release.
RasterRgba16 headless_push(const Document& photo) {
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w);
  feature::Context(*app).library().show(false);
  app->documents.add_document(Session(photo.clone(), "photo"));
  app->tools.set_tool(ToolId::Liquify);
  app->settings.liquify_size = 60.0f;
  feature::Context cx(*app, w);
  const std::vector<Vec2f> path = push_path();
  CanvasInput in;
  in.hovered = in.held = true;
  in.press_origin = in.pointer = path[0];
  LiquifyTool::stroke(cx, in);
  for (size_t i = 1; i < path.size(); ++i)
    for (int k = 0; k < 2; ++k) {
      in.pointer = path[i];
      in.dragged = true;
      LiquifyTool::stroke(cx, in);
    }
  CanvasInput up;
  up.hovered = true;
  up.drag_stopped = true;
  up.pointer = path.back();
  LiquifyTool::stroke(cx, up);
  LiquifyTool::apply(cx, false);
  return *app->documents.active_tab->session.document.layers[0].pixels();
}

class LiquifyPenWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(LiquifyPenWindow, PushAndEnterThenAPenPath) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "liquify and pen", .width = WIN_W, .height = WIN_H}));
  const Document photo = striped_photo();
  ASSERT_NO_FATAL_FAILURE(h.open(photo.clone(), "photo", [](App& app) {
    app.settings.liquify_size = 60.0f;
  }));
  App* app = h.app.get();
  AppTestWindow& tw = h.tw();
  // Each frame: the window's keys to the frame logic, then the canvas and, over its top, the options strip.
  h.before_frame = [&] {
    tw.frame = h.gw.take_input();
    tw.frame.pointer_held = ImGui::GetIO().MouseDown[0];
    app->logic(tw);
  };
  h.draw = [&] {
    draw_canvas_filling_window(*app, tw);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({static_cast<float>(WIN_W), 38});
    ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
    feature::Context cx(*app, tw);
    if (app->tools.tool() == ToolId::Liquify) cx.draw_panels("strip/liquify");
    ImGui::End();
  };
  h.frames(20);
  Session& s = app->documents.active_tab->session;

  // Liquify: push along the path, look at the open edit, then Enter applies.
  app->commands.execute(tw, Command::ToolLiquify);
  ASSERT_EQ(app->tools.tool(), ToolId::Liquify);
  const std::vector<Vec2f> path = push_path();
  h.move_image(path[0].x, path[0].y);
  h.button(true);
  for (size_t i = 1; i < path.size(); ++i) h.move_image(path[i].x, path[i].y);
  h.button(false);
  h.frames(4);
  ASSERT_TRUE(app->documents.active_tab->find<LiquifySession>());
  EXPECT_TRUE(s.history.undo.empty());
  h.shot("liquify_push");
  h.key(XK_Return);
  h.frames(4);
  EXPECT_FALSE(app->documents.active_tab->find<LiquifySession>());
  ASSERT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.liquify"));
  h.shot("liquify_applied");
  const Document liquified = s.document.clone();

  // Pen: two clicks and a drag that pulls a curve; Enter ends the path.
  app->commands.execute(tw, Command::ToolPen);
  ASSERT_EQ(app->tools.tool(), ToolId::Pen);
  h.move_image(30, 30);
  h.button(true);
  h.button(false);
  h.move_image(120, 40);
  h.button(true);
  h.button(false);
  h.move_image(160, 110);
  h.button(true);
  h.move_image(170, 115);
  h.move_image(185, 125);
  h.button(false);
  h.frames(4);
  h.key(XK_Return);
  ASSERT_GE(s.paths.size(), 1u);
  const Path& p = s.paths[0];
  ASSERT_EQ(p.knots.size(), 3u);
  EXPECT_FLOAT_EQ(p.knots[0].anchor[0], 30.0f);
  EXPECT_FLOAT_EQ(p.knots[1].anchor[0], 120.0f);
  EXPECT_FLOAT_EQ(p.knots[2].anchor[0], 160.0f);
  EXPECT_FLOAT_EQ(p.knots[2].handle_out[0], 185.0f);
  EXPECT_FLOAT_EQ(p.knots[2].handle_in[0], 135.0f);
  ASSERT_EQ(s.paths.size(), 2u);  // Enter left an empty path for the next click
  EXPECT_TRUE(s.paths[1].knots.empty());
  EXPECT_EQ(s.history.undo.size(), 4u);
  h.shot("pen_path");
  // The saved document holds what the headless replay renders.
  const TempDir dir;
  const fs::path file = dir.path() / "liquified.psd";
  ASSERT_TRUE(psd::save_document_psd(liquified, file, true, std::nullopt));
  auto read = psd::read_psd(file, "Layer");
  ASSERT_TRUE(read);
  const RasterRgba16 replay = headless_push(photo);
  const RasterRgba16& saved = *read->document.layers[0].pixels();
  int off = 0, changed = 0;
  for (uint64_t y = 0; y < IMG_H; ++y)
    for (uint64_t x = 0; x < IMG_W; ++x) {
      const Rgba16 a = saved.pixel_at(x, y), b = replay.pixel_at(x, y);
      off += std::abs(a.r - b.r) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.b - b.b) > 1;
      changed += !(b == photo.layers[0].pixels()->pixel_at(x, y));
    }
  EXPECT_EQ(off, 0);
  EXPECT_GT(changed, 1000);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, LiquifyPenWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
