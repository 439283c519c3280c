// The canvas drawn through each interface renderer in a window of the test run's X server: a document of
// one-pixel black and white squares at 100 % must reach the screen unblurred. The screenshots are kept.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app.h"
#include "canvas.h"
#include "canvas_view.h"
#include "gl_renderer.h"
#include "gpu/context.h"
#include "ui_renderer.h"
#include "vk_renderer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "../quiet_window.h"
#include "x11_shot.h"

using x11shot::capture_x11;
using x11shot::save_png;
using x11shot::Shot;

extern "C" ::Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

namespace fs = std::filesystem;

Shot screenshot(GLFWwindow* w) { return capture_x11(glfwGetX11Display(), glfwGetX11Window(w)).value_or(Shot{}); }

// The window as the application sees it: the renderer under test, a clock that moves with the frames.
class TestWindow final : public QuietWindow {
 public:
  explicit TestWindow(UiRenderer& r) : QuietWindow(&r, r.name()) { t = 0.0; }
};

// One-pixel squares: black where x + y is even, white elsewhere.
Document checker_document(uint64_t w, uint64_t h) {
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if ((x + y) % 2) r.pixel_mut(x, y) = Rgba16{65535, 65535, 65535, 65535};
  return Document::new_with_layer(std::move(r), "checker");
}

class CanvasWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(CanvasWindow, OnePixelCheckerIsSharpAtOneHundredPercent) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  char tmpl[] = "/tmp/kestrava-canvas-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path home(tmpl);
  setenv("APPDATA", (home / "roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
  ASSERT_TRUE(glfwInit());
  glfwDefaultWindowHints();
  if (vulkan) {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  } else {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  }
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(400, 300, "canvas test", nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  if (vulkan) ImGui_ImplGlfw_InitForVulkan(window, false);
  else ImGui_ImplGlfw_InitForOpenGL(window, false);
  auto made = vulkan ? create_vulkan_renderer(window) : create_gl_renderer(window);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<UiRenderer>>(made)) << std::get<std::string>(made);
  {
    std::unique_ptr<UiRenderer> r = std::move(std::get<std::unique_ptr<UiRenderer>>(made));
    ASSERT_TRUE(r->upload_fonts());
    glfwShowWindow(window);
    TestWindow tw(*r);
    CreationContext cc{tw, nullptr, nullptr, {"kestrava"}, [] {}};
    auto app = std::make_unique<App>(cc);
    app->library_shown = false;
    app->add_document(Session(checker_document(64, 48), "checker"));
    app->fit_requested = false;
    app->view_zoom = 1.0f;
    app->pixels_per_point = 1.0f;
    const float clear[4] = {0.2f, 0.0f, 0.2f, 1.0f};
    auto frame = [&] {
      r->new_frame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      app->view_step(tw);
      const ImVec2 size = ImGui::GetIO().DisplaySize;
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(size);
      ImGui::Begin("canvas-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      draw_canvas_panel(*app, tw, ImRect(0, 0, size.x, size.y));
      ImGui::End();
      ImGui::Render();
      tw.t += 1.0 / 60.0;
      return r->render(ImGui::GetDrawData(), clear);
    };
    // The image is centred: 64 x 48 at zoom 1 in a 400 x 300 canvas starts at (168, 126).
    Shot shot;
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(frame());
      glfwPollEvents();
      shot = screenshot(window);
      if (shot.width == 400 && shot.at(169, 126)[0] > 200) break;
    }
    ASSERT_EQ(shot.width, 400);
    // Let the view settle: what the first composite taught about the device's speed can move a slow machine
    // to the reduced view, which at this size holds the same pixels.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(frame());
    glfwPollEvents();
    shot = screenshot(window);
    ASSERT_EQ(shot.width, 400);
    const fs::path out = fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("canvas_checker_") + GetParam() + ".png");
    EXPECT_TRUE(save_png(shot, out)) << out;
    CanvasTab& t = app->canvas_state->tab(app->active_tab->id());
    // Through Vulkan on the shared device the presented image itself is drawn, never read back; OpenGL
    // takes the read-back and update_texture path.
    const gpu::ContextRef shared = gpu::peek_context();
    if (vulkan && shared && shared->shared) EXPECT_TRUE(t.main_slot.native) << "the canvas was read back";
    if (!vulkan) EXPECT_FALSE(t.main_slot.native);
    if (!t.slow_view) {
      EXPECT_TRUE(t.canvas_composite.has_value()) << "the document should be composited at full resolution";
      EXPECT_FALSE(t.reduced_view.has_value()) << "the reduced view should be parked";
    }
    // Every pixel of the image is pure black or white in the pattern: no blur, no shift.
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t* p = shot.at(168 + x, 126 + y);
        const int want = ((x + y) % 2) ? 255 : 0;
        if (std::abs(p[0] - want) > 2 || std::abs(p[1] - want) > 2 || std::abs(p[2] - want) > 2) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "pixels off the one-pixel pattern; see " << out;
    // Outside the image: the canvas's own background, not the pattern.
    const uint8_t* outside = shot.at(100, 100);
    EXPECT_NEAR(outside[0], 51, 3);
    // A still view presents nothing more.
    const uint64_t presents = t.main_slot.presents;
    const CanvasTexture::Key key = *t.main_slot.key;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    EXPECT_EQ(t.main_slot.presents, presents);
    EXPECT_TRUE(*t.main_slot.key == key);
    // Panned half out of the window the view is presented again at another size into the same slot, and the
    // pattern is still exact where it is cut: screen x shows document x + 32.
    app->view_pan[0] -= 200.0f;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    glfwPollEvents();
    shot = screenshot(window);
    ASSERT_EQ(shot.width, 400);
    EXPECT_GT(t.main_slot.presents, presents);
    EXPECT_EQ(t.main_slot.key->width, 32u);
    EXPECT_TRUE(save_png(shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("canvas_panned_") + GetParam() + ".png")));
    int moved_wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint8_t* p = shot.at(x, 126 + y);
        const int want = ((x + 32 + y) % 2) ? 255 : 0;
        if (std::abs(p[0] - want) > 2) ++moved_wrong;
      }
    EXPECT_EQ(moved_wrong, 0) << "the panned view is not the pattern moved by three pixels";
    t.main_slot.drop();
    app->canvas_state.reset();
    app.reset();
  }
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(ctx);
  glfwDestroyWindow(window);
  std::error_code ec;
  fs::remove_all(home, ec);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, CanvasWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
