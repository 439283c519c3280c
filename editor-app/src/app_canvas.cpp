// The App's side of the canvas: zooming about a point, the view step that keeps the GPU view of the active
// document up to date, and the comparison scheduling of the frame logic.
#include <imgui.h>

#include <chrono>
#include <string>

#include "app.h"
#include "canvas_view.h"
#include "gpu/submit.h"
#include "i18n.h"
#include "logfile.h"
#include "ui_renderer.h"

namespace {

CanvasState& state_of(App& app) {
  if (!app.canvas_state) app.canvas_state = std::make_shared<CanvasState>();
  return *app.canvas_state;
}

bool any_button_held() {
  const ImGuiIO& io = ImGui::GetIO();
  for (bool b : io.MouseDown)
    if (b) return true;
  return false;
}

void release_full_resolution(CanvasTab& t) {
  t.canvas_composite.reset();
  ++t.canvas_generation;
}

// Composites the reduced copy whole; a failure is logged only.
void composite_reduced_view(OpenDocument& od, CanvasTab& t) {
  if (!t.reduced_view && t.parked_reduced_view) {
    t.reduced_view = std::move(t.parked_reduced_view);
    t.parked_reduced_view.reset();
  }
  t.reduced_view_stale = false;
  const Document& reduced = od.session.reduced.document;
  const uint64_t bound = bound_for_preparation(base_bound(reduced, false, std::nullopt), reduced.layers.size());
  auto fail_log = [](gpu::GpuDevelopError e) {
    logfile::log("GPU: the reduced view couldn't be composited (" + std::string(gpu::to_string(e)) + ")");
  };
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(t.reduced_cache, reduced, bound);
  if (!vc) return fail_log(vc.error());
  gpu::Result<std::optional<gpu::ViewOutput>> out = vc->run(t.reduced_cache, UINT64_MAX);
  if (!out) return fail_log(out.error());
  if (!*out) return fail_log(gpu::GpuDevelopError::Failed);
  t.reduced_view = ViewImage{std::move(**out)};
  ++t.reduced_generation;
}

// Parks the reduced view while the full-resolution composite is shown.
void apply_pending_view_swap(CanvasTab& t) {
  if (!t.reduced_view) return;
  t.parked_reduced_view = std::move(t.reduced_view);
  t.reduced_view.reset();
}

// Composites the view of the document; 255 when no full-resolution composite failed, else the failure kind.
uint8_t composite_view(OpenDocument& od, CanvasTab& t, bool held, bool reduced, bool too_large, bool slow) {
  od.session.sync_reduced();
  od.view_dirty[0] = false;
  t.view_gpu_failed = false;
  const Document& d = od.session.document;
  if (slow) t.full_view.part_size = 512;
  const bool streams = document_streams(d.width, d.height, stream_switch());
  if (streams != t.stream_flag) {
    t.stream_flag = streams;
    t.full_view.empty_gpu_objects();
  }
  uint8_t status = 255;
  bool began = false;
  if (!too_large) {
    release_full_resolution(t);
    if (!slow) {
      t.base_bound = base_bound(d, false, t.base_bound);
      gpu::Result<gpu::ViewComposite> vc =
          gpu::ViewComposite::begin(t.full_view, d, bound_for_preparation(*t.base_bound, d.layers.size()));
      if (!vc) {
        status = static_cast<uint8_t>(vc.error());
      } else {
        began = true;
        gpu::Result<std::optional<gpu::ViewOutput>> out = vc->run(t.full_view, UINT64_MAX);
        if (!out) {
          status = static_cast<uint8_t>(out.error());
        } else if (*out) {
          t.canvas_composite = ViewImage{std::move(**out)};
          ++t.canvas_generation;
        } else {
          status = static_cast<uint8_t>(gpu::GpuDevelopError::Failed);
        }
      }
    }
  }
  (void)held;
  if (reduced || too_large || slow) {
    composite_reduced_view(od, t);
  } else if (began && status == 255) {
    apply_pending_view_swap(t);
    t.reduced_view_stale = false;
  } else {
    composite_reduced_view(od, t);
  }
  return status;
}

}  // namespace

