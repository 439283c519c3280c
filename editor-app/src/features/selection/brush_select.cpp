/*
 * Runs two brush tools through the same life cycle. A press builds a stroke from a reduced working
 * image and puts it in the tool's state; dragged frames add evenly spaced stamps and mark the
 * preview dirty, and `refresh` rebuilds the outline when enough time has passed. The release moves
 * the stroke out of the state and passes its result to `store_release`, which replaces the
 * document's selection. The frame handlers check press, drag, preview and release in that order,
 * so a plain click goes from building to commit within one call.
 */
#include "features/selection/brush_select.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "features/selection/selection_options.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/tool_images.h"
#include "selection/quick_select_release.h"
#include "selection/wand_release.h"
#include "selection/working_image.h"
#include "shell/window.h"
#include "parts/selection_overlay.h"

namespace {

float brush_radius(const feature::Context& cx) { return cx.settings().brush[0] / 2.0f; }

// The working image of a tool for the active document; none without a document or a composite.
std::optional<WorkingImage> working_image(feature::Context& cx, WorkingTool tool, float radius) {
  const OpenDocument* od = cx.ops().active_document();
  if (!od) return std::nullopt;
  const Document& d = od->session.document;
  const WorkingSize req = working_request(tool, d.width, d.height, radius);
  // The composite is asked for at the working size, so a large document is not sampled at full
  // size for each press.
  std::optional<RasterRgbaF32> composite = tool_composite(cx, req.w, req.h);
  if (!composite) return std::nullopt;
  WorkingImage wi = make_working_image(*composite, tool, d.width, radius, req);
  if (wi.width == 0 || wi.height == 0) return std::nullopt;
  return wi;
}

// Returns a reference, so the case without a document needs a static empty optional to refer to.
// Otherwise it points into the session and should not be held across a selection change.
const std::optional<Shape>& current_selection(const feature::Context& cx) {
  static const std::optional<Shape> none;
  const OpenDocument* od = cx.ops().active_document();
  return od ? od->session.selection : none;
}

// The stamps of a dragged frame: every `step` along the way from `last`, the remainder left for later.
template <class Stamp>
bool stamp_along(Vec2f& last, Vec2f p, float step, Stamp&& stamp) {
  const float dx = p.x - last.x, dy = p.y - last.y, s = std::hypot(dx, dy);
  // The negated test refuses a NaN distance too. Callers pass a step of at least 1, so `s` cannot
  // be 0 in the divisions below.
  if (!(s >= step)) return false;
  const float n = std::floor(s / step);
  // From (0,0) to (10,0) with step 4, n is 2: stamps land at x = 4 and 8 and `last` stops at 8, so
  // the remaining 2 count towards the next point.
  for (float k = 1; k <= n; ++k) stamp(last.x + dx * (k * step / s), last.y + dy * (k * step / s));
  last = {last.x + dx * (step * n / s), last.y + dy * (step * n / s)};
  return true;
}

// Stores what a release decided. A stroke that selects nothing still stores the selection it found, so each
// finished gesture is one undo step.
void store_release(feature::Context& cx, SelectionCommit c) {
  if (c.changes) {
    cx.ops().replace_selection(std::move(c.selection));
    return;
  }
  // `cur` refers to the session's own selection, so a clone is handed over. With no selection
  // there is nothing to store again.
  if (const std::optional<Shape>& cur = current_selection(cx)) cx.ops().replace_selection(cur->clone());
}

bool press_of(const CanvasInput& in) { return in.drag_started || in.clicked; }

// Refreshes the preview when due; asks for a later frame when not.
template <class Stroke, class Rebuild>
void refresh(feature::Context& cx, const CanvasInput& in, Stroke& s, Rebuild&& rebuild) {
  if (!s.dirty) return;
  if (in.time - s.refreshed_at > PREVIEW_INTERVAL) {
    s.preview = rebuild();
    s.dirty = false;
    s.refreshed_at = in.time;
  } else {
    // The stroke stays dirty, and the requested repaint gives it another chance even if the
    // pointer stops moving.
    cx.window().request_repaint_after(PREVIEW_INTERVAL);
  }
}

}  // namespace

void magic_wand_click(feature::Context& cx, const CanvasInput& in) {
  WandState& st = cx.state<WandState>();
  const float r = brush_radius(cx);
  if (press_of(in))
    if (std::optional<Vec2f> p = in.press_point(); p && cx.ops().active_document()) {
      if (std::optional<WorkingImage> wi = working_image(cx, WorkingTool::Wand, r)) {
        // Only the image is moved out; the sizes and scale in `wi` are still needed for `base`
        // below.
        auto built = MagicWand::build(std::move(wi->image), wi->width, wi->height, wi->scale);
        if (built) {
          WandStroke s;
          s.wand.emplace(std::move(*built));
          if (const std::optional<Shape>& cur = current_selection(cx))
            s.base = Shape::coverage_f32(*cur, wi->width, wi->height, wi->scale);
          s.wand->select_at(p->x, p->y, r);
          s.last = *p;
          s.subtract = in.alt;
          s.dirty = true;
          // The lowest time makes the interval test pass at once, so the first preview appears in
          // the frame of the press.
          s.refreshed_at = std::numeric_limits<double>::lowest();
          st.stroke = std::move(s);
        }
      }
    }
  // A press that built nothing leaves no new stroke, so the drag has to check for one.
  if (in.dragged && st.stroke)
    for (const Vec2f& p : in.image_way()) {
      MagicWand& w = *st.stroke->wand;
      // Stamps sit half a radius apart, but at least 1: a brush of 40 steps by 10, a brush of 2 by
      // 1.
      if (stamp_along(st.stroke->last, p, std::max(1.0f, r / 2.0f),
                      [&](float x, float y) { w.select_at(x, y, r); }))
        st.stroke->dirty = true;
    }
  if (st.stroke)
    refresh(cx, in, *st.stroke,
            [&] { return wand_preview_rings(*st.stroke->wand, st.stroke->base, st.stroke->subtract); });
  if (in.drag_stopped || in.clicked) magic_wand_finish(cx);
}

