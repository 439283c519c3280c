/*
 * Turns a Ctrl+Alt drag on the canvas into a new size and feather for the mask brush. The press
 * stores the starting values and a screen scale in RawMaskState; later frames compute the brush
 * from that record until the button comes up. While the drag runs the function returns true and
 * hides the cursor.
 */
#include "features/develop/masks/raw_mask_sizing.h"

#include <cmath>

#include "parts/brush_sizing.h"
#include "features/develop/masks/raw_mask_brush_on.h"
#include "rawmask/frame.h"

namespace {

// Screen points per unit of the developed frame's longer side round the press: through the layer's geometry,
// so a turned or scaled photo sizes the brush as it shows it.
float screen_per_unit(const RawLayer& raw, const CanvasInput& in, Vec2f at) {
  // Used when the press or both probes cannot be mapped; it knows the zoom but not the layer's
  // geometry.
  const float fallback = rawmask::frame_longer(raw) * in.zoom;
  const std::optional<Vec2f> l = in.to_image(at);
  if (!l) return fallback;
  const std::optional<rawmask::Point> q = rawmask::layer_to_mask(raw, l->x, l->y);
  if (!q) return fallback;
  constexpr float STEP = 0.01f;
  // Measures a short step in mask space on screen: 0.01 covering 8 points gives a scale of 800.
  // The step to the left serves when the one to the right cannot be mapped.
  for (const float dx : {STEP, -STEP}) {
    const std::optional<rawmask::Point> a = rawmask::mask_to_layer(raw, *q);
    const std::optional<rawmask::Point> b = rawmask::mask_to_layer(raw, {q->x + dx, q->y});
    if (!a || !b) continue;
    const Vec2f sa = in.to_screen({a->x, a->y}), sb = in.to_screen({b->x, b->y});
    const float len = std::hypot(sb.x - sa.x, sb.y - sa.y) / STEP;
    if (std::isfinite(len) && len > 0) return len;
  }
  return fallback;
}

}  // namespace

bool mask_brush_sizing(feature::Context& cx, const CanvasInput& in, std::optional<CanvasCursor>& cursor) {
  feature::RawMaskState& st = cx.state<feature::RawMaskState>();
  const bool pressed = in.held && !st.sizing_held_before && in.hovered;
  // Updated before any return, so a button already down when the brush comes on does not count as
  // a fresh press.
  st.sizing_held_before = in.held;
  const Layer* layer = feature::active_raw_layer(cx);
  if (!mask_brush_sizes(cx) || st.painting) {
    st.sizing.reset();
    return false;
  }
  if (!st.sizing) {
    const std::optional<Vec2f> at = in.press_origin ? in.press_origin : in.pointer;
    // The keys matter only at the press; letting go of them later does not end the drag.
    if (!pressed || !in.ctrl || !in.alt || !at) return false;
    st.sizing = feature::MaskBrushSizing{at->x, at->y, st.brush.size, 1.0f - st.brush.feather,
                                         screen_per_unit(*layer->raw, in, *at)};
  }
  cursor = CanvasCursor::Hidden;
  // Working from the values at the press keeps rounding and limits from piling up over the frames.
  const feature::MaskBrushSizing s = *st.sizing;
  if (in.pointer && std::isfinite(in.pointer->x) && std::isfinite(in.pointer->y)) {
    const SizingResult r = brush_sizing_change(3, s.start_size, s.start_hardness, s.scale, {s.start_x, s.start_y},
                                               {in.pointer->x, in.pointer->y});
    st.brush.size = r.size;
    st.brush.feather = 1.0f - r.hardness;
  }
  // The frame the button comes up in is still the gesture's: the release paints nothing.
  if (!in.held) st.sizing.reset();
  return true;
}

void install_raw_mask_sizing(feature::Registry& r) {
  r.add_claim({.place = "raw-masks",
               .tools = feature::ClaimTools::NotHandOrZoom,
               .frame = [](feature::Context& cx, const CanvasInput& in, ToolId,
                           std::optional<CanvasCursor>& cursor) { return mask_brush_sizing(cx, in, cursor); }});
}
