// Development masks and colour-grade windows on a 24 MP (6000 x 4000) DNG, through each renderer in a window of
// the X server, driven by the X server's pointer so the canvas routes every gesture as it would a hand's (run
// under Xvfb: `xvfb-run -a build/bench/bench_raw_mask_dng_bench`). The UI thread's CPU time in `App::logic` +
// `App::ui` per frame of a 60-frame mask brush stroke, a 60-frame mask handle drag and a 60-frame window handle
// drag, each against an idle frame of the same photo; and the frames and wall time from the stroke's release until
// the developed view shows it (the reduced preview, then the full size).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bench_photo.h"
#include "raw_frame_measures.h"
#include "develop/rawlayer.h"
#include "host/open_document.h"
#include "kit/view_mapping.h"
// After the App's headers: the X headers behind the window define Status.
#include "renderer_frames.h"
#include "window/x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FRAMES = 60;

void masks_on_a_photo(benchmark::State& state, bool vulkan) {
  const std::string error = with_app_window(vulkan, "raw mask benchmark", [&](App& app, QuietWindow& window,
                                                                             const DrawFrame& frame) {
    feature::Context(app).library().show(false);
    app.files.open_path(bench_own_photo_path());
    double cpu = 0;
    auto draw = [&] {
      const double t0 = thread_cpu_ms();
      app.logic(window);
      app.ui(window);
      cpu = thread_cpu_ms() - t0;
    };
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

    // The X server's pointer over the canvas: image points through the view's mapping of this frame.
    x11shot::Connection x;
    ::Display* d = x.get();
    const std::optional<::Window> xw = x.window_of(::getpid());
    if (!d || !xw) return state.SkipWithError("the window is not on the X server");
    XSetInputFocus(d, *xw, RevertToParent, CurrentTime);
    int wx = 0, wy = 0;
    ::Window child;
    XTranslateCoordinates(d, *xw, DefaultRootWindow(d), 0, 0, &wx, &wy, &child);
    feature::Context cx(app, window);
    auto to = [&](float ix, float iy) {
      // The last frame's mapping: the side column may have changed the canvas's size meanwhile.
      const std::array<float, 4> cr = cx.view().canvas_rect();
      const Document& doc = app.documents.active_tab->session.document;
      const Vec2f origin = image_origin(RectF{cr[0], cr[1], cr[2], cr[3]}, cx.view().pan(), cx.view().zoom(), doc.width,
                                        doc.height, cx.view().pixels_per_point());
      const float zoom = cx.view().zoom();
      XTestFakeMotionEvent(d, -1, wx + static_cast<int>(std::lround(origin.x + zoom * ix)),
                           wy + static_cast<int>(std::lround(origin.y + zoom * iy)), CurrentTime);
      XSync(d, False);
    };
    auto button = [&](bool down) {
      XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
      XSync(d, False);
      // The program's window reads the held button from the window system; this window is told.
      window.frame.pointer_held = down;
    };
    // A gesture of FRAMES frames from (x0, y0) to (x1, y1) in image pixels, the button held; each frame's CPU time.
    auto gesture = [&](float x0, float y0, float x1, float y1, std::vector<double>& out) {
      to(x0, y0);
      frame(draw);
      button(true);
      frame(draw);
      for (int i = 1; i <= FRAMES; ++i) {
        to(x0 + (x1 - x0) * static_cast<float>(i) / FRAMES, y0 + (y1 - y0) * static_cast<float>(i) / FRAMES);
        frame(draw);
        out.push_back(cpu);
      }
      button(false);
      frame(draw);
    };

    std::vector<double> idle_cpu, stroke_cpu, mask_drag_cpu, window_drag_cpu, idle_wall;
    for (auto _ : state) {
      to(1000, 3000);
      for (int i = 0; i < FRAMES; ++i) {
        const auto w0 = Clock::now();
        frame(draw);
        idle_wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - w0).count());
        idle_cpu.push_back(cpu);
      }
      // A brush stroke across the lower half; then the frames until the development shows it.
      app.commands.execute(window, Command::MaskBrush);
      gesture(800, 3000, 4000, 3200, stroke_cpu);
      const Layer* raw_layer = app.documents.active_tab->session.document.active_layer();
      const rawmask::Masks& masks = raw_layer->raw->develop.masks;
      if (!masks.list || masks.list->size() != 1) return state.SkipWithError("the stroke made no mask");
      const auto t0 = Clock::now();
      int frames = 0, preview_frames = 0;
      double preview_ms = 0;
      while (!shows_its_development(app.documents.active_tab->session.document, id) && frames < 100000 &&
             Clock::now() < t0 + std::chrono::minutes(3)) {
        frame(draw);
        ++frames;
        if (!preview_frames && shows_its_development(app.documents.active_tab->session.reduced.document, id)) {
          preview_frames = frames;
          preview_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
      }
      const double full_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      state.counters["stroke_preview_frames"] = preview_frames;
      state.counters["stroke_preview_ms"] = preview_ms;
      state.counters["stroke_full_frames"] = frames;
      state.counters["stroke_full_ms"] = full_ms;

      // A radial part placed by a click at the centre, then its width handle (a quarter of the width out)
      // dragged outwards.
      app.commands.execute(window, Command::MaskBrush);
      app.commands.execute(window, Command::MaskRadial);
      to(3000, 2000);
      frame(draw);
      button(true);
      frame(draw);
      button(false);
      for (int i = 0; i < 5; ++i) frame(draw);
      gesture(4500, 2000, 5200, 2000, mask_drag_cpu);
      for (int i = 0; i < 5; ++i) frame(draw);
      {
        const rawmask::Masks& m = app.documents.active_tab->session.document.active_layer()->raw->develop.masks;
        if (!m.list || m.list->size() != 2 || std::abs(m.list->back().parts[0].shape.radial.radii.x - 5200.0f / 6000 + 0.5f) > 0.01f)
          return state.SkipWithError("the click placed no radial part, or its handle did not follow the pointer");
      }

      // A circle window on a new grading layer, its width handle (0.3 of the width out) dragged inwards.
      app.commands.execute(window, Command::WindowCircle);
      for (int i = 0; i < 5; ++i) frame(draw);
      gesture(4800, 2000, 4200, 2100, window_drag_cpu);
      for (int i = 0; i < 5; ++i) frame(draw);
      {
        const Layer* grade = app.documents.active_tab->session.document.active_layer();
        if (!grade || grade->mask_parts.size() != 1 ||
            std::abs(std::get<MaskShape::Radial>(grade->mask_parts[0].shape.v).half_width - 1200.0f) > 5.0f) {
          const std::string why = "the window's handle did not follow the pointer: " +
                                  std::to_string(grade ? grade->mask_parts.size() : 0) + " windows, width " +
                                  (grade && !grade->mask_parts.empty()
                                       ? std::to_string(std::get<MaskShape::Radial>(grade->mask_parts[0].shape.v).half_width)
                                       : std::string("none"));
          return state.SkipWithError(why.c_str());
        }
      }
    }
    const double idle = median(idle_cpu);
    state.counters["idle_cpu_ms"] = idle;
    state.counters["idle_wall_ms"] = median(idle_wall);
    state.counters["stroke_vs_idle_cpu"] = idle > 0 ? median(stroke_cpu) / idle : 0;
    state.counters["mask_drag_vs_idle_cpu"] = idle > 0 ? median(mask_drag_cpu) / idle : 0;
    state.counters["window_drag_vs_idle_cpu"] = idle > 0 ? median(window_drag_cpu) / idle : 0;
    state.counters["load_1min"] = load_average();
  });
  if (!error.empty()) state.SkipWithError(error.c_str());
}

void BM_VulkanMasksOnAPhoto(benchmark::State& s) { masks_on_a_photo(s, true); }
void BM_OpenGlMasksOnAPhoto(benchmark::State& s) { masks_on_a_photo(s, false); }

}  // namespace

BENCHMARK(BM_VulkanMasksOnAPhoto)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenGlMasksOnAPhoto)->Unit(benchmark::kMillisecond)->Iterations(1);
