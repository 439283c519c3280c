// The raw development panel's exposure drag on a 24 MP (6000 x 4000) DNG, through each renderer in a window of
// the X server (run under Xvfb: `xvfb-run -a build/bench/bench_raw_drag_bench`). Each frame of a 60-frame drag
// writes a new exposure the way the panel's slider does; the UI thread's CPU time in `App::logic` + `App::ui` is
// compared with an idle frame of the same photo. After one more change, the frames and the wall time until the
// view shows it (the reduced preview, then the full size) are counted, also against an idle frame.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "bench_photo.h"
#include "raw_frame_measures.h"
#include "develop/rawlayer.h"
#include "host/open_document.h"
#include "panels/raw/develop_edit.h"
// After the App's headers: the X headers behind the window define Status.
#include "renderer_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

void exposure_drag(benchmark::State& state, bool vulkan) {
  const std::string error = with_app_window(vulkan, "raw drag benchmark", [&](App& app, QuietWindow& window,
                                                                               const DrawFrame& frame) {
    app.library_shown = false;
    app.open_path(bench_photo_path());
    double cpu = 0;
    auto draw = [&] {
      const double t0 = thread_cpu_ms();
      app.logic(window);
      app.ui(window);
      cpu = thread_cpu_ms() - t0;
    };
    // Open and develop at full size first (a few minutes at most under load).
    uint64_t id = 0;
    auto settled = [&] {
      if (!app.active_tab) return false;
      const Session& s = app.active_tab->session;
      const Layer* l = s.document.active_layer();
      if (!l || !l->raw) return false;
      id = l->id;
      return shows_its_development(s.document, id) && shows_its_development(s.reduced.document, id);
    };
    const auto limit = Clock::now() + std::chrono::minutes(4);
    while (!settled() && Clock::now() < limit)
      if (!frame(draw)) return state.SkipWithError("the renderer lost its window");
    if (!settled()) return state.SkipWithError("the photo did not open and develop in time");
    for (int i = 0; i < 10; ++i) frame(draw);

    feature::Context cx(app, window);
    auto set_exposure = [&](float ev) {
      Develop d = app.active_tab->session.document.active_layer()->raw->develop;
      d.exposure = ev;
      rawui::apply_develop_edit(cx, d, "h.raw");
    };
    std::vector<double> idle_cpu, drag_cpu, idle_wall;
    for (auto _ : state) {
      for (int i = 0; i < 60; ++i) {
        const auto w0 = Clock::now();
        frame(draw);
        idle_wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - w0).count());
        idle_cpu.push_back(cpu);
      }
      // The pointer is held through the drag, as on the slider: one undo step for the whole gesture.
      window.frame.pointer_held = true;
      for (int i = 1; i <= 60; ++i) {
        frame([&] {
          set_exposure(0.02f * static_cast<float>(i));
          draw();
        });
        drag_cpu.push_back(cpu);
      }
      window.frame.pointer_held = false;
      // Let the drag's last development land, then one change more.
      while (!settled() && Clock::now() < limit + std::chrono::minutes(2)) frame(draw);
      const auto t0 = Clock::now();
      frame([&] {
        set_exposure(-0.5f);
        draw();
      });
      int frames = 1, preview_frames = 0;
      double preview_ms = 0;
      while (!shows_its_development(app.active_tab->session.document, id) && frames < 100000) {
        frame(draw);
        ++frames;
        if (!preview_frames && shows_its_development(app.active_tab->session.reduced.document, id)) {
          preview_frames = frames;
          preview_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
      }
      if (!preview_frames) {
        preview_frames = frames;
        preview_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      }
      const double full_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      const double idle_frame_ms = median(idle_wall);
      state.counters["preview_frames"] = preview_frames;
      state.counters["preview_ms"] = preview_ms;
      state.counters["full_frames"] = frames;
      state.counters["full_ms"] = full_ms;
      state.counters["full_vs_idle_frame"] = idle_frame_ms > 0 ? full_ms / idle_frame_ms : 0;
      state.counters["preview_vs_idle_frame"] = idle_frame_ms > 0 ? preview_ms / idle_frame_ms : 0;
    }
    const double idle = median(idle_cpu);
    state.counters["idle_cpu_ms"] = idle;
    state.counters["drag_cpu_ms"] = median(drag_cpu);
    state.counters["drag_vs_idle_cpu"] = idle > 0 ? median(drag_cpu) / idle : 0;
    state.counters["load_1min"] = load_average();
  });
  if (!error.empty()) state.SkipWithError(error.c_str());
}

void BM_VulkanExposureDrag(benchmark::State& s) { exposure_drag(s, true); }
void BM_OpenGlExposureDrag(benchmark::State& s) { exposure_drag(s, false); }

}  // namespace

BENCHMARK(BM_VulkanExposureDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenGlExposureDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
