// The view service's view step: it keeps the GPU view of the active document up to date, compositing the full
// resolution and the reduced copy over frames within a share of each frame, and tells whether a view is still
// being composited.
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "host/services/view/view.h"

#include "host/app.h"
#include "host/app_store.h"
#include "shell/window.h"
#include "io/open_facts.h"
#include "canvas/canvas_view.h"
#include "canvas/development_lag.h"
#include "canvas/first_view_cpu.h"
#include "canvas/view_switches.h"
#include "composite/gpu_composite.h"
#include "gpu/kernels.h"
#include "gpu/submit.h"
#include "io/opened_image.h"
#include "kit/i18n.h"
#include "host/feature.h"
#include "shell/logfile.h"
#include "shell/prof.h"
#include "shell/ui_renderer.h"

namespace {

bool any_button_held() {
  const ImGuiIO& io = ImGui::GetIO();
  for (bool b : io.MouseDown)
    if (b) return true;
  return false;
}

void release_full_resolution(CanvasTab& t) {
  t.canvas_composite.reset();
  t.finishing.reset();
  ++t.canvas_generation;
}

void release_streamed(CanvasTab& t) {
  t.streamed.reset();
  t.streamed_region.reset();
}

uint64_t queued_parts(const gpu::CompositeTiles& g) {
  return (g.queue.size() - std::min<uint64_t>(g.position, g.queue.size())) + g.deferred.size();
}

uint64_t whole_view_parts(const gpu::ViewComposite& vc) {
  const gpu::CompositeTiles& g = vc.tiles;
  return parts_of_whole_view(g.height, g.part_size, g.parts_across, g.split >= 2);
}

// A submission's record, from which the part time is learned once the GPU has finished it.
std::optional<CanvasTab::Notice> notice_for(uint64_t parts_run, uint64_t whole_parts,
                                            std::chrono::steady_clock::time_point at) {
  gpu::Result<gpu::DoneNotice> n = gpu::submit_with_done_notice();
  if (!n) return std::nullopt;
  return CanvasTab::Notice{*n, at, parts_run, whole_parts};
}

double notice_seconds(const CanvasTab::Notice& n) {
  return std::chrono::duration<double>(gpu::gpu_elapsed_since(n.notice.finished_at, n.at)).count();
}

// Learns from a finished notice; false while its work is still running.
bool learn_from(CanvasTab& t, CanvasTab::Notice& n) {
  if (!n.notice.is_done()) {
    // Without the completion thread the flag is set from a poll of the device, which never blocks.
    if (gpu::ContextRef ctx = gpu::peek_context()) {
      gpu::GpuContext::DeviceGuard guard = ctx->device_guard();
      ctx->device->poll_nonblocking();
    }
    if (!n.notice.is_done()) return false;
  }
  const double secs = notice_seconds(n);
  if (n.walk_layers > 0) t.walk_step = next_walk_step(n.walk_layers, secs);
  if (n.parts_run > 0) {
    t.part_time_gpu = learn_part_time(t.part_time_gpu, secs, n.parts_run);
    t.slow_view = slow_from_estimate(t.part_time_gpu, n.whole_parts);
  }
  return true;
}

// What the view composite may do in one frame: the work of one step stays far below the frame (a few hundred
// small layers walked, or some tens of MB of layer images sent), and steps run until this share of the frame
// is spent. The layer images of a view may take what the memory budget leaves beside the document's tiles.
constexpr double VIEW_FRAME_SHARE = 0.03;
constexpr uint64_t VIEW_WALK_STEP_LAYERS = 256;
constexpr uint64_t VIEW_UPLOAD_STEP = 16ull << 20;

void limit_view_steps(gpu::LayerTextureCache& cache) {
  cache.walk_step_layers = VIEW_WALK_STEP_LAYERS;
  cache.upload_step = VIEW_UPLOAD_STEP;
  io::ensure_memory_budget();
  const uint64_t budget = io::memory_budget(), tiles = io::open_tile_bytes.load(std::memory_order_relaxed);
  cache.memory_limit = budget > tiles ? budget - tiles : 1;
}

// One frame's share of a composite being finished: its output once it ends, or a failure kind (255: none).
struct FinishStep {
  std::optional<gpu::ViewOutput> output;
  uint8_t status = 255;
  uint64_t ran = 0;
  bool ended = false;
};

using Clock = std::chrono::steady_clock;

FinishStep finish_step(Clock::time_point frame_start, gpu::ViewComposite& vc, gpu::LayerTextureCache& cache) {
  FinishStep step;
  const uint64_t before = cache.parts_composited;
  const auto at = frame_start;
  double longest = 0;
  do {
    const auto step_at = std::chrono::steady_clock::now();
    gpu::Result<std::optional<gpu::ViewOutput>> out = vc.run(cache, 1);
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - step_at).count());
    if (!out) {
      step.status = static_cast<uint8_t>(out.error());
      step.ended = true;
      break;
    }
    if (*out) {
      step.output = std::move(**out);
      step.ended = true;
      break;
    }
    if (vc.tiles.position >= vc.tiles.queue.size() && vc.pending_uploads.empty()) {
      // Everything ran and parts were set aside: the composite cannot end.
      step.status = static_cast<uint8_t>(gpu::GpuDevelopError::Failed);
      step.ended = true;
      break;
    }
    // One compositing step a frame: a CPU device runs the kernels after the frame, and the next frame waits
    // for them, so that the work queued on it never outgrows a step.
    if (cache.parts_composited != before) break;
  } while (another_view_step(std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count(), longest,
                              VIEW_FRAME_SHARE));
  step.ran = cache.parts_composited - before;
  return step;
}