CanvasTab& CanvasState::tab(uint64_t id) {
  std::unique_ptr<CanvasTab>& p = tabs[id];
  if (!p) p = std::make_unique<CanvasTab>();
  return *p;
}

const char* view_failure_key(gpu::GpuDevelopError kind) {
  switch (kind) {
    case gpu::GpuDevelopError::Unavailable: return "view.gpu.unavailable";
    case gpu::GpuDevelopError::TooLarge: return "view.gpu.too_large";
    default: return "view.gpu.failed";
  }
}

void App::zoom_view_at(float zoom, float x, float y) {
  if (!active_tab) return;
  const Document& d = active_tab->session.document;
  const RectF canvas{canvas_rect[0], canvas_rect[1], canvas_rect[2], canvas_rect[3]};
  const ZoomPan v = zoom_about({view_zoom, {view_pan[0], view_pan[1]}}, canvas, d.width, d.height,
                               pixels_per_point, zoom, x, y);
  view_zoom = v.zoom;
  view_pan[0] = v.pan.x;
  view_pan[1] = v.pan.y;
}

void App::view_step(WindowContext& window) {
  if (!active_tab) return;
  OpenDocument& od = *active_tab;
  CanvasState& st = state_of(*this);
  CanvasTab& t = st.tab(od.id());
  const Document& d = od.session.document;
  const bool too_large = !gpu::fits(d.width, d.height);
  const bool slow = !too_large && t.slow_view;
  const bool held = any_button_held();
  // A live preview that the view has not composited yet shows on the reduced copy.
  const bool reduced = od.view_changing;
  uint8_t status = 255;
  if (od.view_dirty[0]) {
    status = composite_view(od, t, held, reduced, too_large, slow);
  } else if (!t.reduced_view && (reduced || slow)) {
    status = composite_view(od, t, held, reduced, too_large, slow);
  } else if (!reduced && t.reduced_view && !slow && !t.view_gpu_failed && !too_large) {
    // Only a document the GPU can show whole goes back to full resolution; a too-large one keeps its reduced
    // view, or it would be parked and recomposited in every frame.
    apply_pending_view_swap(t);
    od.view_dirty[0] = true;
  }
  if (status == 255 && t.reduced_view_stale) composite_reduced_view(od, t);
  if (status != 255) {
    const auto kind = static_cast<gpu::GpuDevelopError>(status);
    t.view_gpu_failed = true;
    release_full_resolution(t);
    t.full_view.empty_gpu_objects();
    if (!t.reduced_view) composite_reduced_view(od, t);
    logfile::log("GPU: the view couldn't be composited (" + std::string(gpu::to_string(kind)) + ")");
    push_toast(window, std::string(i18n::tr(lang(), view_failure_key(kind))), true);
  }
}

void App::schedule_compare(WindowContext& window) {
  if (!active_tab) return;
  OpenDocument& od = *active_tab;
  CanvasTab& t = state_of(*this).tab(od.id());
  const Document& d = od.session.document;
  CompareFrame f;
  f.session_open = od.perspective_dialog || od.refine_dialog || od.content_fill_dialog || od.liquify;
  const Layer* active = d.active_layer();
  f.comparable = active && active->raw && od.session.paint_target == 0;
  f.key = compare_key(od.id(), d);
  f.seconds_since_input = window.time() - last_input_at;
  f.reduced_scale = od.session.reduced.scale;
  f.zoom = view_zoom;
  f.pixels_per_point = pixels_per_point;
  const CompareDecision decision = ::schedule_compare(t.compare, f);
  if (decision.repaint_ms) window.request_repaint_after(*decision.repaint_ms / 1000.0);
  if (t.compare.mode == CompareMode::Off) t.compare_texture.drop();
  // Starting a run needs the RAW layers' decoded sources and their neutral development, which the development
  // jobs provide; until they are connected no run is started.
  (void)decision.action;
}
