// A pan frame at 100 % through each interface renderer in a window of the X server (run under xvfb-run): a
// 6000 x 4000 document of 20 layers in a 1920 x 1080 canvas, panned by one point each frame so the view is
// presented again, drawn and shown (counting the frames that showed a new image); against a plain
// update_texture of the same bytes (1920 x 1080 RGBA8) and a frame that shows it.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "features/update/update_feature.h"
#include "shell/window.h"
#include "canvas/canvas.h"
#include "gpu/context.h"
#include "noise_document.h"
#include "app_test_support.h"
#include "quiet_window.h"
#include "view_settled.h"
#include "window/canvas_frame.h"
#include "window/glfw_test_window.h"

namespace {

constexpr int CW = 1920, CH = 1080;

// The tests' window in the benchmark's size, shown, with the fonts uploaded; none without a display.
std::unique_ptr<GlfwTestWindow> open_window(bool vulkan, std::string& error) {
  const auto home = std::filesystem::temp_directory_path() / "kestrava-bench-renderer";
  setenv("APPDATA", (home / "roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
  if (!std::getenv("DISPLAY")) {
    error = "no X display";
    return nullptr;
  }
  auto gw = std::make_unique<GlfwTestWindow>(GlfwWindowOptions{vulkan, CW, CH, "canvas bench"});
  if (!gw->ok()) {
    error = gw->error();
    return nullptr;
  }
  gw->renderer().upload_fonts();
  gw->show();
  return gw;
}

const float CLEAR[4] = {0.03f, 0.03f, 0.03f, 1.0f};

void pan_frame(benchmark::State& state, bool vulkan) {
  std::string error;
  std::unique_ptr<GlfwTestWindow> h = open_window(vulkan, error);
  if (!h) {
    state.SkipWithError(error.c_str());
    return;
  }
  QuietWindow w(&h->renderer(), h->renderer().name());
  w.t = 0.0;
  auto app = make_test_app(w, {.recovery_prompt = true, .library = false});
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Overlay};
  app->documents.add_document(Session(bench_doc::noise_document(6000, 4000, 20, modes), "bench"));
  (void)app->view.take_fit_request();
  app->view.set_zoom(1.0f);
  app->view.set_pixels_per_point(1.0f);
  auto frame = [&] {
    h->frame([&] { draw_canvas_filling_window(*app, w); }, CLEAR);
    w.t += 1.0 / 60.0;
    glfwPollEvents();
  };
  for (int i = 0; i < 10; ++i) frame();
  if (!settle_view(*app, frame)) {
    state.SkipWithError("the view never settled");
    return;
  }
  // A few pans first, the same way: the first presents of a pan may build kernels the settled view did not
  // need (a pipeline is built once per process, and the program builds them all at start-up).
  for (int i = 0; i < 5; ++i) {
    app->view.pan_by(1.0f, 0);
    frame();
  }
  CanvasTab& tab = app->view.canvas_state()->tab(app->documents.active_tab->id());
  const uint64_t gen0 = tab.canvas_generation, pres0 = tab.main_slot.presents;
  // One way only: panning back and forth would let a frame that still shows the last image pass for a fresh one.
  uint64_t fresh = 0;
  for (auto _ : state) {
    app->view.pan_by(1.0f, 0);
    const uint64_t before = tab.main_slot.uploads;
    frame();
    if (tab.main_slot.uploads != before) ++fresh;
  }
  // Frames that showed a newly presented image; the others showed the last one at its own place.
  state.counters["fresh_frames"] = double(fresh);
  if (gpu::ContextRef c = gpu::peek_context()) state.counters["shared_device"] = c->shared ? 1 : 0;
  state.counters["generations"] = double(tab.canvas_generation - gen0);
  state.counters["presents"] = double(tab.main_slot.presents - pres0);
  // Whether the view was judged too slow to composite whole and went to composites of the visible region.
  state.counters["slow"] = tab.slow_view;
  app.reset();
}

// The same bytes through update_texture, drawn over the window and shown.
void plain_update(benchmark::State& state, bool vulkan) {
  std::string error;
  std::unique_ptr<GlfwTestWindow> h = open_window(vulkan, error);
  if (!h) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<uint8_t> px(size_t(CW) * CH * 4, 128);
  ImTextureID tex = h->renderer().create_texture(CW, CH, px.data());
  uint8_t v = 0;
  for (auto _ : state) {
    px[0] = v++;
    h->renderer().update_texture(tex, 0, 0, CW, CH, px.data());
    h->frame([&] { ImGui::GetBackgroundDrawList()->AddImage(tex, {0, 0}, {float(CW), float(CH)}); }, CLEAR);
    glfwPollEvents();
  }
  h->renderer().destroy_texture(tex);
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
