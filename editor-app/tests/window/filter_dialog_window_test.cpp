// The filter dialog in the program's window through each renderer: Gaussian blur opened on a photo, its radius
// dragged with the pointer of the test run's X server, Enter pressed, and the document saved: the file holds the
// layer the headless computation gives for the settings the drag left. Apply Image and Remove Color Fringes are
// shown too. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "dialogs/filter/filter_session.h"
#include "host/app.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"
#include "shell/ui_renderer.h"

#include "../app_test_support.h"
#include "../quiet_window.h"
#include "../test_support.h"
#include "../tools/tool_ui_fixture.h"
#include "canvas_test_photo.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace filterui;

class TestWindow final : public QuietWindow {
 public:
  explicit TestWindow(UiRenderer* r) : QuietWindow(r, "test") {}
  double time() const override { return glfwGetTime(); }
  bool text_focus() const override { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput; }
};

class FilterDialogWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(FilterDialogWindow, GaussianDraggedAppliedWithEnterAndSaved) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  AppFolders home;
  GlfwTestWindow gw({vulkan, 1360, 860, "filter dialog test", /*callbacks=*/true, /*terminate=*/true});
  ASSERT_TRUE(gw.ok()) << gw.error();
  glfwSetWindowPos(gw.glfw(), 0, 0);
  {
    UiRenderer* r = &gw.renderer();
    TestWindow tw(r);
    CreationContext cc{tw, nullptr, r->device(), {"kestrava"}, [] {}};
    auto app = std::make_unique<App>(cc);
    ASSERT_TRUE(r->upload_fonts());
    gw.show();
    ::Display* xd = gw.x_display();
    app->library_shown = false;
    app->settings.lang = Lang::En;
    app->add_document(Session(generated_photo(640, 420), "photo"));
    app->add_document(Session(generated_photo(640, 420), "second"));
    Session& s = app->active_tab->session;
    const RasterRgba16 before = *s.document.layers.front().pixels();
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1};
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(gw.frame(
            [&] {
              tw.frame = gw.take_input();
              app->logic(tw);
              app->ui(tw);
            },
            clear));
        glfwPollEvents();
      }
    };
    auto text_at = [&](const std::string& text) -> std::optional<ImVec2> {
      ImDrawData* dd = ImGui::GetDrawData();
      for (int i = 0; dd && i < dd->CmdListsCount; ++i)
        for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
          if (t.text == text) return ImVec2(t.x0, (t.y0 + t.y1) / 2);
      return std::nullopt;
    };
    auto dialog = [&] { return app->active_tab->find<FilterSession>(); };
    // Frames until the full-size preview and the 100 % view show the current settings.
    auto settle = [&] {
      for (int i = 0; i < 600 && dialog(); ++i) {
        frames(1);
        const FilterSession& f = *dialog();
        const bool full = f.full.shown && *f.full.shown == f.op && !f.full.running();
        const bool loupe = f.loupe_shown && f.loupe_shown->op == std::optional<FilterOp>(f.op) && f.loupe_uploaded;
        if (full && loupe && !f.loupe_request.in_flight()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      frames(3);
    };
    auto shoot = [&](const std::string& name) {
      const std::optional<x11shot::Shot> shot = gw.capture();
      ASSERT_TRUE(shot);
      EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (name + "_" + GetParam() + ".png")));
    };
    auto motion = [&](float x, float y) {
      XTestFakeMotionEvent(xd, -1, int(x), int(y), CurrentTime);
      XSync(xd, False);
      frames(2);
    };
    auto button = [&](bool down) {
      XTestFakeButtonEvent(xd, 1, down ? True : False, CurrentTime);
      XSync(xd, False);
      frames(2);
    };
    auto key = [&](KeySym k) {
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), True, CurrentTime);
      XSync(xd, False);
      frames(2);
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), False, CurrentTime);
      XSync(xd, False);
      frames(2);
    };
    frames(10);

    // Apply Image and Remove Color Fringes, shown and cancelled.
    feature::Context(*app, tw).run_command(Command::ApplyImage);
    ASSERT_TRUE(dialog());
    std::get<ApplyImageSettings>(dialog()->op.v).blend = 27;
    settle();
    shoot("filter_apply_image");
    key(XK_Escape);
    EXPECT_FALSE(dialog());
    feature::Context(*app, tw).run_command(Command::FilterDefringe);
    ASSERT_TRUE(dialog());
    settle();
    shoot("filter_defringe");
    key(XK_Escape);
    EXPECT_FALSE(dialog());
    EXPECT_EQ(s.document.layers.front().pixels()->to_vec(), before.to_vec());

    // Gaussian: the radius dragged to the right along its track.
    feature::Context(*app, tw).run_command(Command::FilterGaussian);
    ASSERT_TRUE(dialog());
    settle();
    const std::optional<ImVec2> label = text_at("Radius");
    ASSERT_TRUE(label);
    // The track runs 20 points under the label's middle; radius 4 sits at ln(40) / ln(2500) of its 460 points.
    const float track_y = label->y + 20.0f;
    const float knob_x = label->x + 460.0f * std::log(40.0f) / std::log(2500.0f);
    motion(knob_x, track_y);
    button(true);
    for (int i = 1; i <= 6; ++i) motion(knob_x + 15.0f * i, track_y);
    button(false);
    const float radius = dialog()->op.filter()->p[0];
    EXPECT_GT(radius, 4.0f);
    settle();
    shoot("filter_gaussian");
    key(XK_Return);
    frames(4);
    EXPECT_FALSE(dialog());
    ASSERT_FALSE(s.history.undo.empty());
    EXPECT_EQ(s.history.undo.back().label, "Gaussian Blur");
    shoot("filter_gaussian_applied");

    // Saved and read back: the headless computation of the same settings.
    const fs::path file = home / "filtered.psd";
    ASSERT_TRUE(psd::save_document_psd(s.document, file, true, std::nullopt));
    auto read = psd::read_psd(file, "layer");
    ASSERT_TRUE(read);
    FilterParams p = filter_defaults(0);
    p.p[0] = radius;
    const auto want = compute_filter_preview(FilterOp{p}, LayerRaster{LayerRaster::Pixels{before, std::nullopt}},
                                             nullptr, nullptr, 1.0f, ALL_CHANNELS);
    ASSERT_TRUE(want);
    ASSERT_EQ(read->document.layers.size(), 1u);
    EXPECT_EQ(read->document.layers.front().pixels()->to_vec(),
              std::get<LayerRaster::Pixels>(want->v).pixels.to_vec());
    app->canvas_state.reset();
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, FilterDialogWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
