/*
 * Moves layers by dragging, along two routes chosen when the drag begins. A group or several
 * layers become a pending move: the frames shift just the reduced copy, and the commit shifts the
 * full document once and pushes one undo step. A target outside that case starts a transform
 * session on the drag's first frame, and that session handles the rest of the drag. Settling on
 * another tool closes whichever route is still open.
 */
#include "features/transform/move_tool.h"

#include <imgui.h>

#include <cmath>

#include "host/open_document.h"
#include "kit/i18n.h"
#include "features/transform/transform_session.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace move_tool {

namespace {

// Clamping before the cast keeps the conversion defined for huge values, and a non-finite value
// counts as no movement. Halves go outwards: 2.5 gives 3 and -2.5 gives -3.
int64_t whole(float v) {
  const float r = std::round(v);  // halves away from zero
  if (!std::isfinite(r)) return 0;
  return int64_t(std::clamp(r, -1.0e9f, 1.0e9f));
}

void move_drag(feature::Context& cx, OpenDocument& od, const CanvasInput& in) {
  MoveTool& mt = cx.state<MoveTool>();
  Session& s = od.session;
  if (in.drag_started) {
    if (const std::optional<Vec2f> p = in.to_image(in.pointer)) {
      mt.pending.reset();
      // The reduced copy has to match the document before it is cloned, because the clone is the
      // base of every preview frame.
      s.sync_reduced();
      mt.pending = PendingMove{od.id(), s.targeted_layer_ids(), s.snapshot(), s.reduced.document.clone(), *p, 0, 0};
    }
  }
  if (in.dragged && mt.pending && mt.pending->document_id == od.id()) {
    if (const std::optional<Vec2f> p = in.to_image(in.pointer)) {
      PendingMove& m = *mt.pending;
      const int64_t dx = whole(p->x - m.start_point.x), dy = whole(p->y - m.start_point.y);
      if (dx != m.dx || dy != m.dy) {
        m.dx = dx, m.dy = dy;
        const float sc = s.reduced.scale;
        // Shifting the starting clone by the total offset keeps rounding from adding up. At scale
        // 0.25 a drag of 3 pixels shows as 1 (0.75 rounded), while three separate steps of 1 would
        // each round to 0.
        s.reduced.document = m.reduced_start.clone();
        s.reduced.document.offset_layers(m.layer_ids, whole(float(dx) * sc), whole(float(dy) * sc));
        od.view_dirty[0] = true;
      }
    }
  }
  if (in.drag_stopped) commit(cx);
}

}  // namespace

void frame(feature::Context& cx, const CanvasInput& in) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  if (in.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  // The pending test keeps a started move on this route even if the targeted layers change during
  // the drag.
  if (od->session.targets_group_raw_or_many() || cx.state<MoveTool>().pending) {
    move_drag(cx, *od, in);
    return;
  }
  if (!in.drag_started) return;
  // No value means the session started; an empty string is a refusal without a message, and other
  // text is the key of the toast.
  if (const auto refused = transform_tool::begin(cx, true)) {
    if (!refused->empty()) cx.main_window().toast(std::string(i18n::tr(cx.lang(), *refused)), true);
    return;
  }
  // The new session must see this same frame, since its press is hit-tested on the frame that
  // starts the drag.
  transform_tool::drag(cx, in);
}

void commit(feature::Context& cx) {
  MoveTool& mt = cx.state<MoveTool>();
  if (!mt.pending) return;
  PendingMove m = std::move(*mt.pending);
  mt.pending.reset();
  OpenDocument* od = cx.ops().find_document(m.document_id);
  // A drag that returned to its start has already redrawn the reduced copy at offset 0, so nothing
  // needs restoring.
  if (!od || (m.dx == 0 && m.dy == 0)) return;
  Session& s = od->session;
  s.document.offset_layers(m.layer_ids, m.dx, m.dy);
  s.history.push(std::string(i18n::tr(cx.lang(), "h.move")), std::move(m.start));
  s.sync_reduced();
  s.view_changed = s.panels_changed = true;
  od->view_dirty[0] = od->view_dirty[1] = true;
}

}  // namespace move_tool

void install_move_tool(feature::Registry& r) {
  r.add_tool({.id = ToolId::Move, .command = Command::ToolMove, .name = "Move", .label_key = "tool.move",
              .tip_key = "tool.move.tip", .group = feature::ToolGroup::Shape, .place = 10,
              .options = move_group});

  feature::GestureRow g{ToolId::Move};
  g.frame = move_tool::frame;
  // Another tool: the move ends here, and a transform the move tool started is applied.
  g.settle = [](feature::Context& cx) {
    move_tool::commit(cx);
    if (const TransformSession* ts = transform_tool::session(cx); ts && ts->by_move_tool) transform_tool::apply(cx);
  };
  r.add_gesture(std::move(g));
  r.add_pending_commit([](feature::Context& cx, std::optional<Command>) { move_tool::commit(cx); });
}