// Runs the composite being finished for this frame's share of time. 255 while it goes on or once it is shown,
// else the failure kind; `shown` tells when the output reached the canvas.
uint8_t finish_full_view(Clock::time_point frame_start, CanvasTab& t, bool& shown) {
  shown = false;
  if (!t.finishing) return 255;
  const uint64_t whole = whole_view_parts(*t.finishing);
  const auto at = std::chrono::steady_clock::now();
  if (t.walk_step) t.full_view.walk_step_layers = t.walk_step;
  prof::count("parts now", queued_parts(t.finishing->tiles));
  FinishStep step = finish_step(frame_start, *t.finishing, t.full_view);
  prof::mark("view: composite");
  if (step.output) {
    t.canvas_composite = ViewImage{std::move(*step.output)};
    ++t.canvas_generation;
    shown = true;
  }
  if (step.ended) t.finishing.reset();
  if (step.status == 255 && step.ran > 0) {
    t.whole_notice = notice_for(step.ran, whole, at);
    if (t.whole_notice) t.whole_notice->walk_layers = t.full_view.walk_step_layers;
  }
  return step.status;
}

// The region composite the parts of a streamed composite go into, as the canvas composite: the canvas shows
// its finished parts over the reduced view while the others are still queued.
std::optional<ViewImage> region_view(const gpu::LayerTextureCache& cache, const Document& d) {
  if (!cache.state) return std::nullopt;
  const gpu::ViewState& st = *cache.state;
  gpu::SharedTexture shown = st.display ? st.display : st.top;
  gpu::ContextRef ctx = std::const_pointer_cast<gpu::GpuContext>(cache.owner.lock());
  if (!shown || !ctx) return std::nullopt;
  gpu::ViewOutput out;
  out.top = st.top;
  out.display = shown;
  out.top_k = st.top_k;
  out.context = std::move(ctx);
  out.x0 = st.top_window.x0;
  out.y0 = st.top_window.y0;
  out.width = d.width;
  out.height = d.height;
  return ViewImage{std::move(out)};
}

bool view_zoomed_in(const OpenDocument& od, const CanvasTab& t) {
  return zoomed_in(t.view_valid, t.view_scale, od.session.reduced.scale);
}

