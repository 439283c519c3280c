// The pointer on the canvas while a free transform runs: presses hit-tested against the box, drags that change
// the parameters and redraw the quick preview, a double click that applies, and the box drawn over the photo.
#include <imgui.h>

#include <cmath>

#include "shell/window.h"
#include "features/transform/transform_session.h"
#include "host/services/documents/document_ops.h"

namespace {

constexpr ImU32 ACCENT = IM_COL32(240, 166, 58, 255);

ScreenMap view_of(const CanvasInput& in) { return {in.origin, in.zoom}; }

}  // namespace

// The drag may apply the transform and so destroy this very session; no member may be touched
// after the call.
bool TransformSession::canvas_input(feature::Context& cx, const CanvasInput& in) {
  transform_tool::drag(cx, in);
  return true;
}

namespace transform_tool {

// A press records the parameters and the grabbed point, and later frames compute the new
// parameters from that record instead of from the previous frame, so small errors do not pile up
// over a long drag.
void drag(feature::Context& cx, const CanvasInput& in) {
  OpenDocument* od = cx.ops().active_document();
  TransformSession* ts = od ? od->find<TransformSession>() : nullptr;
  if (!ts) return;
  // A session of the move tool is left out because it is applied when its drag stops.
  if (in.clicked && in.click_count >= 2 && in.hovered && !ts->by_move_tool) {
    apply(cx);  // the session is gone after this
    return;
  }
  const ScreenMap view = view_of(in);
  if (in.drag_started) {
    // The place of the press is preferred, as the pointer can have moved on before the drag counts
    // as started.
    const std::optional<Vec2f> screen = in.press_origin ? in.press_origin : in.pointer;
    if (const std::optional<Vec2f> p = in.to_image(screen)) {
      const HandleHit hit = transform_hit(ts->box(), ts->params, view, *screen, ts->by_move_tool);
      Vec2f grab{0, 0};
      if (hit.kind == DragKind::Handle) {
        // The gap between handle and press is kept for the whole drag so the handle does not jump
        // to the pointer. With the handle at x 100 and the press at 103 the grab is -3; a pointer
        // at 113 then puts the handle's target at 110.
        const Vec2f h = view.to_image(view.to_screen(transform_handle_point(ts->box(), ts->params, hit.hx, hit.hy)));
        grab = {h.x - p->x, h.y - p->y};
      }
      ts->grab = grab;
      ts->drag_start = {p->x + grab.x, p->y + grab.y};
      ts->drag_params = ts->params;
      ts->drag = hit;
    }
  }
  if (in.dragged && ts->drag.kind != DragKind::None) {
    if (const std::optional<Vec2f> p = in.to_image(in.pointer)) {
      const Vec2f q{p->x + ts->grab.x, p->y + ts->grab.y};
      const TransformParams next = transform_drag(ts->box(), ts->drag_params, ts->drag, ts->drag_start, q, in.shift,
                                                  in.alt, ts->by_move_tool);
      // Frames that leave the parameters unchanged skip the redraw of the reduced copy.
      if (!(next == ts->params)) {
        ts->params = next;
        render_reduced(*od, *ts);
      }
    }
  }
  if (in.drag_stopped && ts->drag.kind != DragKind::None) {
    // The full-resolution preview waits while a drag is set, so clearing it and asking for a
    // repaint lets that step run. Applying comes last because it ends the session.
    ts->drag = {DragKind::None};
    cx.window().request_repaint_after(0.0);
    if (ts->by_move_tool) apply(cx);
  }
}

}  // namespace transform_tool

// The cursor: the drag's kind, else what a press under the pointer would take.
std::optional<CanvasCursor> TransformSession::hover_cursor(const CanvasInput& in) const {
  // A running drag keeps its cursor even when the pointer slips off the handle.
  const HandleHit under = drag.kind != DragKind::None ? drag
                          : in.hover ? transform_hit(box(), params, view_of(in), *in.hover, by_move_tool)
                                     : HandleHit{DragKind::None};
  return hit_cursor(under, params.angle);
}

void TransformSession::canvas_overlay(feature::Context&, const CanvasInput& in) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ScreenMap view = view_of(in);
  const auto box = transform_box(this->box(), params);
  ImVec2 q[4];
  for (size_t i = 0; i < 4; ++i) {
    const Vec2f s = view.to_screen(box[i]);
    q[i] = {s.x, s.y};
  }
  // The wider dark line lies under the accent line so the box stays visible on bright photos.
  dl->AddPolyline(q, 4, IM_COL32(0, 0, 0, 120), ImDrawFlags_Closed, 3.0f);
  dl->AddPolyline(q, 4, ACCENT, ImDrawFlags_Closed, 1.0f);
  if (outline)
    for (const Ring& ring : *outline) {
      std::vector<ImVec2> pts;
      pts.reserve(ring.size());
      for (const ShapePoint& p : ring) {
        // The outline is stored as it was before the transform and is mapped anew in each frame.
        const auto [x, y] = params.map(p.x, p.y);
        const Vec2f s = view.to_screen({x, y});
        pts.push_back({s.x, s.y});
      }
      if (pts.size() >= 2)
        dl->AddPolyline(pts.data(), int(pts.size()), IM_COL32(160, 160, 160, 160), ImDrawFlags_Closed, 1.0f);
    }
  // A session of the move tool shows the box and outline without handles or pivot.
  if (by_move_tool) return;
  for (auto [hx, hy] : HANDLE_ORDER) {
    const Vec2f c = view.to_screen(transform_handle_point(this->box(), params, hx, hy));
    dl->AddRectFilled({c.x - 4.5f, c.y - 4.5f}, {c.x + 4.5f, c.y + 4.5f}, IM_COL32(255, 255, 255, 255), 2.0f);
    dl->AddRect({c.x - 4.5f, c.y - 4.5f}, {c.x + 4.5f, c.y + 4.5f}, IM_COL32(0, 0, 0, 200), 2.0f, 0, 1.0f);
  }
  // Scaling and rotation leave the pivot in place, so its position needs the offset alone.
  const Vec2f pivot = view.to_screen({params.pivot_x + params.offset_x, params.pivot_y + params.offset_y});
  dl->AddCircle({pivot.x, pivot.y}, 4.0f, ACCENT, 0, 1.0f);
}
