// A pan frame at 100 % through each interface renderer in a window of the X server (run under xvfb-run): a
// 6000 x 4000 document of 20 layers in a 1920 x 1080 canvas, panned by one point each frame so the view is
// presented again, drawn and shown; against a plain update_texture of the same bytes (1920 x 1080 RGBA8) and a
// frame that shows it.
#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app.h"
#include "canvas.h"
#include "gl_renderer.h"
#include "gpu/context.h"
#include "noise_document.h"
#include "quiet_window.h"
#include "vk_renderer.h"

namespace {

constexpr int CW = 1920, CH = 1080;

struct Host {
  GLFWwindow* window = nullptr;
  ImGuiContext* imgui = nullptr;
  std::unique_ptr<UiRenderer> renderer;
  std::string error;

  explicit Host(bool vulkan) {
    const auto home = std::filesystem::temp_directory_path() / "kestrava-bench-renderer";
    setenv("APPDATA", (home / "roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
    if (!std::getenv("DISPLAY") || !glfwInit()) {
      error = "no X display";
      return;
    }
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
    window = glfwCreateWindow(CW, CH, "canvas bench", nullptr, nullptr);
    if (!window) {
      error = "no window";
      return;
    }
    imgui = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    if (vulkan) ImGui_ImplGlfw_InitForVulkan(window, false);
    else ImGui_ImplGlfw_InitForOpenGL(window, false);
    auto made = vulkan ? create_vulkan_renderer(window) : create_gl_renderer(window);
    if (auto* e = std::get_if<std::string>(&made)) {
      error = *e;
      return;
    }
    renderer = std::move(std::get<std::unique_ptr<UiRenderer>>(made));
    renderer->upload_fonts();
    glfwShowWindow(window);
  }
  ~Host() {
    renderer.reset();
    if (imgui) {
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext(imgui);
    }
    if (window) glfwDestroyWindow(window);
  }
};

class BenchWindow final : public QuietWindow {
 public:
  explicit BenchWindow(UiRenderer& r) : QuietWindow(&r, r.name()) { t = 0.0; }
};

const float CLEAR[4] = {0.03f, 0.03f, 0.03f, 1.0f};

void pan_frame(benchmark::State& state, bool vulkan) {
  Host h(vulkan);
  if (!h.renderer) {
    state.SkipWithError(h.error.c_str());
    return;
  }
  BenchWindow w(*h.renderer);
  CreationContext cc{w, nullptr, nullptr, {"kestrava"}, [] {}};
  auto app = std::make_unique<App>(cc);
  app->library_shown = false;
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Overlay};
  app->add_document(Session(bench_doc::noise_document(6000, 4000, 20, modes), "bench"));
  app->fit_requested = false;
  app->view_zoom = 1.0f;
  app->pixels_per_point = 1.0f;
  auto frame = [&] {
    h.renderer->new_frame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app->view_step(w);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    draw_canvas_panel(*app, w, ImRect(0, 0, size.x, size.y));
    ImGui::End();
    ImGui::Render();
    w.t += 1.0 / 60.0;
    h.renderer->render(ImGui::GetDrawData(), CLEAR);
    glfwPollEvents();
  };
  for (int i = 0; i < 10; ++i) frame();  // composited and settled
  float dir = 1.0f;
  for (auto _ : state) {
    app->view_pan[0] += dir;
    dir = -dir;
    frame();
  }
  if (gpu::ContextRef c = gpu::peek_context()) state.counters["shared_device"] = c->shared ? 1 : 0;
  app.reset();
}

// The same bytes through update_texture, drawn over the window and shown.
void plain_update(benchmark::State& state, bool vulkan) {
  Host h(vulkan);
  if (!h.renderer) {
    state.SkipWithError(h.error.c_str());
    return;
  }
  std::vector<uint8_t> px(size_t(CW) * CH * 4, 128);
  ImTextureID tex = h.renderer->create_texture(CW, CH, px.data());
  uint8_t v = 0;
  for (auto _ : state) {
    px[0] = v++;
    h.renderer->update_texture(tex, 0, 0, CW, CH, px.data());
    h.renderer->new_frame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::GetBackgroundDrawList()->AddImage(tex, {0, 0}, {float(CW), float(CH)});
    ImGui::Render();
    h.renderer->render(ImGui::GetDrawData(), CLEAR);
    glfwPollEvents();
  }
  h.renderer->destroy_texture(tex);
}

void BM_PanFrameVulkan(benchmark::State& s) { pan_frame(s, true); }
void BM_PanFrameOpenGl(benchmark::State& s) { pan_frame(s, false); }
void BM_UpdateTextureVulkan(benchmark::State& s) { plain_update(s, true); }
void BM_UpdateTextureOpenGl(benchmark::State& s) { plain_update(s, false); }
BENCHMARK(BM_PanFrameVulkan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_UpdateTextureVulkan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_PanFrameOpenGl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_UpdateTextureOpenGl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

}  // namespace