// Begins a streamed composite of the region registered for prefetching; the failure kind, or none.
std::optional<gpu::GpuDevelopError> begin_streamed_view(OpenDocument& od, CanvasTab& t, bool held) {
  release_streamed(t);
  release_full_resolution(t);
  const Document& d = od.session.document;
  t.base_bound = base_bound(d, true, t.base_bound);
  t.full_view.part_size = 512;
  const DocRect region = t.prefetch.region.empty() ? t.visible_rect : t.prefetch.region;
  t.full_view.view_rect = PixelRect{region.x0, region.y0, region.x1, region.y1};
  gpu::Result<gpu::ViewComposite> vc =
      gpu::ViewComposite::begin(t.full_view, d, bound_for_preparation(*t.base_bound, d.layers.size()));
  if (!vc) return vc.error();
  prof::mark("view: begin");
  t.canvas_composite = region_view(t.full_view, d);
  ++t.canvas_generation;
  t.waits_for_release = held && !vc->small_change;
  if (vc->tiles.position >= vc->tiles.queue.size() && vc->tiles.deferred.empty()) return std::nullopt;
  t.streamed = std::move(*vc);
  t.streamed_region = region;
  return std::nullopt;
}

// Runs this frame's parts of the streamed composite within the budget.
std::optional<gpu::GpuDevelopError> advance_view_parts(WindowContext& window, OpenDocument& od, CanvasTab& t,
                                                       bool held, double idle) {
  if (!t.streamed) return std::nullopt;
  if (t.waits_for_release) {
    if (held) return std::nullopt;
    t.waits_for_release = false;
  }
  if (!view_zoomed_in(od, t)) return std::nullopt;
  if (t.parts_notice) {
    if (!learn_from(t, *t.parts_notice)) {
      window.request_repaint_after(0.004);
      return std::nullopt;
    }
    t.parts_notice.reset();
  }
  const Document& d = od.session.document;
  gpu::ViewComposite& vc = *t.streamed;
  const DocRect roi = region_of_interest(t.visible_rect, d.width, d.height, idle, held);
  vc.tiles.requeue_near(PixelRect{t.visible_rect.x0, t.visible_rect.y0, t.visible_rect.x1, t.visible_rect.y1},
                        PixelRect{roi.x0, roi.y0, roi.x1, roi.y1});
  const uint64_t pos = std::min<uint64_t>(vc.tiles.position, vc.tiles.queue.size());
  BudgetInput in;
  in.remaining = vc.tiles.visible_end > pos ? vc.tiles.visible_end - pos : 0;
  in.available = vc.tiles.near_end > pos ? vc.tiles.near_end - pos : 0;
  in.composite_flag = vc.small_change;
  in.slow_view = t.slow_view;
  in.part_time_gpu = t.part_time_gpu;
  in.part_time_cpu = t.part_time_cpu;
  const std::optional<uint64_t> budget = parts_budget(in);
  if (budget && *budget == 0) return std::nullopt;
  const uint64_t whole = whole_view_parts(vc);
  const uint64_t before = t.full_view.parts_composited;
  const auto start = std::chrono::steady_clock::now();
  gpu::Result<std::optional<gpu::ViewOutput>> out = vc.run(t.full_view, budget.value_or(UINT64_MAX));
  const uint64_t ran = t.full_view.parts_composited - before;
  prof::count("parts", ran);
  if (ran > 0) {
    const double cpu = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.part_time_cpu = learn_part_time(t.part_time_cpu, cpu, ran);
    ++t.canvas_generation;
  }
  if (!out) {
    release_streamed(t);
    return out.error();
  }
  if (*out) {
    if (prof::enabled()) logfile::log(full_composite_done_line(t.part_time_gpu, whole));
    t.canvas_composite = ViewImage{std::move(**out)};
    release_streamed(t);
  } else if (ran > 0) {
    t.canvas_composite = region_view(t.full_view, d);
  }
  t.parts_notice = notice_for(ran, whole, start);
  window.request_repaint_after(0.004);
  return std::nullopt;
}

// A profiled frame that composites a view, or begins one spread over frames, waits for the device, so that the
// frame's time holds the composite's device time and its errors are in the log. The steps of later frames are
// not waited for: their device work runs beside the next frames, as it does without profiling.
void wait_when_profiling() {
  if (prof::enabled()) gpu::flush_checked();
}

void log_reduced_failure(gpu::GpuDevelopError e) {
  logfile::log("GPU: the reduced view couldn't be composited (" + std::string(gpu::to_string(e)) + ")");
}

