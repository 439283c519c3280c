// The liquify and pen tools on a real canvas through each renderer, with the pointer and keys of the test run's
// X server: a push drag then Enter applies one "Liquify" step whose saved pixels equal a headless replay of the
// same drag; clicks and a drag with the pen leave the path the replay leaves. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "host/app.h"
#include "kit/i18n.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"
#include "shell/ui_renderer.h"
#include "tools/liquify/liquify_tool.h"
#include "tools/pen/pen_tool.h"
#include "../app_test_support.h"

#include "../quiet_window.h"
#include "../test_support.h"
#include "canvas_frame.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;

constexpr int WIN_W = 1200, WIN_H = 400;
constexpr uint64_t IMG_W = 200, IMG_H = 150;

class TestWindow final : public QuietWindow {
 public:
  explicit TestWindow(UiRenderer& r) : QuietWindow(&r, r.name()) { t = 0.0; }
};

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
  app->library_shown = false;
  app->add_document(Session(photo.clone(), "photo"));
  app->tool = ToolId::Liquify;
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
  return *app->active_tab->session.document.layers[0].pixels();
}

class LiquifyPenWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(LiquifyPenWindow, PushAndEnterThenAPenPath) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  const AppFolders home;
  GlfwWindowOptions o;
  o.vulkan = vulkan;
  o.title = "liquify and pen";
  o.callbacks = true;
  o.width = WIN_W, o.height = WIN_H;
  GlfwTestWindow gw(o);
  ASSERT_TRUE(gw.ok()) << gw.error();
  {
    UiRenderer* r = &gw.renderer();
    ASSERT_TRUE(r->upload_fonts());
    gw.show();
    TestWindow tw(*r);
    CreationContext cc{tw, nullptr, r->device(), {"kestrava"}, [] {}};
    auto app = std::make_unique<App>(cc);
    app->library_shown = false;
    app->dialogs.close_all_of<RecoveryPrompt>();
    const Document photo = striped_photo();
    app->add_document(Session(photo.clone(), "photo"));
    app->fit_requested = false;
    app->view_zoom = 1.0f;
    app->pixels_per_point = 1.0f;
    app->settings.rulers = false;
    app->settings.liquify_size = 60.0f;
    ASSERT_TRUE(r->upload_fonts());
    const float clear[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    ::Display* d = gw.x_display();
    // Each frame: the window's keys to the frame logic, then the canvas and, over its top, the options strip.
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        glfwPollEvents();
        tw.frame = gw.take_input();
        tw.frame.pointer_held = ImGui::GetIO().MouseDown[0];
        app->logic(tw);
        ASSERT_TRUE(gw.frame(
            [&] {
              draw_canvas_filling_window(*app, tw);
              ImGui::SetNextWindowPos({0, 0});
              ImGui::SetNextWindowSize({static_cast<float>(WIN_W), 38});
              ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
              feature::Context cx(*app, tw);
              if (app->tool == ToolId::Liquify) cx.draw_panels(feature::PanelSlot::LiquifyOptions);
              ImGui::End();
            },
            clear));
        tw.t += 1.0 / 60.0;
      }
    };
    int wx = 0, wy = 0;
    glfwGetWindowPos(gw.glfw(), &wx, &wy);
    const int ox = (WIN_W - static_cast<int>(IMG_W)) / 2, oy = (WIN_H - static_cast<int>(IMG_H)) / 2;
    auto move = [&](float x, float y) {
      XTestFakeMotionEvent(d, -1, wx + ox + static_cast<int>(x), wy + oy + static_cast<int>(y), CurrentTime);
      XSync(d, False);
      frames(2);
    };
    auto button = [&](bool down) {
      XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
      XSync(d, False);
      frames(2);
    };
    auto tap = [&](KeySym k) {
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
      XSync(d, False);
      frames(3);
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
      XSync(d, False);
      frames(2);
    };
    frames(20);
    Session& s = app->active_tab->session;

    // Liquify: push along the path, look at the open edit, then Enter applies.
    app->execute_command(tw, Command::ToolLiquify);
    ASSERT_EQ(app->tool, ToolId::Liquify);
    const std::vector<Vec2f> path = push_path();
    move(path[0].x, path[0].y);
    button(true);
    for (size_t i = 1; i < path.size(); ++i) move(path[i].x, path[i].y);
    button(false);
    frames(4);
    ASSERT_TRUE(app->active_tab->find<LiquifySession>());
    EXPECT_TRUE(s.history.undo.empty());
    std::optional<x11shot::Shot> shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("liquify_push_") + GetParam() + ".png")));
    tap(XK_Return);
    frames(4);
    EXPECT_FALSE(app->active_tab->find<LiquifySession>());
    ASSERT_EQ(s.history.undo.size(), 1u);
    EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.liquify"));
    shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("liquify_applied_") + GetParam() + ".png")));
    const Document liquified = s.document.clone();

    // Pen: two clicks and a drag that pulls a curve; Enter ends the path.
    app->execute_command(tw, Command::ToolPen);
    ASSERT_EQ(app->tool, ToolId::Pen);
    move(30, 30);
    button(true);
    button(false);
    move(120, 40);
    button(true);
    button(false);
    move(160, 110);
    button(true);
    move(170, 115);
    move(185, 125);
    button(false);
    frames(4);
    tap(XK_Return);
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
    shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("pen_path_") + GetParam() + ".png")));
    // The saved document holds what the headless replay renders.
    const fs::path file = home.dir().path() / "liquified.psd";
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

    app->canvas_state.reset();
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, LiquifyPenWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
