// A lift-wheel drag of the grading panel over a 6000 x 4000 photo of 20 layers, through each renderer in a
// 1920 x 1080 window of the X server (run under Xvfb with a screen that large:
// `xvfb-run -a -s "-screen 0 2000x1200x24" build/bench/bench_grade_drag_renderers_bench`). Each drag frame
// writes a new lift the way the panel's wheel does, with the pointer held; its wall time is compared with an
// idle frame of the same photo, and the stages of both are reported: the frame logic, the grade's write-back
// (the node and the reduced copy), the rest of the interface (the panel, the scope and the view's composite) and
// the renderer's submission and present.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "grade_bench_document.h"
#include "host/open_document.h"
#include "features/grade/panel/grade_edit.h"
#include "raw_frame_measures.h"
// After the App's headers: the X headers behind the window define Status.
#include "renderer_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

Document twenty_layers() {
  Document d = grade_bench_document();
  d.add_adjustment_layer("node");
  return d;
}

struct Stages {
  std::vector<double> wall, logic, write_back, ui, render;
  void count(benchmark::State& state, const char* prefix) const {
    const std::string p(prefix);
    state.counters[p + "_frame_ms"] = median(wall);
    state.counters[p + "_logic_ms"] = median(logic);
    state.counters[p + "_write_back_ms"] = median(write_back);
    state.counters[p + "_ui_ms"] = median(ui);
    state.counters[p + "_render_ms"] = median(render);
  }
};

void wheel_drag(benchmark::State& state, bool vulkan) {
  const std::string error = with_app_window(
      vulkan, "grade drag benchmark",
      [&](App& app, QuietWindow& window, const DrawFrame& frame) {
        feature::Context(app).library().show(false);
        app.documents.add_document(Session(twenty_layers(), "photo"));
        app.commands.execute(window, Command::Grade);
        feature::Context cx(app, window);
        float lift = 0;
        // One frame; with `drag` the node's lift moves as under the wheel. Its stages go into `s`.
        auto one = [&](bool drag, Stages& s) {
          double logic = 0, write_back = 0, ui = 0;
          const auto t0 = Clock::now();
          const bool ok = frame([&] {
            auto t = Clock::now();
            app.logic(window);
            logic = ms_since(t);
            if (drag) {
              t = Clock::now();
              GradeEdit e = begin_grade_edit(cx);
              lift = lift > 0.5f ? 0.01f : lift + 0.01f;
              e.working.grade.lift.x = lift;
              finish_grade_edit(cx, e);
              write_back = ms_since(t);
            }
            t = Clock::now();
            app.ui(window);
            ui = ms_since(t);
          });
          const double wall = ms_since(t0);
          s.wall.push_back(wall);
          s.logic.push_back(logic);
          s.write_back.push_back(write_back);
          s.ui.push_back(ui);
          s.render.push_back(wall - logic - write_back - ui);
          return ok;
        };
        // The view composites the whole photo first; the measured frames start from a settled view.
        Stages warm;
        for (int i = 0; i < 90; ++i)
          if (!one(false, warm)) return state.SkipWithError("the renderer lost its window");
        Stages idle, drag;
        for (auto _ : state) {
          for (int i = 0; i < 60; ++i) one(false, idle);
          window.frame.pointer_held = true;
          for (int i = 0; i < 60; ++i) one(true, drag);
          window.frame.pointer_held = false;
          // The drag's last frame settles before the next round.
          for (int i = 0; i < 30; ++i) one(false, warm);
        }
        const Layer* node = app.documents.active_tab->session.document.active_layer();
        if (!node || !node->is_adjust() || node->adjustments()->grade.lift.x <= 0)
          return state.SkipWithError("the drag did not reach the node");
        idle.count(state, "idle");
        drag.count(state, "drag");
        const double idle_ms = median(idle.wall);
        state.counters["drag_vs_idle_frame"] = idle_ms > 0 ? median(drag.wall) / idle_ms : 0;
        state.counters["load_1min"] = load_average();
      },
      1920, 1080);
  if (!error.empty()) state.SkipWithError(error.c_str());
}

void BM_VulkanWheelDrag(benchmark::State& s) { wheel_drag(s, true); }
void BM_OpenGlWheelDrag(benchmark::State& s) { wheel_drag(s, false); }

}  // namespace

BENCHMARK(BM_VulkanWheelDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenGlWheelDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
