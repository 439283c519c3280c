// The tool column and the tool options bar drawn each frame through each interface renderer (Vulkan, OpenGL 3)
// in a window of the X server (run under Xvfb: `xvfb-run -a build/bench/bench_tool_column_bench`), against an
// empty interface frame through the same renderer: the brush group, and the gradient group with its shape
// pictures and preview. The ratio of a view's CPU time to the empty frame's is what the interface pays.
#include <imgui.h>

#include "renderer_frames.h"
#include "tools/options_bar.h"
#include "tools/tool_column.h"

namespace {

enum class View { Empty, Brush, Gradient };

constexpr ImGuiWindowFlags PANEL = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void frame_through(benchmark::State& state, bool vulkan, View view) {
  auto prepare = [view](App& app) {
    app.documents.add_document(Session(
        Document::new_with_layer(RasterRgba16::filled_rgba16(64, 64, Rgba16{1000, 2000, 3000, 65535}), "photo"),
        "photo"));
    feature::Context(app).library().show(false);
    app.tools.set_tool(view == View::Gradient ? ToolId::Gradient : ToolId::Brush);
  };
  auto draw = [](App& app, QuietWindow& window) {
    feature::Context cx(app, window);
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
  };
  if (view == View::Empty)
    renderer_frames(state, vulkan, "tool column benchmark", prepare, nullptr);
  else
    renderer_frames(state, vulkan, "tool column benchmark", prepare, draw);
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