// Runs this frame's share of the reduced copy's composite once the GPU has done the last frame's steps; the
// view appears when it ends. A failure is logged only.
void finish_reduced_view(Clock::time_point frame_start, CanvasTab& t) {
  if (!t.reduced_finishing) return;
  if (t.reduced_notice) {
    if (!learn_from(t, *t.reduced_notice)) return;
    t.reduced_notice.reset();
  }
  const auto at = std::chrono::steady_clock::now();
  FinishStep step = finish_step(frame_start, *t.reduced_finishing, t.reduced_cache);
  if (step.ended) t.reduced_finishing.reset();
  if (step.status != 255) return log_reduced_failure(static_cast<gpu::GpuDevelopError>(step.status));
  if (step.output) {
    t.reduced_view = ViewImage{std::move(*step.output)};
    ++t.reduced_generation;
  } else {
    t.reduced_notice = notice_for(0, 0, at);
  }
}

// Composites the reduced copy: whole in this frame, or over the next frames for a document of more layers
// than one step walks (thousands of layers kept the window from answering for seconds). A failure is logged
// only.
void composite_reduced_view(Clock::time_point frame_start, OpenDocument& od, CanvasTab& t) {
  if (!t.reduced_view && t.parked_reduced_view) {
    t.reduced_view = std::move(t.parked_reduced_view);
    t.parked_reduced_view.reset();
  }
  t.reduced_view_stale = false;
  t.reduced_finishing.reset();
  t.reduced_notice.reset();
  const Document& reduced = od.session.reduced.document;
  limit_view_steps(t.reduced_cache);
  t.reduced_cache.whole_part = true;
  const bool stepped = reduced.layers.size() > VIEW_WALK_STEP_LAYERS;
  if (!stepped) t.reduced_cache.walk_step_layers = t.reduced_cache.upload_step = 0;
  const uint64_t bound = bound_for_preparation(base_bound(reduced, false, std::nullopt), reduced.layers.size());
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(t.reduced_cache, reduced, bound);
  if (!vc) return log_reduced_failure(vc.error());
  if (stepped) {
    t.reduced_finishing = std::move(*vc);
    finish_reduced_view(frame_start, t);
    return wait_when_profiling();
  }
  gpu::Result<std::optional<gpu::ViewOutput>> out = vc->run(t.reduced_cache, UINT64_MAX);
  if (!out) return log_reduced_failure(out.error());
  if (!*out) return log_reduced_failure(gpu::GpuDevelopError::Failed);
  t.reduced_view = ViewImage{std::move(**out)};
  ++t.reduced_generation;
  wait_when_profiling();
}

// Parks the reduced view while the full-resolution composite is shown.
void apply_pending_view_swap(CanvasTab& t) {
  if (!t.reduced_view) return;
  t.parked_reduced_view = std::move(t.reduced_view);
  t.reduced_view.reset();
}

// A tab's first composite begins by walking every layer; when the frame has already spent this long (applying
// the opened document of thousands of layers), it begins in the next frame instead, once, so that the two costs
// do not add up in one frame. A document of fewer layers than one walk step begins at once: its walk is short,
// and waiting would add the rest of the frame (panels and rendering) to the time its photo takes to show.
bool first_view_waits(CanvasTab& t, std::chrono::steady_clock::duration spent, size_t layers) {
  constexpr std::chrono::milliseconds LONG_FRAME_SO_FAR{10};
  if (t.canvas_composite || t.reduced_view || t.finishing || t.first_view_deferred) return false;
  if (spent < LONG_FRAME_SO_FAR || layers <= VIEW_WALK_STEP_LAYERS) return false;
  t.first_view_deferred = true;
  return true;
}

// Whether this frame's first view comes from the processors, the reduced copy brought up to date first.
bool first_view_on_cpu_now(OpenDocument& od, const CanvasTab& t) {
  if (t.first_view_cpu_tried || !od.view_dirty[0]) return false;
  od.session.sync_reduced();
  return first_view_on_cpu(od, t);
}

// The times of one composite of the view for its profiling line, and its mark "view: reduced view": preparing
// runs from the reduced copy's upkeep to the begin of the full-resolution composite, the reduced view from there
// to the end of its step (the run of a begun composite comes after both and is the frame's "view: composite").
struct ViewTimes {
  using Clock = std::chrono::steady_clock;
  Clock::time_point from = Clock::now();
  std::optional<Clock::time_point> prepared, reduced_end;

