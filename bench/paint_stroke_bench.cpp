// The paint stroke path: a press, a drag laying 500 dabs of size 100 and the release on a 6000 x 4000 layer,
// against a plain copy of the tiles the same stroke touches; and the interface frame (logic and drawing) of
// the program while brushing against an idle one, through each renderer in a window of the X server (run
// under Xvfb: `xvfb-run -a build/bench/bench_paint_stroke_bench`).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app_test_support.h"
#include "headless_ui.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/canvas_input.h"
#include "host/feature.h"
#include "quiet_window.h"
#include "features/update/update_feature.h"
#include "features/paint/paint_stroke.h"
// After the stroke header: the X headers behind the window define Status.
#include "renderer_frames.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;
constexpr int FRAMES = 50;
// 4800 x 3600 is 6000 pixels long: 500 steps of 12 (12 % of 100) after the first dab.
constexpr Vec2f FROM{500.0f, 200.0f}, TO{5300.0f, 3800.0f};

CanvasInput frame_at(int i) {
  CanvasInput in;
  in.hovered = in.held = true;
  const float t = static_cast<float>(i) / FRAMES;
  in.press_origin = FROM;
  in.pointer = Vec2f{FROM.x + (TO.x - FROM.x) * t, FROM.y + (TO.y - FROM.y) * t};
  in.drag_started = i == 1;
  in.dragged = i <= FRAMES;
  in.drag_stopped = i == FRAMES + 1;
  if (in.drag_stopped) in.pointer = TO;
  return in;
}

void stroke(App& app, QuietWindow& w) {
  feature::Context cx(app, w);
  for (int i = 1; i <= FRAMES + 1; ++i) paint_stroke_frame(cx, frame_at(i));
}

struct StrokeBench {
  HeadlessUi ui{ImVec2(1360, 860)};
  QuietWindow w;
  std::unique_ptr<App> app;
  StrokeBench() {
    const auto home = std::filesystem::temp_directory_path() / "kestrava-bench-paint";
    setenv("APPDATA", (home / "roaming").c_str(), 1);
    setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
    app = make_test_app(w, {.recovery_prompt = true, .library = false});
    app->documents.add_document(Session(
        Document::new_with_layer(RasterRgba16::filled_rgba16(W, H, Rgba16{20000, 30000, 40000, 65535}), "big"),
        "big"));
    app->tools.set_tool(ToolId::Brush);
    app->settings.brush = {100.0f, 0.5f, 0.8f};
  }
  RasterRgba16& pixels() { return *app->documents.active_tab->session.document.layers[0].pixels(); }
};

void stroke_path_6000x4000(benchmark::State& state) {
  StrokeBench b;
  for (auto _ : state) {
    stroke(*b.app, b.w);
    state.PauseTiming();
    b.app->documents.active_tab->session.undo();
    b.app->documents.active_tab->session.history.redo.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(stroke_path_6000x4000)->Unit(benchmark::kMillisecond);

// The same tiles the stroke changes, copied and nothing else.
void copy_of_the_touched_tiles(benchmark::State& state) {
  StrokeBench b;
  const RasterRgba16 before = b.pixels();
  stroke(*b.app, b.w);
  std::vector<size_t> touched;
  for (size_t i = 0; i < before.tiles.size(); ++i)
    if (!b.pixels().tiles[i].same_buffer(before.tiles[i])) touched.push_back(i);
  state.counters["tiles"] = static_cast<double>(touched.size());
  for (auto _ : state) {
    RasterRgba16 copy = before;
    for (size_t i : touched) copy.tiles[i].make_mut();
    benchmark::DoNotOptimize(copy.tiles[touched.back()].data());
  }
}
BENCHMARK(copy_of_the_touched_tiles)->Unit(benchmark::kMillisecond);

// Interface frames: the idle program, or the program with a brush segment painted in each frame.
void frames_through(benchmark::State& state, bool vulkan, bool brushing) {
  auto prepare = [](App& app) {
    app.documents.add_document(Session(
        Document::new_with_layer(RasterRgba16::filled_rgba16(2000, 1500, Rgba16{20000, 30000, 40000, 65535}),
                                 "photo"),
        "photo"));
    feature::Context(app).library().show(false);
    app.tools.set_tool(ToolId::Brush);
    app.settings.brush = {60.0f, 0.5f, 0.8f};
  };
  int i = 0;
  auto draw = [brushing, &i](App& app, QuietWindow& window) {
    if (brushing) {
      feature::Context cx(app, window);
      CanvasInput in;
      in.hovered = in.held = true;
      in.press_origin = Vec2f{300.0f, 300.0f};
      // Back and forth over 1400 pixels, 20 pixels a frame.
      const float x = 300.0f + static_cast<float>(std::abs((i % 140) - 70)) * 20.0f;
      in.pointer = Vec2f{x, 300.0f + static_cast<float>(i % 50) * 10.0f};
      in.drag_started = i == 0;
      in.dragged = true;
      paint_stroke_frame(cx, in);
      ++i;
    }
    app.logic(window);
    app.ui(window);
  };
  renderer_frames(state, vulkan, "paint stroke benchmark", prepare, draw);
}

void BM_VulkanIdle(benchmark::State& s) { frames_through(s, true, false); }
void BM_VulkanBrushing(benchmark::State& s) { frames_through(s, true, true); }
void BM_OpenGlIdle(benchmark::State& s) { frames_through(s, false, false); }
void BM_OpenGlBrushing(benchmark::State& s) { frames_through(s, false, true); }

}  // namespace

BENCHMARK(BM_VulkanIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VulkanBrushing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlBrushing)->Unit(benchmark::kMicrosecond);
