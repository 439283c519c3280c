// The export dialog drawn by each interface renderer in a window of the test run's X server and driven by
// synthetic pointer and key input: the preview shows the picture at 100 % and follows a drag, Export and the
// save step write the file with the chosen size, quality, profile and resolution, and Escape, a click on the
// backdrop or Cancel close it without writing.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "host/app.h"
#include "shell/window.h"
#include "document/session.h"
#include "dialogs/export_dialog.h"
#include "dialogs/export_flow.h"
#include "shell/gl_renderer.h"
#include "panels/main_window.h"
#include "shell/ui_renderer.h"
#include "shell/vk_renderer.h"
#include "../test_support.h"

// After the test framework: X11's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "../quiet_window.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

using x11shot::capture_x11;
using x11shot::save_png;
using x11shot::Shot;
#include <X11/extensions/XTest.h>


namespace fs = std::filesystem;

namespace {

Shot grab(const GlfwTestWindow& w) { return w.capture().value_or(Shot{}); }

// The bounding box of the accent colour of the Export button.
std::optional<std::array<int, 4>> find_accent(const Shot& s) {
  int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      auto c = s.at(x, y);
      if (std::abs(c[0] - 58) < 6 && std::abs(c[1] - 166) < 6 && std::abs(c[2] - 240) < 6) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  if (x1 < 0) return std::nullopt;
  return std::array<int, 4>{x0, y0, x1, y1};
}

std::string output(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The clock is the window system's.
class TestWindow final : public QuietWindow {
 public:
  TestWindow(GLFWwindow*, UiRenderer* r) : QuietWindow(r, "test") {}
  double time() const override { return glfwGetTime(); }
};

// A picture whose colour tells where it was taken: red grows to the right, green downwards.
Document test_document(uint64_t w, uint64_t h) {
  RasterRgbaF32 r = from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    return RgbaF32{float(x) / float(w), float(y) / float(h), 0.5f, 1.0f};
  });
  Document d = Document::from_float_raster(std::move(r), "Background");
  d.space = Space::AdobeRgb;
  d.set_resolution(240.0f);
  return d;
}

class ExportDialogWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportDialogWindow, PreviewDragExportAndDismissals) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string renderer_name = GetParam();
  const bool vulkan = renderer_name == "vulkan";
  AppFolders home;
  home.env().set("XDG_CONFIG_HOME", (home / "config").string());
  const fs::path out_dir = home / "out";
  fs::create_directories(out_dir);

  GlfwTestWindow gw({vulkan, 1100, 720, "export dialog test", /*callbacks=*/true, /*terminate=*/true});
  ASSERT_TRUE(gw.ok()) << gw.error();
  GLFWwindow* window = gw.glfw();
  glfwSetWindowPos(window, 0, 0);
  {
    UiRenderer* r = &gw.renderer();
    TestWindow tw(window, r);
    CreationContext cc{tw, nullptr, nullptr, {"kestrava"}, [] {}};
    auto app = std::make_unique<App>(cc);
    // "export.as" through the seam, as the command runs it.
    auto start_export = [&](WindowContext& wc) {
      feature::Context cx(*app, wc);
      export_flow::start_prepare(cx);
    };
    ASSERT_TRUE(r->upload_fonts());
    gw.show();
    ::Display* xd = glfwGetX11Display();

    Session s(test_document(1200, 900), "holiday");
    s.set_source_path(home / "holiday.png");
    app->add_document(std::move(s));
    app->settings.export_.kind = Kind::Jpeg;
    app->settings.export_.quality = 77;
    app->settings.export_.to_srgb = false;  // keeps Adobe RGB and its profile
    feature::Context(*app).state<ExportFeature>().folder = out_dir;

    const float clear[4] = {0.1f, 0.1f, 0.1f, 1};
    auto frame = [&] {
      ASSERT_TRUE(gw.frame(
          [&] {
            // The window's key events, and the dialog as the top-most modal, as the main window's frame gives them.
            tw.frame = gw.take_input();
            app->window_shell().modal = ModalFrame{EXPORT_MODAL_ID};
            feature::Context cx(*app, tw);
            export_flow::show(cx);
            export_flow::poll_task(cx);
          },
          clear));
      glfwPollEvents();
    };
    auto frames_until = [&](const std::function<bool()>& done, int limit_ms) {
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
      while (!done() && std::chrono::steady_clock::now() < end) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return done();
    };
    auto settled = [&] {
      const ExportDialog* d = app->dialogs.find<ExportDialog>();
      return d && d->composite && !d->preview_rx && d->shown_preview && d->shown_estimate;
    };
    auto click = [&](int x, int y) {
      XTestFakeMotionEvent(xd, -1, x, y, CurrentTime);
      XSync(xd, False);
      for (int i = 0; i < 3; ++i) frame();
      XTestFakeButtonEvent(xd, 1, True, CurrentTime);
      XSync(xd, False);
      for (int i = 0; i < 3; ++i) frame();
      XTestFakeButtonEvent(xd, 1, False, CurrentTime);
      XSync(xd, False);
      for (int i = 0; i < 3; ++i) frame();
    };
    auto key = [&](KeySym k) {
      XSetInputFocus(xd, glfwGetX11Window(window), RevertToParent, CurrentTime);
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), True, CurrentTime);
      XSync(xd, False);
      for (int i = 0; i < 3; ++i) frame();
      XTestFakeKeyEvent(xd, XKeysymToKeycode(xd, k), False, CurrentTime);
      XSync(xd, False);
      for (int i = 0; i < 3; ++i) frame();
    };
    // The screen position of the preview view's centre, from the modal's place and the body's layout.
    auto view_centre = [&]() -> std::pair<int, int> {
      ImGuiWindow* m = ImGui::FindWindowByName(EXPORT_MODAL_ID);
      if (!m) return {-1, -1};
      const ImGuiStyle& st = ImGui::GetStyle();
      // The host's width line, the title, the gap, then the view.
      const float top = m->Pos.y + m->WindowPadding.y + st.ItemSpacing.y +
                        ImGui::GetTextLineHeight() * 16.0f / ImGui::GetFontSize() + st.ItemSpacing.y * 2 + 10.0f;
      return {int(m->Pos.x + m->WindowPadding.x + 300.0f), int(top + 235.0f)};
    };
    auto files = [&] {
      size_t n = 0;
      for (auto& e : fs::directory_iterator(out_dir)) n += e.is_regular_file();
      return n;
    };

    // Preparation, then the first preview and its estimate.
    start_export(tw);
    ASSERT_TRUE(app->dialogs.find<ExportDialog>());
    EXPECT_EQ(app->dialogs.find<ExportDialog>()->name, "holiday");
    ASSERT_TRUE(frames_until(settled, 20000));
    for (int i = 0; i < 5; ++i) frame();
    Shot first = grab(gw);
    save_png(first, fs::path(KESTRAVA_ARTEFACT_DIR) / ("export-dialog-" + renderer_name + ".png"));
    auto [cx, cy] = view_centre();
    ASSERT_GT(cx, 0);
    // At 100 % the view's centre shows the picture's centre (JPEG-compressed, converted for display).
    auto c0 = first.at(cx, cy);
    // Nothing changed: no new preview is asked for, frame after frame.
    for (int i = 0; i < 5; ++i) {
      frame();
      EXPECT_FALSE(app->dialogs.find<ExportDialog>()->preview_rx) << "a preview without a change of its key";
    }
    EXPECT_FALSE(app->dialogs.find<ExportDialog>()->estimate_failed);
    ASSERT_TRUE(app->dialogs.find<ExportDialog>()->estimate.has_value());

    // A drag to the left and up moves the picture with the pointer: the view shows more of its right and bottom.
    XTestFakeMotionEvent(xd, -1, cx, cy, CurrentTime);
    XSync(xd, False);
    for (int i = 0; i < 3; ++i) frame();
    XTestFakeButtonEvent(xd, 1, True, CurrentTime);
    XSync(xd, False);
    for (int step = 1; step <= 10; ++step) {
      XTestFakeMotionEvent(xd, -1, cx - step * 20, cy - step * 10, CurrentTime);
      XSync(xd, False);
      for (int i = 0; i < 2; ++i) frame();
    }
    XTestFakeButtonEvent(xd, 1, False, CurrentTime);
    XSync(xd, False);
    EXPECT_NEAR(app->dialogs.find<ExportDialog>()->centre_x, 600.0f + 200.0f, 25.0f);
    EXPECT_NEAR(app->dialogs.find<ExportDialog>()->centre_y, 450.0f + 100.0f, 25.0f);
    ASSERT_TRUE(frames_until(settled, 20000));
    for (int i = 0; i < 5; ++i) frame();
    Shot dragged = grab(gw);
    save_png(dragged, fs::path(KESTRAVA_ARTEFACT_DIR) / ("export-dialog-dragged-" + renderer_name + ".png"));
    auto c1 = dragged.at(cx, cy);
    EXPECT_GT(c1[0], c0[0] + 20) << "red grows to the right";
    EXPECT_GT(c1[1], c0[1] + 10) << "green grows downwards";

    // Escape, a click on the backdrop and Cancel each close it and write nothing.
    key(XK_Escape);
    EXPECT_FALSE(app->dialogs.find<ExportDialog>());
    start_export(tw);
    ASSERT_TRUE(frames_until(settled, 20000));
    click(5, 5);
    EXPECT_FALSE(app->dialogs.find<ExportDialog>());
    start_export(tw);
    ASSERT_TRUE(frames_until(settled, 20000));
    for (int i = 0; i < 3; ++i) frame();
    auto accent = find_accent(grab(gw));
    ASSERT_TRUE(accent.has_value());
    click((*accent)[0] - 30, ((*accent)[1] + (*accent)[3]) / 2);  // Cancel sits left of Export
    EXPECT_FALSE(app->dialogs.find<ExportDialog>());
    EXPECT_EQ(files(), 0u);
    EXPECT_EQ(app->settings.export_.quality, 77);  // the choices outlive the dialog

    // Export at 600 x 450: the button, then Enter in the save step with the suggested name.
    start_export(tw);
    app->dialogs.find<ExportDialog>()->width = 600;
    app->dialogs.find<ExportDialog>()->height = 450;
    ASSERT_TRUE(frames_until(settled, 20000));
    for (int i = 0; i < 3; ++i) frame();
    accent = find_accent(grab(gw));
    ASSERT_TRUE(accent.has_value());
    click(((*accent)[0] + (*accent)[2]) / 2, ((*accent)[1] + (*accent)[3]) / 2);
    ASSERT_TRUE(app->dialogs.find<ExportDialog>() && app->dialogs.find<ExportDialog>()->save_browser);
    for (int i = 0; i < 5; ++i) frame();
    save_png(grab(gw), fs::path(KESTRAVA_ARTEFACT_DIR) / ("export-save-step-" + renderer_name + ".png"));
    key(XK_Return);
    ASSERT_TRUE(frames_until([&] { return !feature::Context(*app).state<ExportFeature>().task && !app->dialogs.find<ExportDialog>(); }, 30000));
    const fs::path written = out_dir / "holiday-edited.jpg";
    ASSERT_TRUE(fs::exists(written));
    EXPECT_EQ(files(), 1u);
    const std::string v = output("vipsheader -a " + q(written));
    EXPECT_NE(v.find("600x450"), std::string::npos) << v;
    EXPECT_EQ(v.find("WARNING"), std::string::npos) << v;
    const std::string ex = output("exiftool -a -warning -ImageWidth -ImageHeight -XResolution -ResolutionUnit "
                                  "-ProfileDescription " + q(written));
    EXPECT_NE(ex.find("Image Width                     : 600"), std::string::npos) << ex;
    EXPECT_NE(ex.find("Image Height                    : 450"), std::string::npos) << ex;
    EXPECT_NE(ex.find("X Resolution                    : 240"), std::string::npos) << ex;
    EXPECT_NE(ex.find("Adobe RGB"), std::string::npos) << ex;
    EXPECT_EQ(ex.find("Warning"), std::string::npos) << ex;
    EXPECT_EQ(output("identify -format %Q " + q(written)), "77");
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, ExportDialogWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