  void preparation_done() {
    if (!prepared) prepared = Clock::now();
  }
  void reduced_view_done() {
    preparation_done();
    if (reduced_end) return;
    reduced_end = Clock::now();
    prof::mark("view: reduced view");
  }
};

uint8_t composite_view_steps(Clock::time_point frame_start, OpenDocument& od, CanvasTab& t, bool held, bool reduced,
                             bool too_large, bool slow, bool behind, ViewTimes& times) {
  od.view_dirty[0] = false;
  const bool at_once = std::exchange(od.view_at_once, false);
  t.view_gpu_failed = false;
  settle_channel_view(od);
  // The reduced copy shows a newer development than the full resolution holds: the canvas keeps to the reduced
  // view until the full-size development lands, and drops the full-resolution views of the older one, so that
  // they cannot come back over the newer pixels once a composite of them ends.
  if (behind && !too_large) {
    release_streamed(t);
    release_full_resolution(t);
    times.preparation_done();
    composite_reduced_view(frame_start, od, t);
    times.reduced_view_done();
    return 255;
  }
  const Document& d = od.session.document;
  if (slow) t.full_view.part_size = 512;
  const bool streams = document_streams(d.width, d.height, stream_switch());
  if (streams != t.stream_flag) {
    t.stream_flag = streams;
    t.full_view.empty_gpu_objects();
  }
  uint8_t status = 255;
  bool began = false;
  view_prefetch_region(t.prefetch, slow, view_zoomed_in(od, t), t.visible_rect, d.width, d.height,
                       t.streamed_region);
  bool streamed_now = false;
  // The first view of a large document comes from its reduced copy alone: a fraction of the full resolution's
  // uploads and kernel work, so the photo shows sooner. The view step swaps back to full resolution in the next
  // frame (as after a live preview) and the full composite begins in the one after.
  if (!too_large && !slow && !reduced && !t.first_view_reduced && !t.canvas_composite && !t.reduced_view &&
      !t.parked_reduced_view && !t.finishing && od.session.reduced.scale < 1.0f &&
      od.session.reduced.document.layers.size() <= VIEW_WALK_STEP_LAYERS) {
    t.first_view_reduced = true;
    times.preparation_done();
    composite_reduced_view(frame_start, od, t);
    if (t.reduced_view) {
      t.full_view_owed = true;
      times.reduced_view_done();
      return status;
    }
    times.prepared.reset();  // it failed: the full resolution is prepared below
  }
  t.full_view_owed = false;
  if (!too_large) {
    release_streamed(t);
    release_full_resolution(t);
    if (slow) {
      if (view_zoomed_in(od, t)) {
        if (auto e = begin_streamed_view(od, t, held)) status = static_cast<uint8_t>(*e);
        streamed_now = status == 255;
      }
    } else {
      // A window streamed while the tab was slow would leave the parts outside it set aside for good: this
      // composite is of the whole document.
      t.full_view.view_rect.reset();
      t.base_bound = base_bound(d, false, t.base_bound);
      limit_view_steps(t.full_view);
      gpu::Result<gpu::ViewComposite> vc =
          gpu::ViewComposite::begin(t.full_view, d, bound_for_preparation(*t.base_bound, d.layers.size()));
      prof::mark("view: begin");
      if (!vc) {
        status = static_cast<uint8_t>(vc.error());
      } else {
        t.finishing = std::move(*vc);
        began = true;
      }
    }
  }
  times.preparation_done();
  // A composite that began is shown once it ends, so the reduced view is parked for it.
  bool parked_now = false;
  if (slow && streamed_now && held && t.streamed && t.streamed->small_change && view_zoomed_in(od, t) &&
      t.reduced_view) {
    t.reduced_view_stale = true;
  } else if (reduced || too_large || slow) {
    composite_reduced_view(frame_start, od, t);
  } else if (began) {
    parked_now = t.reduced_view.has_value();
    apply_pending_view_swap(t);
    t.reduced_view_stale = false;
  } else {
    composite_reduced_view(frame_start, od, t);
  }
  times.reduced_view_done();
  if (!began) return status;
  // The begin of a document of many layers that used up the frame's share leaves its first step to the next
  // frame.
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - frame_start).count();
  bool shown = false;
  if (d.layers.size() <= VIEW_WALK_STEP_LAYERS || another_view_step(spent, 0.0, VIEW_FRAME_SHARE)) {
    status = finish_full_view(frame_start, t, shown);
    wait_when_profiling();
  }
  if (t.finishing) {
    // The next frames go on with it; the reduced view shows until it ends, when the view must change now.
    if (parked_now) {
      t.reduced_view = std::move(t.parked_reduced_view);
      t.parked_reduced_view.reset();
    }
    if (at_once) composite_reduced_view(frame_start, od, t);
  }
  return status;
}

