// The canvas with a 6000 x 4000 document of 20 layers in a 1920 x 1080 canvas: a still frame (view step and
// canvas drawing, the view already composited) against the same frame with no document open, and a read-back
// of the composite to 1024 pixels for the tools against a memcpy of the composite's bytes.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "shell/window.h"
#include "canvas/canvas.h"
#include "canvas/canvas_view.h"
#include "headless_ui.h"
#include "noise_document.h"
#include "whole_composite.h"
#include "app_test_support.h"
#include "quiet_window.h"
#include "view_settled.h"
#include "shell/ui_renderer.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;

Document make_document() {
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Overlay,
                             BlendMode::Darken, BlendMode::Lighten, BlendMode::SoftLight, BlendMode::Difference};
  return bench_doc::noise_document(W, H, 20, modes);
}

// A renderer that keeps nothing: textures are names, as the toolkit needs them.
class NullRenderer final : public UiRenderer {
 public:
  const char* name() const override { return "null"; }
  bool upload_fonts() override { return true; }
  void new_frame() override {}
  bool render(ImDrawData*, const float*) override { return true; }
  ImTextureID create_texture(int, int, const uint8_t*, TextureFilter) override { return reinterpret_cast<ImTextureID>(++made); }
  void update_texture(ImTextureID, int, int, int, int, const uint8_t*) override {}
  void destroy_texture(ImTextureID) override {}
  uintptr_t made = 0;
};

struct Interface {
  HeadlessUi ui{ImVec2(1920, 1080)};
  Interface() {
    const auto home = std::filesystem::temp_directory_path() / "kestrava-bench-canvas";
    setenv("APPDATA", (home / "roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
  }
};

class NullWindow final : public QuietWindow {
 public:
  NullWindow() : QuietWindow(&renderer, "null") { t = 0.0; }
  NullRenderer renderer;
};

void canvas_frame(App& app, NullWindow& w) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = {960, 540};
  ImGui::NewFrame();
  app.view.view_step(w);
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  feature::Context cx(app, w);
  draw_canvas_panel(cx, ImRect(0, 0, io.DisplaySize.x, io.DisplaySize.y));
  ImGui::End();
  ImGui::Render();
  w.t += 1.0 / 60.0;
}

// One interface and application for both still frames: the document is built and composited once.
struct Scene {
  Interface ui;
  NullWindow w;
  std::unique_ptr<App> made = make_test_app(w, {.recovery_prompt = true, .library = false});
  App& app = *made;
};
Scene& scene() {
  static Scene* s = new Scene;  // kept to the end of the process: the GPU outlives no benchmark
  return *s;
}

void still_frame(benchmark::State& state, bool with_document) {
  Scene& sc = scene();
  App& app = sc.app;
  if (with_document && !app.documents.active_tab) app.documents.add_document(Session(make_document(), "bench"));
  if (!with_document && app.documents.active_tab) {
    state.SkipWithError("run the empty frame first");
    return;
  }
  // The view composites and settles before the measured frames.
  for (int i = 0; i < 8; ++i) canvas_frame(app, sc.w);
  if (with_document && !settle_view(app, [&] { canvas_frame(app, sc.w); })) {
    state.SkipWithError("the view never settled");
    return;
  }
  // The settled view is shown in the frames after.
  for (int i = 0; i < 8; ++i) canvas_frame(app, sc.w);
  if (gpu::Result<gpu::ContextRef> c = gpu::context()) (*c)->wait_idle();
  uint64_t presents = 0;
  if (with_document) presents = app.view.canvas_state()->tab(app.documents.active_tab->id()).main_slot.presents;
  for (auto _ : state) canvas_frame(app, sc.w);
  if (with_document)
    state.counters["presents"] =
        static_cast<double>(app.view.canvas_state()->tab(app.documents.active_tab->id()).main_slot.presents - presents);
}
void BM_StillFrameNoDocument(benchmark::State& state) { still_frame(state, false); }
void BM_StillFrame6000x4000x20(benchmark::State& state) { still_frame(state, true); }
BENCHMARK(BM_StillFrameNoDocument)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_StillFrame6000x4000x20)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_ReadBackTo1024(benchmark::State& state) {
  static const Document d = make_document();
  static const std::optional<gpu::ViewOutput> out = bench_doc::whole_composite(d);
  if (!out) {
    state.SkipWithError("no GPU composite");
    return;
  }
  for (auto _ : state) {
    ViewImage image{*out};  // an empty cache each time: the GPU reduction and read-back are measured
    std::optional<RasterRgbaF32> r = read_back_composite(image, 1024, 683);
    if (!r) {
      state.SkipWithError("read-back failed");
      return;
    }
    benchmark::DoNotOptimize(r->width);
  }
}
BENCHMARK(BM_ReadBackTo1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_MemcpyOfTheComposite(benchmark::State& state) {
  const size_t bytes = W * H * 16;  // four floats a pixel
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyOfTheComposite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
