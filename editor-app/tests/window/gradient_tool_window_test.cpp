// The gradient tool on a real canvas through each renderer: a drag made with the pointer of the test run's X
// server lays a live gradient over a generated photo, Enter applies it as one undo step, and the document saved
// as a layered file is read back by ImageMagick. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "host/app.h"
#include "kit/i18n.h"
#include "psd/psd_save.h"
#include "shell/ui_renderer.h"
#include "tools/gradient/gradient_tool.h"
#include "../app_test_support.h"

#include "../quiet_window.h"
#include "../test_support.h"
#include "canvas_frame.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;

class TestWindow final : public QuietWindow {
 public:
  explicit TestWindow(UiRenderer& r) : QuietWindow(&r, r.name()) { t = 0.0; }
};

// A grey photo with a darker band, so the gradient's colours stand out.
Document grey_photo(uint64_t w, uint64_t h) {
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint16_t v = y > 100 ? 15000 : 32000;
      r.pixel_mut(x, y) = Rgba16{v, v, v, 65535};
    }
  return Document::new_with_layer(std::move(r), "photo");
}

int changed_pixels(const x11shot::Shot& a, const x11shot::Shot& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t *p = a.at(x, y), *q = b.at(x, y);
      n += std::abs(p[0] - q[0]) > 60 || std::abs(p[1] - q[1]) > 60 || std::abs(p[2] - q[2]) > 60;
    }
  return n;
}

// One pixel of a layer of a layered file as ImageMagick reads it: 8-bit red, green, blue.
std::optional<std::array<int, 3>> magick_pixel(const fs::path& file, int frame, int x, int y) {
  const std::string cmd = "convert '" + file.string() + "[" + std::to_string(frame) + "]' -crop 1x1+" +
                          std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  // "0,0: (255,0,0)  #FF0000  red" on the line after the header.
  const size_t at = out.find("0,0: (");
  if (at == std::string::npos) return std::nullopt;
  std::array<int, 3> c{};
  if (std::sscanf(out.c_str() + at, "0,0: (%d,%d,%d", &c[0], &c[1], &c[2]) != 3) return std::nullopt;
  return c;
}

class GradientToolWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(GradientToolWindow, DragAndEnterOnTheCanvas) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  const AppFolders home;
  GlfwWindowOptions o;
  o.vulkan = vulkan;
  o.title = "gradient tool";
  o.callbacks = true;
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
    app->add_document(Session(grey_photo(200, 150), "photo"));
    app->fit_requested = false;
    app->view_zoom = 1.0f;
    app->pixels_per_point = 1.0f;
    app->settings.rulers = false;
    app->settings.gradient = GradientSettings::defaults();
    app->main_colour[0] = 0.9f, app->main_colour[1] = 0.1f, app->main_colour[2] = 0.1f;
    app->secondary_colour[0] = 0.1f, app->secondary_colour[1] = 0.2f, app->secondary_colour[2] = 0.9f;
    app->tool = ToolId::Gradient;
    ASSERT_TRUE(r->upload_fonts());
    const float clear[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    ::Display* d = gw.x_display();
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        glfwPollEvents();
        ASSERT_TRUE(gw.frame(
            [&] {
              app->logic(tw);
              draw_canvas_filling_window(*app, tw);
            },
            clear));
        tw.frame.events.clear();
        tw.t += 1.0 / 60.0;
      }
    };
    int wx = 0, wy = 0;
    glfwGetWindowPos(gw.glfw(), &wx, &wy);
    // Image (x, y) is at window (100 + x, 75 + y).
    auto move = [&](float x, float y) {
      XTestFakeMotionEvent(d, -1, wx + 100 + static_cast<int>(x), wy + 75 + static_cast<int>(y), CurrentTime);
      XSync(d, False);
      frames(2);
    };
    auto button = [&](bool down) {
      tw.frame.pointer_held = down;
      XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
      XSync(d, False);
      frames(2);
    };
    frames(20);
    const Session& s = app->active_tab->session;
    const std::optional<x11shot::Shot> before = gw.capture();
    ASSERT_TRUE(before);

    move(20, 60);
    button(true);
    for (int i = 1; i <= 8; ++i) move(20.0f + 20.0f * float(i), 60);
    button(false);
    frames(30);  // the full-resolution render comes back on its thread
    feature::Context cx(*app, tw);
    ASSERT_TRUE(GradientTool::live(cx));
    EXPECT_TRUE(s.history.undo.empty());
    std::optional<x11shot::Shot> shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                             (std::string("gradient_live_") + GetParam() + ".png")));
    EXPECT_GT(changed_pixels(*before, *shot, 100, 75, 300, 225), 5000);  // the live gradient shows at once

    tw.frame.events = {KeyEvent::press(Key::Enter)};
    tw.frame.any_event = true;
    frames(1);
    tw.frame.any_event = false;
    frames(6);
    EXPECT_FALSE(GradientTool::live(cx));
    ASSERT_EQ(s.history.undo.size(), 1u);
    EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.gradient"));
    const RasterRgba16& px = *s.document.layers[0].pixels();
    EXPECT_GT(px.pixel_at(5, 10).r, 55000);   // before the start: the main colour
    EXPECT_GT(px.pixel_at(195, 140).b, 55000);  // past the end: the secondary colour
    shot = gw.capture();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                             (std::string("gradient_applied_") + GetParam() + ".png")));

    // The saved file, read by ImageMagick, holds the gradient in its layer.
    const fs::path file = home / (std::string("gradient_") + GetParam() + ".psd");
    ASSERT_TRUE(psd::save_document_psd(s.document, file, true, std::nullopt).ok());
    const std::optional<std::array<int, 3>> left = magick_pixel(file, 1, 5, 10);
    const std::optional<std::array<int, 3>> right = magick_pixel(file, 1, 195, 140);
    ASSERT_TRUE(left && right);
    EXPECT_GT((*left)[0], 215);
    EXPECT_LT((*left)[2], 40);
    EXPECT_GT((*right)[2], 215);
    EXPECT_LT((*right)[0], 40);
    app->canvas_state.reset();
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, GradientToolWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
