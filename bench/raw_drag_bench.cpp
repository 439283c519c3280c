// The raw development panel's exposure drag on a 24 MP (6000 x 4000) DNG, through each renderer in a 1600 x 1000
// window of the X server (run under Xvfb: `xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/bench_raw_drag_bench`),
// at fit zoom and at 100 %. Each frame of a 60-frame drag writes a new exposure the way the panel's slider does;
// the UI thread's CPU time in `App::logic` + `App::ui` is compared with an idle frame of the same photo, and the
// new views the canvas got during the drag are counted. After one more change, the wall time until the canvas
// shows it (`shown_ms`: the view-size part or the reduced preview, aim 150 ms), until what is on screen is at the
// view's full resolution (`view_full_ms`: a part at the zoom's scale, or the full-size pixels, aim 1 s) and until
// the document's full-size pixels have it (`full_ms`) are measured, with the frames they took. Last, a change
// made while the full-size development of the one before runs, until the canvas shows it (`busy_shown_ms`).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <vector>

#include "bench_photo.h"
#include "raw_frame_measures.h"
#include "canvas/canvas_view.h"
#include "composite/part_step.h"
#include "develop/rawlayer.h"
#include "host/open_document.h"
#include "features/develop/panel/develop_edit.h"
// After the App's headers: the X headers behind the window define Status.
#include "renderer_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

// The canvas tab of the active document, once it has drawn its view.
const CanvasTab* shown_tab(const App& app) {
  if (!app.documents.active_tab || !app.view.canvas_state()) return nullptr;
  auto it = app.view.canvas_state()->tabs.find(app.documents.active_tab->id());
  return it == app.view.canvas_state()->tabs.end() || !it->second->view_valid ? nullptr : it->second.get();
}

// The on-screen part the canvas draws now, when it shows the layer's current settings (during a drag it may
// draw one of settings a moment older): its pixels are in the canvas's texture, not only on their way there.
const ShownPart* current_part(const App& app) {
  const CanvasTab* t = shown_tab(app);
  if (!t || !t->screen_part || !app.development.slots) return nullptr;
  const std::optional<CanvasTexture::Key>& drawn = t->part_slot.key;
  if (!drawn || drawn->source / 32 != t->screen_part->serial) return nullptr;
  const Document& d = app.documents.active_tab->session.document;
  const ShownPart* p = part_to_show(app.development.slots->part, app.documents.active_tab->session);
  if (!p || p->serial != t->screen_part->serial) return nullptr;
  for (const Layer& l : d.layers)
    if (l.id == p->layer_id && l.raw && l.pixels())
      return develop_key(*l.raw, d.mode, d.space, l.pixels()->width, l.pixels()->height) == p->key ? p : nullptr;
  return nullptr;
}

