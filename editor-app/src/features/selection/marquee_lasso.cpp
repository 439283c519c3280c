/*
 * Builds the gesture rows of two tools that work on one shared MarqueeLassoState. The frame
 * handler passes the canvas input to marquee_lasso_drag, the overlay draws the pending drag from
 * the same state, and settle and Escape discard it. The freehand flag captured by each row's
 * handlers tells which of the two tools a drag belongs to.
 */
#include "features/selection/marquee_lasso.h"

#include "features/selection/selection_options.h"
#include "selection/shape.h"
#include "parts/selection_drag.h"
#include "parts/selection_overlay.h"

namespace {

feature::GestureRow row(ToolId tool, bool freehand) {
  feature::GestureRow r{tool};
  r.frame = [freehand](feature::Context& cx, const CanvasInput& in) { marquee_lasso_drag(cx, in, freehand); };
  // Another tool drops the drag of this one (its commit needs the button going up over the canvas).
  r.settle = [freehand](feature::Context& cx) {
    MarqueeLassoState& st = cx.state<MarqueeLassoState>();
    // The state is shared, so without the flag comparison settling one tool would also drop a drag
    // begun by the other.
    if (st.drag && st.drag->freehand == freehand) st.drag.reset();
  };
  r.key = [freehand](feature::Context& cx, ToolKey key) {
    MarqueeLassoState& st = cx.state<MarqueeLassoState>();
    if (key == ToolKey::Escape && st.drag && st.drag->freehand == freehand) st.drag.reset();
  };
  r.overlay = [freehand](feature::Context& cx, const CanvasInput& in) {
    const MarqueeLassoState& st = cx.state<MarqueeLassoState>();
    if (!st.drag || st.drag->freehand != freehand) return;
    if (freehand) {
      draw_open_path(in, st.drag->points, {});
    } else {
      // The shape is worked out again from the current Shift and Alt keys, so pressing either one
      // can change the preview in the middle of a drag.
      const Shape s = marquee_shape(*st.drag, in.shift, in.alt, cx.settings().marquee_ellipse);
      draw_pending_shape(in, s);
    }
  };
  return r;
}

}  // namespace

void install_marquee_lasso(feature::Registry& registry) {
  using feature::ToolGroup;
  registry.add_tool({.id = ToolId::Marquee, .command = Command::ToolMarquee, .name = "Marquee",
                     .label_key = "tool.marquee", .tip_key = "tool.marquee.tip", .group = ToolGroup::Shape,
                     .place = 20, .shapes = true, .options = selection_group});
  registry.add_tool({.id = ToolId::Lasso, .command = Command::ToolLasso, .name = "Lasso", .label_key = "tool.lasso",
                     .tip_key = "tool.lasso.tip", .group = ToolGroup::Shape, .place = 30,
                     .options = selection_group});

  registry.add_gesture(row(ToolId::Marquee, false));
  registry.add_gesture(row(ToolId::Lasso, true));
}