// Composites the view of the document; 255 when no full-resolution composite failed, else the failure kind.
uint8_t composite_view(Clock::time_point frame_start, OpenDocument& od, CanvasTab& t, bool held, bool reduced,
                       bool too_large, bool slow, bool behind) {
  od.session.sync_reduced();
  prof::mark("view: reduced copy");
  ViewTimes times;
  const uint8_t status = composite_view_steps(frame_start, od, t, held, reduced, too_large, slow, behind, times);
  times.reduced_view_done();
  if (prof::enabled()) {
    const Document& d = od.session.document;
    logfile::log(view_times_line(d.width, d.height, prof::millis(*times.prepared - times.from),
                                 prof::millis(*times.reduced_end - *times.prepared)));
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

void View::view_step(WindowContext& window) {
  Documents& documents = app_.documents;
  if (!documents.active_tab) return;
  frame_start_ = Clock::now();
  OpenDocument& od = *documents.active_tab;
  if (!canvas_state_) canvas_state_ = std::make_shared<CanvasState>();
  CanvasState& st = *canvas_state_;
  CanvasTab& t = st.tab(od.id());
  const Document& d = od.session.document;
  // A view composited in an earlier frame has been drawn since: the kernel warm-up held for it goes on.
  if (t.canvas_composite || t.reduced_view) gpu::release_warm_up();
  // The GPU's context may still be in the making (the kernel warm-up makes it, taking tens of milliseconds on a
  // software device). A first view from the processors does not wait for it to learn whether the document fits:
  // that view is of the reduced copy, which a document too large for the GPU shows as well, and the next frame
  // asks.
  const bool cpu_view_first = !gpu::peek_context() && first_view_on_cpu_now(od, t);
  const bool too_large = !cpu_view_first && !gpu::fits(d.width, d.height);
  const bool slow = !too_large && t.slow_view;
  const bool held = any_button_held();
  // A live preview that the view has not composited yet shows on the reduced copy.
  const bool reduced = od.view_changing;
  const bool behind = full_resolution_behind(d, od.session.reduced.document);
  // A full-resolution composite begun before the newer development reached the reduced copy would show the older.
  if (behind && (t.finishing || t.streamed)) od.view_dirty[0] = true;
  if (t.whole_notice) {
    if (learn_from(t, *t.whole_notice)) {
      const CanvasTab::Notice& n = *t.whole_notice;
      if (prof::enabled()) logfile::log(full_composite_line(notice_seconds(n) * 1000.0, n.parts_run, n.whole_parts));
      t.whole_notice.reset();
    } else {
      window.request_repaint_after(0.004);
    }
  }
  if (t.reduced_finishing) {
    finish_reduced_view(frame_start_, t);
    if (t.reduced_finishing) window.request_repaint_after(0.004);
  }
  uint8_t status = 255;
  t.first_view_cpu_wanted = false;
  const bool owed_before = t.full_view_owed;
  // A composite begun in an earlier frame goes on; until it ends nothing else is composited.
  bool goes_on = false;
  if (t.finishing && !od.view_dirty[0]) {
    // The next step waits until the GPU has finished the last frame's.
    if (!t.whole_notice) {
      bool shown = false;
      status = finish_full_view(frame_start_, t, shown);
      if (shown) apply_pending_view_swap(t);
    }
    goes_on = status == 255;
  } else if (od.view_dirty[0] && app_.store().frame_began != std::chrono::steady_clock::time_point{} &&
             first_view_waits(t, frame_start_ - app_.store().frame_began, d.layers.size())) {
    window.request_repaint();
  } else if (od.view_dirty[0] && !too_large && !slow && first_view_on_cpu_now(od, t)) {
    // The canvas shows the reduced copy made on the processors in this frame; the composite begins in the next.
    t.first_view_cpu_tried = t.first_view_cpu_wanted = true;
    window.request_repaint();
  } else if (od.view_dirty[0]) {
    status = composite_view(frame_start_, od, t, held, reduced, too_large, slow, behind);
  } else if (!t.reduced_view && !t.reduced_finishing && (reduced || slow || behind)) {
    status = composite_view(frame_start_, od, t, held, reduced, too_large, slow, behind);
  } else if (!reduced && t.reduced_view && !slow && !t.view_gpu_failed && !too_large && !behind) {
    // Only a document the GPU can show whole goes back to full resolution; a too-large one keeps its reduced
    // view, or it would be parked and recomposited in every frame.
    apply_pending_view_swap(t);
    od.view_dirty[0] = true;
    window.request_repaint();
  }
  if (t.finishing) window.request_repaint_after(0.004);
  // A first view of the reduced copy goes on to the full resolution by itself, in the next frames.
  if (t.full_view_owed && !owed_before) window.request_repaint();
  if (!goes_on && status == 255 && t.reduced_view_stale &&
      (held == false || reduced || !view_zoomed_in(od, t) || !visible_tiles_to_refine(t).empty()))
    composite_reduced_view(frame_start_, od, t);
  prof::mark("view: reduced view");
  if (!goes_on && slow && status == 255 && !behind) {
    const double idle = window.time() - app_.main_window.last_input_at();
    if (view_zoomed_in(od, t)) {
      const bool had_region = t.streamed_region.has_value();
      const bool fresh = view_prefetch_region(t.prefetch, true, true, t.visible_rect, d.width, d.height,
                                              t.streamed_region);
      if (((!t.canvas_composite && !t.streamed) || (fresh && had_region)) && !t.view_gpu_failed) {
        if (auto e = begin_streamed_view(od, t, !t.canvas_composite && !fresh ? held : false))
          status = static_cast<uint8_t>(*e);
      }
    } else if ((t.canvas_composite || t.streamed || t.full_view.state || !t.full_view.pixels.empty()) &&
               release_full_resolution(idle, app_.memory.pressure_meter ? app_.memory.pressure_meter() : 255)) {
      release_streamed(t);
      release_full_resolution(t);
      // With the window image and the layer images its composites keep on the device (for a 24 MP photo a
      // float window of 366 MB and a 16-bit layer of 183 MB), which nothing shows at this zoom.
      t.full_view.empty_gpu_objects();
    }
    if (status == 255) {
      if (auto e = advance_view_parts(window, od, t, held, idle)) status = static_cast<uint8_t>(*e);
    }
  }
  prof::mark("view: parts");
  if (status != 255) {
    const auto kind = static_cast<gpu::GpuDevelopError>(status);
    t.view_gpu_failed = true;
    release_streamed(t);
    release_full_resolution(t);
    t.full_view.empty_gpu_objects();
    if (!t.reduced_view && !t.reduced_finishing) composite_reduced_view(frame_start_, od, t);
    logfile::log("GPU: the view couldn't be composited (" + std::string(gpu::to_string(kind)) + ")");
    app_.main_window.push_toast(window, std::string(i18n::tr(app_.lang(), view_failure_key(kind))), true);
  }
}

bool View::in_progress(uint64_t document_id) const {
  const Documents& documents = app_.documents;
  if (!documents.active_tab || documents.active_tab->id() != document_id) return false;
  if (documents.active_tab->view_dirty[0]) return true;
  const CanvasState* st = canvas_state_.get();
  if (!st) return false;
  const auto it = st->tabs.find(document_id);
  if (it == st->tabs.end() || !it->second) return false;
  const CanvasTab& t = *it->second;
  // A streamed composite of a zoomed view stays while the view is near it, long after the parts on screen are
  // done: it is in progress only while some of those are still to come.
  const bool streaming = t.streamed && !visible_tiles_to_refine(t).empty();
  return t.finishing || t.reduced_finishing || streaming || t.full_view_owed;
}