void exposure_drag(benchmark::State& state, bool vulkan, bool actual_size) {
  const std::string error = with_app_window(vulkan, "raw drag benchmark", [&](App& app, QuietWindow& window,
                                                                               const DrawFrame& frame) {
    feature::Context(app).library().show(false);
    app.files.open_path(bench_own_photo_path());
    double cpu = 0, logic_ms = 0, ui_ms = 0;
    auto draw = [&] {
      const double t0 = thread_cpu_ms();
      const auto w0 = Clock::now();
      app.logic(window);
      const auto w1 = Clock::now();
      app.ui(window);
      cpu = thread_cpu_ms() - t0;
      logic_ms = std::chrono::duration<double, std::milli>(w1 - w0).count();
      ui_ms = std::chrono::duration<double, std::milli>(Clock::now() - w1).count();
    };
    // Open and develop at full size first (a few minutes at most under load).
    uint64_t id = 0;
    auto settled = [&] {
      if (!app.documents.active_tab) return false;
      const Session& s = app.documents.active_tab->session;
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
    // What is on screen is at the view's resolution: the full-size pixels, or a part at the zoom's scale.
    std::function<bool()> view_full = [&] {
      if (shows_its_development(app.documents.active_tab->session.document, id)) return true;
      const CanvasTab* t = shown_tab(app);
      const ShownPart* p = current_part(app);
      return t && p && p->part.scale >= 0.97f * std::min(t->view_scale, 1.0f);
    };
    if (actual_size) {
      cx.view().zoom_actual_size();
      // The zoomed view's own part first, so the drag starts from a settled view.
      for (int i = 0; i < 10 || (!view_full() && Clock::now() < limit); ++i) frame(draw);
    }
    auto shown = [&] {
      return current_part(app) || shows_its_development(app.documents.active_tab->session.reduced.document, id);
    };
    auto set_exposure = [&](float ev) {
      Develop d = app.documents.active_tab->session.document.active_layer()->raw->develop;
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
      uint64_t last_serial = 0;
      int drag_views = 0;
      const auto d0 = Clock::now();
      for (int i = 1; i <= 60; ++i) {
        frame([&] {
          set_exposure(0.02f * static_cast<float>(i));
          draw();
        });
        drag_cpu.push_back(cpu);
        // A part of settings met during the drag that the canvas had not drawn yet.
        const CanvasTab* t = shown_tab(app);
        if (t && t->screen_part && t->screen_part->serial != last_serial) {
          last_serial = t->screen_part->serial;
          ++drag_views;
        }
      }
      state.counters["drag_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - d0).count();
      state.counters["drag_views"] = drag_views;
      window.frame.pointer_held = false;
      // Let the drag's last development land, then one change more.
      while (!settled() && Clock::now() < limit + std::chrono::minutes(2)) frame(draw);
      const auto t0 = Clock::now();
      double edit_ms = 0;
      frame([&] {
        const auto e0 = Clock::now();
        set_exposure(-0.5f);
        edit_ms = std::chrono::duration<double, std::milli>(Clock::now() - e0).count();
        draw();
      });
      state.counters["change_frame_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      // Where the change frame's wall time goes: the edit itself, the App's logic and interface, the rest is
      // the renderer's recording, submission and presentation.
      state.counters["change_edit_ms"] = edit_ms;
      state.counters["change_logic_ms"] = logic_ms;
      state.counters["change_ui_ms"] = ui_ms;
      int frames = 1, shown_frames = 0, view_full_frames = 0;
      double shown_ms = 0, view_full_ms = 0;
      auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
      auto look = [&] {
        if (!shown_frames && shown()) shown_frames = frames, shown_ms = since();
        if (!view_full_frames && view_full()) view_full_frames = frames, view_full_ms = since();
      };
      look();
      while (!shows_its_development(app.documents.active_tab->session.document, id) && frames < 100000) {
        frame(draw);
        ++frames;
        look();
      }
      const double full_ms = since();
      if (!shown_frames) shown_frames = frames, shown_ms = full_ms;
      if (!view_full_frames) view_full_frames = frames, view_full_ms = full_ms;
      const double idle_frame_ms = median(idle_wall);
      state.counters["shown_frames"] = shown_frames;
      state.counters["shown_ms"] = shown_ms;
      state.counters["shown_vs_150ms"] = shown_ms / 150.0;
      state.counters["view_full_frames"] = view_full_frames;
      state.counters["view_full_ms"] = view_full_ms;
      state.counters["view_full_vs_1s"] = view_full_ms / 1000.0;
      state.counters["full_frames"] = frames;
      state.counters["full_ms"] = full_ms;
      state.counters["full_vs_idle_frame"] = idle_frame_ms > 0 ? full_ms / idle_frame_ms : 0;
      state.counters["shown_vs_idle_frame"] = idle_frame_ms > 0 ? shown_ms / idle_frame_ms : 0;

      // A change while the full-size development of the one before runs (a photographer rarely waits for it):
      // the time until the canvas shows it.
      set_exposure(-0.3f);
      const auto b0 = Clock::now();
      while (Clock::now() - b0 < std::chrono::seconds(3)) frame(draw);
      const bool busy = !shows_its_development(app.documents.active_tab->session.document, id);
      const auto t1 = Clock::now();
      frame([&] {
        set_exposure(-0.1f);
        draw();
      });
      while (!shown() && Clock::now() - t1 < std::chrono::minutes(1)) frame(draw);
      state.counters["busy_shown_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
      state.counters["busy"] = busy ? 1 : 0;  // the full-size development was still running at the change
    }
    const double idle = median(idle_cpu);
    state.counters["idle_cpu_ms"] = idle;
    state.counters["drag_cpu_ms"] = median(drag_cpu);
    state.counters["drag_vs_idle_cpu"] = idle > 0 ? median(drag_cpu) / idle : 0;
    state.counters["load_1min"] = load_average();
  }, 1600, 1000);
  if (!error.empty()) state.SkipWithError(error.c_str());
}

void BM_VulkanExposureDrag(benchmark::State& s) { exposure_drag(s, true, false); }
void BM_VulkanExposureDragAt100(benchmark::State& s) { exposure_drag(s, true, true); }
void BM_OpenGlExposureDrag(benchmark::State& s) { exposure_drag(s, false, false); }

}  // namespace

BENCHMARK(BM_VulkanExposureDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VulkanExposureDragAt100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenGlExposureDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
