/*
 * Turns canvas input, frame by frame, into a selection. A drag start stores a `SelectionDrag` in
 * the tool's state, later frames extend its points, and the stop takes it out and commits a shape
 * with the mode chosen at the press. A marquee's shape is worked out by `marquee_shape` from its
 * last point and the modifiers of that moment; a lasso's points become a polygon.
 */
#include "parts/selection_drag.h"

#include <cmath>

#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "selection/shape.h"
#include "parts/gesture_mode.h"

Shape marquee_shape(const SelectionDrag& drag, bool shift, bool alt, bool ellipse) {
  const Vec2f e = drag.points.empty() ? drag.start : drag.points.back();
  float dx = e.x - drag.start.x, dy = e.y - drag.start.y;
  // Modifiers that chose the mode constrain nothing until they were let go.
  const bool constrain = !drag.mode_from_modifiers;
  if (constrain && shift) {
    float s = std::fmax(std::fabs(dx), std::fabs(dy));
    if (std::isnan(s)) s = std::fabs(dx);
    // The longer side wins and each axis keeps its direction: a drag of (30, -10) becomes (30,
    // -30). A zero, even a negative one, counts as positive.
    dx = std::signbit(dx) && dx != 0.0f ? -s : s;
    dy = std::signbit(dy) && dy != 0.0f ? -s : s;
  }
  Vec2f a = drag.start, b{drag.start.x + dx, drag.start.y + dy};
  // The start becomes the centre, so the box is twice the drag: from (50, 50), a drag of (10, 5)
  // spans (40, 45) to (60, 55).
  if (constrain && alt) a = {drag.start.x - dx, drag.start.y - dy};
  if (ellipse)
    return Shape{Shape::Ellipse{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)}};
  a = {std::round(a.x), std::round(a.y)};  // std::round takes halves away from zero
  b = {std::round(b.x), std::round(b.y)};
  return Shape{Shape::Rect{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)}};
}

void marquee_lasso_drag(feature::Context& cx, const CanvasInput& in, bool freehand) {
  MarqueeLassoState& st = cx.state<MarqueeLassoState>();
  if (in.drag_started) {
    if (std::optional<Vec2f> start = in.to_image(in.press_origin)) {
      const GestureMode m = gesture_mode(cx, in.shift, in.alt);
      st.drag = SelectionDrag{{*start}, *start, m.from_modifiers, m.mode, freehand};
    }
  }
  if (in.dragged && st.drag) {
    if (std::optional<Vec2f> p = in.to_image(in.pointer)) {
      SelectionDrag& d = *st.drag;
      // This goes one way only: once both keys were up, pressing Shift or Alt again constrains the
      // shape.
      if (d.mode_from_modifiers && !in.shift && !in.alt) d.mode_from_modifiers = false;
      if (!d.freehand) {
        d.points = {d.start, *p};
      } else {
        // Every place the pointer passed in the frame, so that a slow frame does not cut the outline's corners.
        for (const Vec2f& w : in.image_way()) {
          const Vec2f q = d.points.empty() ? d.start : d.points.back();
          const Vec2f qs = in.to_screen(q), ws = in.to_screen(w);
          // Measured on the screen, so the outline's density does not follow the zoom.
          if (std::hypot(qs.x - ws.x, qs.y - ws.y) >= 2.0f) d.points.push_back(w);
        }
      }
    }
  }
  if (in.drag_stopped && st.drag) {
    const SelectionDrag d = std::move(*st.drag);
    // The state is cleared before the commit, which works from the local copy.
    st.drag.reset();
    if (d.freehand) {
      Ring ring;
      for (const Vec2f& p : d.points) ring.push_back({p.x, p.y});
      cx.ops().commit_selection_shape(Shape{Shape::Polygon{std::move(ring)}}, d.mode);
    } else {
      cx.ops().commit_selection_shape(marquee_shape(d, in.shift, in.alt, cx.settings().marquee_ellipse), d.mode);
    }
  }
  if (in.clicked && cx.settings().sel_mode == SelMode::New && !(has_selection(cx) && (in.shift || in.alt)))
    cx.ops().replace_selection(std::nullopt);
}
