// Interface frames (logic and drawing) while a development mask is edited on the photo, against idle frames of
// the same program through the same renderer: a 60-frame mask brush stroke, started again every 60 frames, and
// a handle drag that resizes a radial mask (its red overlay made again each frame). The photo is a raw layer of
// 3000 x 2000 without a decodable source, so no development runs: the frames measure the masks' own work. Run
// under Xvfb: `xvfb-run -a build/bench/bench_raw_masks_bench`; the ratios are Brush/Idle and Drag/Idle.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <memory>
#include <optional>

#include "host/app.h"
#include "host/app_store.h"
#include "host/canvas_input.h"
#include "host/feature.h"
#include "features/develop/masks/raw_mask_state.h"
#include "features/develop/masks/mask_photo.h"
#include "quiet_window.h"
// After the masks' headers: the X headers behind the window define Status.
#include "renderer_frames.h"

namespace {

constexpr uint64_t W = 3000, H = 2000;
constexpr int FRAMES = 60;

enum class Work { Idle, Brush, Drag };

rawmask::Masks one_radial() {
  rawmask::Part p;
  p.shape.tag = 1;
  p.shape.radial = {{0.5f, 0.33f}, {0.2f, 0.1f}, 0.3f, 0.5f};
  rawmask::Mask m;
  m.parts = {p};
  return {std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{m})};
}

void prepare(App& app, Work work) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(W, H, Rgba16{20000, 30000, 40000, 65535}), "RAW");
  RawLayer raw;
  raw.width = W;
  raw.height = H;
  raw.develop.masks = one_radial();
  d.layers[0].raw = std::move(raw);
  app.documents.add_document(Session(std::move(d), "photo"));
  feature::Context(app).library().show(false);
  // With the hand the canvas offers its own (idle) pointer to no mask gesture: the frames' gestures are these.
  app.tools.set_tool(ToolId::Hand);
  feature::RawMaskState& st = feature::Context(app).state<feature::RawMaskState>();
  st.selected = 0;
  st.drawing = work == Work::Brush ? 2 : feature::MASK_NONE;
  st.drawing_mode = feature::MASK_NONE;
}

// The i-th frame's pointer of a gesture of FRAMES frames from `from`, `span` pixels to the right.
CanvasInput gesture_frame(int i, Vec2f from, float span) {
  const int k = i % (FRAMES + 2);
  CanvasInput in;
  in.hovered = true;
  in.zoom = 1.0f;
  in.press_origin = from;
  in.held = k <= FRAMES;
  in.drag_started = k == 1;
  in.dragged = k >= 1 && k <= FRAMES;
  in.drag_stopped = k == FRAMES + 1;
  in.pointer = Vec2f{from.x + span * static_cast<float>(std::min(k, FRAMES)) / FRAMES, from.y};
  in.hover = in.pointer;
  return in;
}

void frames_through(benchmark::State& state, bool vulkan, Work work) {
  int i = 0;
  auto draw = [work, &i](App& app, QuietWindow& window) {
    if (work != Work::Idle) {
      feature::Context cx(app, window);
      if (work == Work::Brush && i % (FRAMES + 2) == 0) {
        // A fresh list every stroke, so that the strokes never reach their cap.
        Layer* l = app.documents.active_tab->session.document.active_layer();
        l->raw->develop.masks = one_radial();
        feature::Context(app).state<feature::RawMaskState>().drawing_mode = feature::MASK_NONE;
      }
      // The radial's x handle lies at (0.5 + 0.2 cos 0.3, 0.33 + 0.2 sin 0.3) x 3000.
      const Vec2f from = work == Work::Brush ? Vec2f{400.0f, 900.0f} : Vec2f{2073.2f, 1167.3f};
      std::optional<CanvasCursor> cursor;
      maskui::raw_mask_canvas(cx, gesture_frame(i, from, work == Work::Brush ? 1200.0f : 300.0f), cursor);
      if (!(gesture_frame(i, from, 0).held)) app.tools.end_gesture_step();
      ++i;
    }
    app.logic(window);
    app.ui(window);
  };
  renderer_frames(state, vulkan, "raw masks benchmark", [work](App& app) { prepare(app, work); }, draw);
}

void BM_VulkanIdle(benchmark::State& s) { frames_through(s, true, Work::Idle); }
void BM_VulkanBrush(benchmark::State& s) { frames_through(s, true, Work::Brush); }
void BM_VulkanDrag(benchmark::State& s) { frames_through(s, true, Work::Drag); }
void BM_OpenGlIdle(benchmark::State& s) { frames_through(s, false, Work::Idle); }
void BM_OpenGlBrush(benchmark::State& s) { frames_through(s, false, Work::Brush); }
void BM_OpenGlDrag(benchmark::State& s) { frames_through(s, false, Work::Drag); }

}  // namespace

BENCHMARK(BM_VulkanIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VulkanBrush)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VulkanDrag)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlBrush)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGlDrag)->Unit(benchmark::kMicrosecond);