void magic_wand_finish(feature::Context& cx) {
  WandState& st = cx.state<WandState>();
  if (!st.stroke) return;
  const WandStroke s = std::move(*st.stroke);
  // The state is emptied before the commit, so a second finish finds no stroke and commits nothing
  // twice.
  st.stroke.reset();
  store_release(cx, wand_release(*s.wand, current_selection(cx), s.subtract));
}

void quick_select_stroke(feature::Context& cx, const CanvasInput& in) {
  QuickSelectState& st = cx.state<QuickSelectState>();
  const float size = cx.settings().brush[0], r = size / 2.0f;
  if (press_of(in))
    if (std::optional<Vec2f> p = in.press_point(); p && cx.ops().active_document()) {
      if (std::optional<WorkingImage> wi = working_image(cx, WorkingTool::QuickSelect, r)) {
        std::vector<float> coverage;
        if (const std::optional<Shape>& cur = current_selection(cx))
          coverage = Shape::coverage_f32(*cur, wi->width, wi->height, wi->scale);
        std::optional<std::span<const float>> cov;
        // Without coverage `cov` stays nullopt, which tells the builder "no selection" instead of
        // passing a span of length zero.
        if (!coverage.empty()) cov = std::span<const float>(coverage);
        auto built = QuickSelect::build(std::move(wi->image), wi->width, wi->height, wi->scale, cov, size, in.alt);
        if (built) {
          QuickSelectStroke s;
          s.core.emplace(std::move(*built));
          s.core->add_seeds(p->x, p->y);
          // The first cut runs at the press, so a click without a drag already has a result to
          // release.
          s.core->update();
          s.last = *p;
          s.dirty = true;
          s.refreshed_at = std::numeric_limits<double>::lowest();
          st.stroke = std::move(s);
        }
      }
    }
  if (in.dragged && st.stroke) {
    QuickSelect& q = *st.stroke->core;
    bool stamped = false;
    // `stamp_along` stands left of `||` so that it runs for every point. With `stamped` first, the
    // points after the first hit would be skipped and their seeds lost. The step is a quarter
    // radius: 5 for a brush of 40.
    for (const Vec2f& p : in.image_way())
      stamped = stamp_along(st.stroke->last, p, std::max(1.0f, r / 4.0f), [&](float x, float y) { q.add_seeds(x, y); }) ||
                stamped;
    // The cut runs once a frame, after the frame's stamps.
    if (stamped && q.update()) st.stroke->dirty = true;
  }
  if (st.stroke) refresh(cx, in, *st.stroke, [&] { return quick_select_preview_rings(*st.stroke->core); });
  if (in.drag_stopped || in.clicked) quick_select_finish(cx);
}

void quick_select_finish(feature::Context& cx) {
  QuickSelectState& st = cx.state<QuickSelectState>();
  if (!st.stroke) return;
  const QuickSelectStroke s = std::move(*st.stroke);
  st.stroke.reset();
  store_release(cx, quick_select_release(*s.core, current_selection(cx)));
}

void install_magic_wand(feature::Registry& registry) {
  registry.add_tool({.id = ToolId::MagicWand, .command = Command::ToolWand, .name = "MagicWand",
                     .keeps_brush = true, .ring = feature::PointerRing::Sign, .label_key = "tool.wand",
                     .tip_key = "tool.wand.tip", .group = feature::ToolGroup::Shape, .place = 50,
                     .options = quick_group});

  feature::GestureRow r{ToolId::MagicWand};
  r.frame = magic_wand_click;
  // Settling takes the same path as a release and does nothing when no stroke is open.
  r.settle = magic_wand_finish;
  r.overlay = [](feature::Context& cx, const CanvasInput& in) {
    if (const auto& s = cx.state<WandState>().stroke) draw_pending_rings(in, s->preview);
  };
  registry.add_gesture(std::move(r));
}

void install_quick_select(feature::Registry& registry) {
  registry.add_tool({.id = ToolId::QuickSelect, .command = Command::ToolQuick, .name = "QuickSelect",
                     .sizing = feature::BrushSizing::QuickSelect, .keeps_brush = true,
                     .ring = feature::PointerRing::Sign, .label_key = "tool.quick", .tip_key = "tool.quick.tip",
                     .group = feature::ToolGroup::Shape, .place = 40, .options = quick_group});

  feature::GestureRow r{ToolId::QuickSelect};
  r.frame = quick_select_stroke;
  r.settle = quick_select_finish;
  // Draws the rings `refresh` stored last; the overlay computes no outline itself.
  r.overlay = [](feature::Context& cx, const CanvasInput& in) {
    if (const auto& s = cx.state<QuickSelectState>().stroke) draw_pending_rings(in, s->preview);
  };
  registry.add_gesture(std::move(r));
}
