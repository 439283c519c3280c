// Image Size (English and Spanish), Canvas Size, the colour-profile dialog and the new layer dialog drawn by
// each interface renderer in a window of the test run's X server over a real App: bad numbers typed with the
// keyboard into the size fields leave the size within its limits, and Escape closes each dialog with the
// document as it was. The screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/new_layer_dialog.h"
#include "dialogs/profile/profile_dialog.h"
#include "dialogs/size/size_dialog.h"
#include "host/app.h"
#include "../app_test_support.h"
#include "../quiet_window.h"
#include "../test_support.h"
#include "../tools/tool_ui_fixture.h"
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
  // As the program's window: a text field held the keyboard in the last frame.
  bool text_focus() const override { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput; }
};

class DialogsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(DialogsWindow, SizeProfileAndNewLayerDialogsShowAndTakeBadInput) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  AppFolders home;
  GlfwTestWindow gw({vulkan, 1360, 860, "dialogs test", /*callbacks=*/true, /*terminate=*/true});
  ASSERT_TRUE(gw.ok()) << gw.error();
  GLFWwindow* window = gw.glfw();
  glfwSetWindowPos(window, 0, 0);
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
    Document doc = Document::new_with_layer(RasterRgba16::filled_rgba16(3000, 2000, Rgba16{30000, 20000, 9000, 65535}),
                                            "photo");
    doc.set_resolution(300.0f);
    app->add_document(Session(std::move(doc), "photo"));
    const Session& s = app->active_tab->session;
    std::vector<uint64_t> tiles;
    s.document.visit_tiles([&](uint64_t id, uint64_t) { tiles.push_back(id); });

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
          if (t.text == text) return ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
      return std::nullopt;
    };
    // Down and up in frames of their own: the toolkit sees a key only while it is down at a frame.
    auto key = [&](KeySym k, bool shift = false) {
      XSetInputFocus(xd, gw.x_window(), RevertToParent, CurrentTime);
      if (shift) XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, XK_Shift_L), True, CurrentTime);
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), True, CurrentTime);
      XSync(xd, False);
      frames(3);
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), False, CurrentTime);
      if (shift) XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, XK_Shift_L), False, CurrentTime);
      XSync(xd, False);
      frames(3);
    };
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
    auto keep = [&](const std::string& what) {
      const std::optional<x11shot::Shot> shot = gw.capture();
      ASSERT_TRUE(shot);
      EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                               ("dialog-" + what + "-" + GetParam() + ".png")));
    };
    auto escape = [&] {
      key(XK_Escape);
      frames(3);
    };
    auto run = [&](Command c) {
      feature::Context(*app, tw).run_command(c);
      frames(6);
    };
    frames(10);

    // Image Size, with bad numbers typed into its width field.
    run(Command::ImageSize);
    ASSERT_TRUE(app->dialogs.find<SizeDialog>());
    keep("image-size-en");
    struct Bad {
      std::vector<std::pair<KeySym, bool>> keys;
      uint64_t width;  // what the field then holds
    } bad[] = {{{{XK_a, false}, {XK_b, false}, {XK_c, false}}, 3000},
               {{{XK_n, false}, {XK_a, false}, {XK_n, false}}, 3000},
               {{{XK_1, false}, {XK_e, false}, {XK_4, false}, {XK_0, false}}, 30000},
               {{{XK_minus, false}, {XK_0, false}}, 1},
               {{{XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false},
                 {XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false}, {XK_9, false}}, 30000}};
    for (const Bad& b : bad) {
      SizeDialog* d = app->dialogs.find<SizeDialog>();
      ASSERT_TRUE(d);
      const std::optional<ImVec2> field = text_at(std::to_string(d->image_cells.new_width));
      ASSERT_TRUE(field);
      click(*field);
      for (const auto& [k, shift] : b.keys) key(k, shift);
      key(XK_Return);
      d = app->dialogs.find<SizeDialog>();
      ASSERT_TRUE(d) << "Enter while typing keeps the dialog open";
      EXPECT_EQ(d->image_cells.new_width, b.width);
    }
    app->dialogs.find<SizeDialog>()->image_cells = SizeDialog::image(s.document)->image_cells;
    app->settings.lang = Lang::Es;
    frames(4);
    keep("image-size-es");
    app->settings.lang = Lang::En;
    escape();
    EXPECT_FALSE(app->dialogs.find<SizeDialog>());

    run(Command::CanvasSize);
    ASSERT_TRUE(app->dialogs.find<SizeDialog>());
    app->dialogs.find<SizeDialog>()->canvas_cells.new_width = 3400;
    frames(3);
    keep("canvas-size");
    escape();
    EXPECT_FALSE(app->dialogs.find<SizeDialog>());

    run(Command::ProfileConvert);
    ASSERT_TRUE(app->dialogs.find<ProfileDialog>());
    keep("profile-convert");
    escape();
    EXPECT_FALSE(app->dialogs.find<ProfileDialog>());

    run(Command::LayerNewDialog);
    ASSERT_TRUE(app->dialogs.find<NewLayerWindow>());
    keep("new-layer");
    escape();
    EXPECT_FALSE(app->dialogs.find<NewLayerWindow>());

    // Every dialog closed without a change.
    std::vector<uint64_t> now;
    s.document.visit_tiles([&](uint64_t id, uint64_t) { now.push_back(id); });
    EXPECT_EQ(now, tiles);
    EXPECT_TRUE(s.history.undo.empty());
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, DialogsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
