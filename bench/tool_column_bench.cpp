// The tool column and the tool options bar drawn each frame through each interface renderer (Vulkan, OpenGL 3)
// in a window of the X server (run under Xvfb: `xvfb-run -a build/bench/bench_tool_column_bench`), against an
// empty interface frame through the same renderer: the brush group, and the gradient group with its shape
// pictures and preview. The ratio of a view's CPU time to the empty frame's is what the interface pays.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/recovery_prompt.h"
#include "host/app.h"
#include "host/feature.h"
#include "services/update_feature.h"
#include "host/feature.h"
#include "quiet_window.h"
#include "shell/window.h"
#include "tools/options_bar.h"
#include "tools/tool_column.h"
#include "window/glfw_test_window.h"

namespace {

enum class View { Empty, Brush, Gradient };

constexpr ImGuiWindowFlags PANEL = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void frame_through(benchmark::State& state, bool vulkan, View view) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrava-bench-tools-" + std::to_string(::getpid()));
  ::setenv("APPDATA", (dir / "roaming").c_str(), 1);
  ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
  {
    GlfwTestWindow gw({vulkan, 1360, 860, "tool column benchmark"});
    if (!gw.ok()) {
      state.SkipWithError(gw.error().c_str());
      return;
    }
    UiRenderer& r = gw.renderer();
    QuietWindow window(&r, r.name());
    CreationContext cc{window, nullptr, nullptr, {"kestrava"}, [] {}};
    std::unique_ptr<App> app = create_app(cc);
    feature::Context(*app).state<UpdateFeature>().worker = [](UpdateChannel::Sender) { return false; };
    app->dialogs.close_all_of<RecoveryPrompt>();
    if (!r.upload_fonts()) {
      state.SkipWithError("the fonts could not be uploaded");
      return;
    }
    app->add_document(Session(
        Document::new_with_layer(RasterRgba16::filled_rgba16(64, 64, Rgba16{1000, 2000, 3000, 65535}), "photo"),
        "photo"));
    app->library_shown = false;
    app->tool = view == View::Gradient ? ToolId::Gradient : ToolId::Brush;
    gw.show();
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    auto frame = [&] {
      window.t += 1.0 / 60.0;
      const bool ok = gw.frame(
          [&] {
            if (view == View::Empty) return;
            feature::Context cx(*app, window);
            ImGui::SetNextWindowPos(ImVec2(0, 84));
            ImGui::SetNextWindowSize(ImVec2(52, 750));
            ImGui::Begin("##toolbar", nullptr, PANEL);
            tool_column(cx);
            ImGui::End();
            ImGui::SetNextWindowPos(ImVec2(0, 46));
            ImGui::SetNextWindowSize(ImVec2(1360, 38));
            ImGui::Begin("##options-bar", nullptr, PANEL);
            tool_options_bar(cx);
            ImGui::End();
          },
          clear);
      glfwPollEvents();
      return ok;
    };
    for (int i = 0; i < 10; ++i) frame();
    for (auto _ : state)
      if (!frame()) {
        state.SkipWithError("the renderer lost its window");
        break;
      }
    app.reset();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_VulkanEmpty(benchmark::State& s) { frame_through(s, true, View::Empty); }
void BM_VulkanBrush(benchmark::State& s) { frame_through(s, true, View::Brush); }
void BM_VulkanGradient(benchmark::State& s) { frame_through(s, true, View::Gradient); }
void BM_OpenGlEmpty(benchmark::State& s) { frame_through(s, false, View::Empty); }
void BM_OpenGlBrush(benchmark::State& s) { frame_through(s, false, View::Brush); }
void BM_OpenGlGradient(benchmark::State& s) { frame_through(s, false, View::Gradient); }

}  // namespace

BENCHMARK(BM_VulkanEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VulkanBrush)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VulkanGradient)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlBrush)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlGradient)->Unit(benchmark::kMicrosecond);
