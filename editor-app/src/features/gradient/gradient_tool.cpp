/*
 * Keeps one gradient live on a layer's pixels or mask until it is committed or discarded. Each
 * frame the settings and the drag are gathered into one parameter set; a changed set is rendered
 * at once into the reduced document, while a worker renders the full-size planes. Renders start
 * from planes saved when the gradient began, never from an earlier result, so they do not pile up.
 * Commit keeps the full-size result and pushes the starting snapshot to the history; discard
 * restores that snapshot.
 */
#include "features/gradient/gradient_tool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "host/open_document.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "settings/settings.h"
#include "shell/window.h"
#include "features/gradient/gradient_preview.h"

// Gives the mask, or the pixels with their k_plane, but not both. There is no result when the
// layer is gone or lacks what is asked for, and callers then skip the render.
std::optional<GradientPlanes> gradient_planes_of(const Document& d, uint64_t layer_id, bool mask_target) {
  const Layer* l = d.layer_by_id(layer_id);
  if (!l) return std::nullopt;
  GradientPlanes p;
  if (mask_target) {
    if (!l->mask) return std::nullopt;
    p.mask = *l->mask;
  } else {
    const RasterRgba16* px = l->pixels();
    if (!px) return std::nullopt;
    p.pixels = *px;
    p.k_plane = l->k_plane;
  }
  return p;
}

// The checks come before any write, so a false return leaves the document as it was. The k_plane
// is replaced only when both sides have one.
bool install_gradient_planes(Document& d, uint64_t layer_id, bool mask_target, const GradientPlanes& planes) {
  Layer* l = d.layer_by_id(layer_id);
  if (!l) return false;
  if (mask_target) {
    if (!l->mask || !planes.mask) return false;
    l->mask = *planes.mask;
    return true;
  }
  RasterRgba16* px = l->pixels();
  if (!px || !planes.pixels) return false;
  *px = *planes.pixels;
  if (planes.k_plane && l->k_plane) l->k_plane = *planes.k_plane;
  return true;
}

