// The haze view and the development copy dialog drawn by each interface renderer in a window of the test run's
// X server over a real App: the veil's premultiplied blue lies over the hazy part of the photo as the blend
// works it out, the clear part untouched; the copy dialog shows its groups and Copy keeps the settings. The
// screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "develop/analysis_slot.h"
#include "develop_gpu/develop_fixtures.h"
#include "commands/raw_layer_commands.h"
#include "dialogs/develop_copy/develop_copy_dialog.h"
#include "dialogs/preset_save/preset_save_dialog.h"
#include "kit/widgets.h"
#include "document/develop_jobs.h"
#include "host/app.h"
#include "host/develop_copies.h"
#include "host/raw_view_state.h"
#include "support/raw_job_fakes.h"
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

class TestWindow final : public QuietWindow {
 public:
  explicit TestWindow(UiRenderer* r) : QuietWindow(r, "test") {}
  double time() const override { return glfwGetTime(); }
};

class RawCommandsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(RawCommandsWindow, HazeVeilAndCopyDialog) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  AppFolders home;
  GlfwTestWindow gw({vulkan, 1360, 860, "raw commands test", /*callbacks=*/true, /*terminate=*/true});
  ASSERT_TRUE(gw.ok()) << gw.error();
  glfwSetWindowPos(gw.glfw(), 0, 0);
  {
    UiRenderer* r = &gw.renderer();
    TestWindow tw(r);
    CreationContext cc{tw, nullptr, nullptr, {"kestrava"}, [] {}};
    auto app = std::make_unique<App>(cc);
    ASSERT_TRUE(r->upload_fonts());
    gw.show();
    ::Display* xd = gw.x_display();
    app->library_shown = false;
    app->settings.lang = Lang::En;
    std::vector<std::function<void()>> held;
    app->thread_spawner = [&](const std::string&, std::function<void()> body) {
      held.push_back(std::move(body));
      return true;
    };
    // The job "haze" finds haze over the upper half of the developed frame.
    auto steps = std::make_shared<AnalysisSteps>(*app->develop_jobs->analysis_steps);
    steps->haze = [](const HazeJobInput& in) {
      auto v = std::make_shared<HazeView>();
      v->width = v->height = 16;
      v->key = in.key;
      v->plane.assign(256, 0.0f);
      for (size_t i = 0; i < 128; ++i) v->plane[i] = 1.0f;
      return std::shared_ptr<const HazeView>(v);
    };
    app->develop_jobs->analysis_steps = steps;
    Document doc = generated_photo(600, 400);
    doc.layers[0].raw = RawLayer{};
    doc.layers[0].raw->source = held_source();
    doc.layers[0].raw->width = 600;
    doc.layers[0].raw->height = 400;
    doc.layers[0].raw->develop.exposure = 0.4f;
    app->add_document(Session(std::move(doc), "hazy"));
    RawLayer& raw = *app->active_tab->session.document.layers[0].raw;
    devtest::Photo grey = devtest::photo(8, 8, [](uint64_t, uint64_t) { return Rgb{0.2f, 0.2f, 0.2f}; });
    app->develop_jobs->adopt_decode(raw, std::shared_ptr<const DecodedRaw>(std::move(grey.raw)));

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
    auto keep = [&](const std::string& what) -> std::optional<x11shot::Shot> {
      std::optional<x11shot::Shot> shot = gw.capture();
      if (shot)
        EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                                 ("raw-commands-" + what + "-" + GetParam() + ".png")));
      return shot;
    };
    // A click of the primary button there, press and release in frames of their own.
    auto click = [&](ImVec2 at) {
      XTestFakeMotionEvent(xd, -1, int(at.x), int(at.y), CurrentTime);
      XSync(xd, False);
      frames(3);
      XTestFakeButtonEvent(xd, 1, True, CurrentTime);
      XSync(xd, False);
      frames(3);
      XTestFakeButtonEvent(xd, 1, False, CurrentTime);
      XSync(xd, False);
      frames(4);
    };
    frames(20);
    const std::optional<x11shot::Shot> before = keep("photo");
    ASSERT_TRUE(before);

    // The veil: asked for, the job runs, then it is painted over the photo.
    feature::Context(*app).state<feature::RawViewState>().haze_view = true;
    frames(3);
    ASSERT_FALSE(held.empty()) << "the job haze was started";
    for (auto& body : std::exchange(held, {})) body();
    frames(10);
    const std::optional<x11shot::Shot> veiled = keep("haze-veil");
    ASSERT_TRUE(veiled);
    ASSERT_EQ(veiled->width, before->width);
    // Each changed screen pixel is the photo beneath under the veil's blue at some opacity t (premultiplied:
    // blue x t + photo x (1 - t)), at most 190/255; where the haze is full, t is exactly that.
    const double blue[3] = {70, 150, 255}, full = 190.0 / 255.0;
    int full_veil = 0, partial = 0, unmatched = 0;
    int top = before->height, bottom = 0;
    for (int y = 0; y < before->height; ++y)
      for (int x = 0; x < before->width; ++x) {
        const x11shot::Rgb a = before->color(x, y), b = veiled->color(x, y);
        const double ca[3] = {double(a.r), double(a.g), double(a.b)}, cb[3] = {double(b.r), double(b.g), double(b.b)};
        double diff = 0;
        for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(ca[c] - cb[c]));
        if (diff <= 2) continue;
        // The opacity that fits the three channels best, then every channel checked against it.
        double num = 0, den = 0;
        for (int c = 0; c < 3; ++c) {
          num += (cb[c] - ca[c]) * (blue[c] - ca[c]);
          den += (blue[c] - ca[c]) * (blue[c] - ca[c]);
        }
        const double t = den > 0 ? num / den : 0;
        bool fits = t > 0 && t <= full + 0.02;
        for (int c = 0; c < 3; ++c) fits = fits && std::abs(cb[c] - (blue[c] * t + ca[c] * (1 - t))) <= 3.0;
        if (!fits) {
          ++unmatched;
        } else if (std::abs(t - full) < 0.02) {
          ++full_veil;
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        } else {
          ++partial;
        }
      }
    EXPECT_GT(full_veil, 100000) << "the veil covers the upper half of the photo at 190/255";
    EXPECT_LT(unmatched, (full_veil + partial) / 100) << "changed pixels that are not the veil's blend";
    // Only the upper half: the fully veiled rows span about half the photo's height on screen.
    EXPECT_GT(bottom - top, 200);
    EXPECT_LT(bottom - top, before->height / 2);

    // The copy dialog over the veiled photo.
    feature::Context(*app, tw).run_command(Command::DevelopCopy);
    frames(6);
    ASSERT_TRUE(app->dialogs.find<DevelopCopyDialog>());
    keep("copy-dialog");
    std::optional<ImVec2> copy;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
        if (t.text == "Copy") copy = ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
    ASSERT_TRUE(copy);
    click(*copy);
    EXPECT_FALSE(app->dialogs.find<DevelopCopyDialog>());
    const auto& copied = feature::Context(*app).state<feature::DevelopCopies>().develop_clipboard;
    ASSERT_TRUE(copied);
    EXPECT_FLOAT_EQ(apply_develop_preset(*copied, Develop{}).exposure, 0.4f);
    keep("copied");
    // Spaces draw nothing, so texts are compared without them.
    auto unspaced = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    auto text_at = [&](const std::string& s) -> std::optional<ImVec2> {
      ImDrawData* data = ImGui::GetDrawData();
      for (int i = 0; data && i < data->CmdListsCount; ++i)
        for (const DrawnText& t : drawn_texts(data->CmdLists[i]))
          if (unspaced(t.text) == unspaced(s)) return ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
      return std::nullopt;
    };
    auto key = [&](KeySym k) {
      XSetInputFocus(xd, gw.x_window(), RevertToParent, CurrentTime);
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), True, CurrentTime);
      XSync(xd, False);
      frames(3);
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), False, CurrentTime);
      XSync(xd, False);
      frames(3);
    };

    // The photo exists only inside the document: converting asks first, and Enter answers Cancel.
    feature::Context(*app, tw).run_command(Command::RawImageLayer);
    frames(6);
    ASSERT_TRUE(app->dialogs.find<RawConvertQuestion>());
    EXPECT_TRUE(text_at("Convert anyway"));
    keep("missing-question");
    key(XK_Return);
    EXPECT_FALSE(app->dialogs.find<RawConvertQuestion>());
    EXPECT_TRUE(app->active_tab->session.document.layers[0].raw) << "Enter leaves the layer a raw layer";

    // The save dialog of a development preset.
    feature::Context(*app, tw).run_command(Command::PresetSaveDevelop);
    frames(6);
    ASSERT_TRUE(app->dialogs.find<PresetSaveDialog>());
    keep("preset-save");
    key(XK_Escape);
    EXPECT_FALSE(app->dialogs.find<PresetSaveDialog>());

    // An adjustment layer's panel has the editing presets menu in its title row.
    feature::Context(*app, tw).run_command(Command::LayerNewAdjustment);
    frames(6);
    const std::optional<ImVec2> menu = text_at(widgets::utf8(0xE47C));
    ASSERT_TRUE(menu) << "the presets button";
    click(*menu);
    EXPECT_TRUE(text_at("Editing presets"));
    EXPECT_TRUE(text_at("Save current settings\u2026"));
    keep("edit-presets-menu");
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, RawCommandsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
