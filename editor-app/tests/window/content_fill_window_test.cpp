// Content-aware fill on a real canvas through each renderer: the sun of the landscape selected, the window with
// its preview and the green sampling area over the photo, a sampling stroke painted with the pointer of the
// test run's X server, and Apply clicked in the window. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "dialogs/content_fill/fill_session.h"
#include "host/app.h"
#include "host/app_records.h"
#include "kit/i18n.h"
#include "shell/ui_renderer.h"

#include "../quiet_window.h"
#include "../test_support.h"
#include "canvas_frame.h"
#include "canvas_test_photo.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;

class ContentFillWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ContentFillWindow, PreviewAreaAStrokeAndApply) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  const AppFolders home;
  GlfwWindowOptions o;
  o.vulkan = vulkan;
  o.width = 800;
  o.height = 700;
  o.title = "content-aware fill";
  o.callbacks = true;
  GlfwTestWindow gw(o);
  ASSERT_TRUE(gw.ok()) << gw.error();
  {
    UiRenderer* r = &gw.renderer();
    ASSERT_TRUE(r->upload_fonts());
    gw.show();
    CanvasTestWindow tw(*r);
    CreationContext cc{tw, nullptr, r->device(), {"kestrava"}, [] {}};
    std::unique_ptr<App> app = create_app(cc);
    app->content_fill_fn = run_content_fill;  // the program's fill, as the window's App installs it
    app->library_shown = false;
    // The landscape's sun sits at (140, 52) with a radius of 10.
    app->add_document(Session(generated_photo(200, 150), "photo"));
    app->fit_requested = false;
    app->view_zoom = 1.0f;
    app->pixels_per_point = 1.0f;
    app->settings.rulers = false;
    app->settings.lang = Lang::En;
    app->settings.content_fill = ContentFillPrefs{};
    app->settings.content_fill.new_layer = false;
    ASSERT_TRUE(r->upload_fonts());
    const float clear[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    ::Display* d = gw.x_display();
    bool fill_in_front = false;
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        glfwPollEvents();
        ASSERT_TRUE(gw.frame(
            [&] {
              // The frame logic's command and operation steps, which this harness runs itself.
              app->drain_command_queue(tw);
              app->poll_operation(tw);
              draw_canvas_filling_window(*app, tw);
              feature::Context cx(*app, tw);
              if (fill_in_front) ImGui::SetNextWindowFocus();
              app->dialogs.draw(cx, feature::DialogBlock::TabSession, feature::DialogBlock::TabSession);
            },
            clear));
        tw.t += 1.0 / 60.0;
      }
    };
    int wx = 0, wy = 0;
    glfwGetWindowPos(gw.glfw(), &wx, &wy);
    // The 200 x 150 photo at 100 % is centred in 800 x 700: image (x, y) is at (300 + x, 275 + y).
    auto move = [&](int x, int y) {
      XTestFakeMotionEvent(d, -1, wx + 300 + x, wy + 275 + y, CurrentTime);
      XSync(d, False);
      frames(2);
    };
    auto button = [&](bool down) {
      XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
      XSync(d, False);
      frames(2);
    };
    auto session = [&] { return app->active_tab->find<FillSession>(); };
    // Frames until the preview answers for the strokes painted so far.
    auto settle = [&] {
      for (int i = 0; i < 600 && session(); ++i) {
        frames(1);
        const FillSession* f = session();
        if (f->preview_inputs() && !f->request_in_flight() && f->preview_inputs()->counter == f->counter()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      frames(3);
    };
    frames(10);
    Session& s = app->active_tab->session;
    Shape sel;
    sel.v = Shape::Rect{126, 38, 154, 66};
    s.set_selection(std::move(sel));
    {
      feature::Context cx(*app, tw);
      ASSERT_TRUE(cx.command_available(Command::ContentFill));
      cx.run_command(Command::ContentFill);
    }
    std::string told;
    for (const Toast& t : app->toasts) told += t.text + "; ";
    for (const auto& t : app->pending_toasts) told += t.first + "; ";
    ASSERT_TRUE(session()) << "the fill did not open: " << told;
    move(-200, 100);  // off the photo: the brush ring stays out of the pictures
    settle();
    ASSERT_TRUE(session()->preview_inputs());
    const std::optional<x11shot::Shot> opened = gw.capture();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(x11shot::save_png(*opened, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                               (std::string("content_fill_open_") + GetParam() + ".png")));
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
    move(30, 20);
    button(true);
    for (int i = 1; i <= 8; ++i) move(30 + 60 * i / 8, 20);
    button(false);
    ASSERT_EQ(session()->strokes().size(), 1u);
    EXPECT_NEAR(session()->strokes()[0].points.front()[0], 30.0f, 1.5f);
    move(-200, 100);
    settle();
    EXPECT_GT(session()->area_builds(), builds);
    const std::optional<x11shot::Shot> stroked = gw.capture();
    ASSERT_TRUE(stroked);
    EXPECT_TRUE(x11shot::save_png(*stroked, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                                (std::string("content_fill_stroke_") + GetParam() + ".png")));

    // Apply, clicked in the window: one step, the sun gone from the layer itself, the window gone.
    ImGuiWindow* win = ImGui::FindWindowByName("content-fill");
    ASSERT_NE(win, nullptr);
    const int ax = int(win->Pos.x + 14 + 12), ay = int(win->Pos.y + win->Size.y - 14 - 8);
    fill_in_front = true;
    XTestFakeMotionEvent(d, -1, wx + ax, wy + ay, CurrentTime);
    XSync(d, False);
    frames(2);
    button(true);
    button(false);
    for (int i = 0; i < 600 && (app->is_busy()); ++i) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    frames(4);
    EXPECT_FALSE(session());
    ASSERT_EQ(s.history.undo.size(), 1u);
    EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.content.fill"));
    const Rgba16 filled = s.document.layers[0].pixels()->pixel_at(140, 52);
    EXPECT_GT(filled.b, filled.r) << "the sun's pixels were replaced by sky";
    const std::optional<x11shot::Shot> after = gw.capture();
    ASSERT_TRUE(after);
    EXPECT_TRUE(x11shot::save_png(*after, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                              (std::string("content_fill_applied_") + GetParam() + ".png")));
    app->canvas_state.reset();
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, ContentFillWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