namespace GradientTool {

namespace {

OpenDocument* document_of(const feature::Context& cx, const LiveGradient& g) { return cx.ops().find_document(g.document_id); }

const RasterU16* coverage_of(const std::optional<RasterU16>& mask) { return mask ? &*mask : nullptr; }

// Takes a null document when its tab has been closed. Commit and discard have already moved the
// live gradient out, so for them this only clears the document's flag and asks for a redraw.
void end_live(feature::Context& cx, OpenDocument* od) {
  GradientToolState& st = cx.state<GradientToolState>();
  if (st.live) st.live->full.stop();
  st.live.reset();
  if (od) {
    od->gradient_live = false;
    od->view_dirty[0] = od->view_dirty[1] = true;
  }
}

// Waits for the running full-resolution render when it is for these parameters; its planes, or none.
std::optional<GradientPlanes> wait_for_running(LiveGradient& g, const GradientParams& p) {
  // A render for other parameters is of no use to the commit, so it is not waited for.
  if (!g.full.running() || !(*g.full.requested == p)) return std::nullopt;
  // Blocks the caller, looking every millisecond. An outcome other than a result or more waiting
  // returns none, and commit then renders by itself.
  for (;;) {
    std::optional<GradientPlanes> out;
    const PreviewPoll r = g.full.poll(p, out, {});
    if (r == PreviewPoll::Result) return out;
    if (r != PreviewPoll::Waiting) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

// Null also when the live gradient belongs to a document other than the active one.
LiveGradient* live(const feature::Context& cx) {
  GradientToolState& st = cx.state<GradientToolState>();
  const OpenDocument* od = cx.ops().active_document();
  if (!st.live || !od || st.live->document_id != od->id()) return nullptr;
  return &*st.live;
}

// The previews and commit compare these sets to tell whether a finished render is still current,
// so whatever affects the picture has to be in here.
GradientParams params(const feature::Context& cx, const LiveGradient& g, const OpenDocument& od) {
  const GradientSettings& s = cx.settings().gradient;
  GradientParams p;
  p.gradient = to_gradient(s, cx.tools().main_colour(), cx.tools().secondary_colour());
  // NaN is tested first because std::clamp would let it through.
  p.opacity = std::isnan(s.opacity) ? 0.0f : std::clamp(s.opacity, 0.0f, 1.0f);
  // A mode out of range falls back to 0 rather than to 25. The test precedes the cast, which would
  // turn 257 into 1.
  p.blend = s.mode > 25 ? 0 : static_cast<uint8_t>(s.mode);
  p.transparency = s.transparency;
  p.dither = s.dither;
  p.start = g.start;
  p.end = g.end;
  p.ratio = g.ratio;
  p.shape = g.shape;
  p.reverse = g.reverse;
  // Viewing a single channel limits the gradient to it: index 2 gives {0, 0, 1, 0}.
  if (od.channel_view.kind == ChannelView::Kind::Colour && od.channel_view.index <= 3) {
    p.channels = {0, 0, 0, 0};
    p.channels[od.channel_view.index] = 1;
  }
  return p;
}

GradientPlanes render(const GradientPlanes& original, const GradientParams& p, bool mask_target, Mode mode,
                      Space space, const RasterU16* coverage, float scale) {
  return gradient::render_planes(original, mask_target, p, mode, space, coverage, scale);
}

void commit(feature::Context& cx, std::string_view label_key) {
  GradientToolState& st = cx.state<GradientToolState>();
  if (!st.live) return;
  OpenDocument* od = document_of(cx, *st.live);
  if (!od) {
    end_live(cx, nullptr);
    return;
  }
  // Has to be read before the live gradient is moved out on the next line.
  const GradientParams p = params(cx, *st.live, *od);
  LiveGradient g = std::move(*st.live);
  st.live.reset();
  Session& s = od->session;
  const float dx = g.end[0] - g.start[0], dy = g.end[1] - g.start[1];
  bool done = false;
  // Compares the squared length, so no root is needed: a drag of (0.6, 0.6) gives 0.72 and is
  // dropped, while (0.8, 0.7) gives 1.13 and counts. The branches then go from the cheapest source
  // of planes to a full render on this thread.
  if (dx * dx + dy * dy >= 1.0f && s.document.layer_by_id(g.layer_id)) {
    if (g.full.shown && *g.full.shown == p && !g.full.running()) {
      done = true;  // the document already holds the render of these parameters
    } else if (std::optional<GradientPlanes> ready = wait_for_running(g, p)) {
      done = install_gradient_planes(s.document, g.layer_id, g.mask_target, *ready);
    } else if (std::optional<GradientPlanes> original =
                   gradient_planes_of(g.start_snapshot.document, g.layer_id, g.mask_target)) {
      // The planes come from the starting snapshot, because the document may already hold an
      // earlier render that would be blended a second time.
      const Document& d = s.document;
      done = install_gradient_planes(s.document, g.layer_id, g.mask_target,
                                     render(*original, p, g.mask_target, d.mode, d.space,
                                            coverage_of(s.selection_mask), 1.0f));
    }
  }
  g.full.stop();
  if (g.owns_edit_origin) od->edit_origin.reset();
  if (done) {
    s.sync_reduced();
    // The snapshot from before the gradient goes into the history, so the whole live edit becomes
    // one step however many renders it took.
    s.history.push(std::string(i18n::tr(cx.lang(), label_key)), std::move(g.start_snapshot));
    s.view_changed = s.panels_changed = true;
  } else {
    // Shorter than a pixel, or its layer gone: the session goes back to how the gradient found it.
    s.restore(std::move(g.start_snapshot));
  }
  end_live(cx, od);
}

// Also works when the document is gone: the worker is stopped and the live gradient dropped, with
// nothing to restore.
void discard(feature::Context& cx) {
  GradientToolState& st = cx.state<GradientToolState>();
  if (!st.live) return;
  OpenDocument* od = document_of(cx, *st.live);
  LiveGradient g = std::move(*st.live);
  st.live.reset();
  g.full.stop();
  if (od && g.owns_edit_origin) od->edit_origin.reset();
  if (od) od->session.restore(std::move(g.start_snapshot));
  end_live(cx, od);
}

void update_quick_preview(feature::Context& cx) {
  LiveGradient* g = live(cx);
  if (!g) return;
  OpenDocument& od = *cx.ops().active_document();
  const GradientSettings& s = cx.settings().gradient;
  // The gradient has its own shape and reverse, which follow the settings only when those change.
  // Until then the gradient's own values stand.
  if (s.shape != g->seen_shape || s.reverse != g->seen_reverse) {
    g->seen_shape = s.shape;
    g->seen_reverse = s.reverse;
    g->shape = static_cast<uint8_t>(std::min<uint64_t>(s.shape, 4));
    g->reverse = s.reverse;
  }
  const GradientParams p = params(cx, *g, od);
  // Nothing that affects the picture has changed since the last quick render.
  if (g->quick && *g->quick == p) return;
  Session& ses = od.session;
  // Starts from the reduced planes saved at the beginning, not from the ones the last preview
  // wrote.
  std::optional<GradientPlanes> original = gradient_planes_of(g->reduced_start, g->layer_id, g->mask_target);
  if (!original) return;
  const Document& rd = ses.reduced.document;
  const GradientPlanes out = render(*original, p, g->mask_target, rd.mode, rd.space,
                                    coverage_of(ses.reduced.selection_mask), ses.reduced.scale);
  install_gradient_planes(ses.reduced.document, g->layer_id, g->mask_target, out);
  g->quick = p;
  od.view_dirty[0] = true;
  ses.view_changed = true;
}

// Advances the live gradient by one frame. It stays live but idle while another tab is active, and
// is committed when the tool, the active layer or the paint target no longer matches.
void frame_step(feature::Context& cx) {
  GradientToolState& st = cx.state<GradientToolState>();
  if (!st.live) return;
  OpenDocument* od = cx.ops().active_document();
  if (!od || od->id() != st.live->document_id) {
    // Its tab is gone: nothing is left to commit into.
    if (!document_of(cx, *st.live)) end_live(cx, nullptr);
    return;
  }
  const Layer* active = od->session.document.active_layer();
  if (cx.tools().tool() != ToolId::Gradient || !active || active->id != st.live->layer_id ||
      (od->session.paint_target == 1) != st.live->mask_target) {
    commit(cx, "h.gradient");
    return;
  }
  update_quick_preview(cx);
  LiveGradient& g = *st.live;
  const GradientParams p = params(cx, g, *od);
  Session& s = od->session;
  auto repaint = [&cx] { cx.window().request_repaint_after(0.03); };
  if (g.full.running()) {
    std::optional<GradientPlanes> out;
    // Asks with the current parameters, so that the planes installed are those for what the
    // settings and the drag say now.
    if (g.full.poll(p, out, repaint) == PreviewPoll::Result && out) {
      install_gradient_planes(s.document, g.layer_id, g.mask_target, *out);
      od->view_dirty[0] = od->view_dirty[1] = true;
    }
  }
  const bool held = cx.window().input().pointer_held;
  if (!preview_may_start(g.full, p, held, true)) return;
  std::optional<GradientPlanes> original = gradient_planes_of(g.start_snapshot.document, g.layer_id, g.mask_target);
  if (!original) return;
  const Mode mode = s.document.mode;
  const Space space = s.document.space;
  const bool mask = g.mask_target;
  // The worker owns its planes and its own copy of the selection, so the session can change while
  // it renders.
  auto work = [original = std::move(*original), coverage = s.selection_mask, p, mask, mode,
               space](const std::atomic<bool>& stop) -> std::optional<GradientPlanes> {
    // The stop flag is read only here; once begun, the render runs to its end.
    if (stop.load()) return std::nullopt;
    return render(original, p, mask, mode, space, coverage ? &*coverage : nullptr, 1.0f);
  };
  const ThreadSpawner& spawner = cx.background().thread_spawner();
  g.full.start(p, std::move(work), repaint, spawner ? spawner : ThreadSpawner(spawn_worker));
}

}  // namespace GradientTool
