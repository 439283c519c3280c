/*
 * Turns canvas input into edits of the active raw layer's masks. Each call of raw_mask_canvas
 * copies the layer and its mask list and passes them to one mode, in a fixed order: a running
 * stroke, brush mode, a running drag, handle mode, then placing a shape. Modes that change the
 * list end in apply_mask_edit, which writes it back as new development settings. What lasts
 * between calls sits in RawMaskState as indices into the list, so they are checked again before
 * use.
 */
#include "features/develop/masks/mask_photo.h"

#include <algorithm>
#include <memory>

#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "features/develop/shared/raw_availability.h"
#include "features/develop/shared/raw_develop_write.h"
#include "features/develop/masks/raw_mask_state.h"
#include "rawmask/frame.h"
#include "rawmask/hit.h"
#include "rawmask/shapes.h"
#include "rawmask/stroke.h"

namespace maskui {

namespace {

using feature::MASK_NONE;
using feature::RawMaskState;
using rawmask::Mask;
using rawmask::Part;
using rawmask::PartMode;
using rawmask::Point;

std::optional<Point> to_mask(const RawLayer& raw, const CanvasInput& in, const std::optional<Vec2f>& screen) {
  const std::optional<Vec2f> p = in.to_image(screen);
  if (!p) return std::nullopt;
  return rawmask::layer_to_mask(raw, p->x, p->y);
}

// The returned function refers to both arguments and must be used while they live, as hit_at does.
rawmask::ToScreen screen_of(const RawLayer& raw, const CanvasInput& in) {
  return [&raw, &in](Point p) -> std::optional<Point> {
    const std::optional<Point> l = rawmask::mask_to_layer(raw, p);
    if (!l) return std::nullopt;
    const Vec2f s = in.to_screen({l->x, l->y});
    return Point{s.x, s.y};
  };
}

std::optional<rawmask::HandleHit> hit_at(const RawMaskState& st, const std::vector<Mask>& masks, const RawLayer& raw,
                                         const CanvasInput& in, const std::optional<Vec2f>& screen) {
  if (!screen) return std::nullopt;
  return rawmask::hit_handle(masks, st.selected, st.part_selected, {screen->x, screen->y}, screen_of(raw, in));
}

// History is pushed only when begin_gesture_step says so. That lets press_brush and place call
// this and apply_mask_edit call it again within the same gesture.
void step_once(feature::Context& cx) {
  if (cx.tools().begin_gesture_step()) cx.commands().push_history("h.raw.mask");
}

Part new_part(rawmask::Shape shape, PartMode mode) { return Part{std::move(shape), mode, false}; }

Mask new_mask(Part part) {
  Mask m;
  m.parts = {std::move(part)};
  return m;
}

// A painting step: the stroke grows towards the pointer.
void paint(feature::Context& cx, RawMaskState& st, std::vector<Mask>& masks, const RawLayer& raw,
           const CanvasInput& in) {
  // The stroke is found by its indices because the mask list is a new copy on every call.
  const feature::MaskPainting at = *st.painting;
  // Every place the pointer passed in the frame: a slow frame must not cut the stroke's corners.
  std::vector<Vec2f> way = in.screen_way();
  if (way.empty() && in.hover) way.push_back(*in.hover);
  if (!way.empty() && at.mask < masks.size() && at.part < masks[at.mask].parts.size()) {
    rawmask::Shape& shape = masks[at.mask].parts[at.part].shape;
    if (shape.tag == rawmask::KIND_BRUSH && shape.brush.strokes && at.stroke < shape.brush.strokes->size()) {
      // The list may be shared with undo steps and the panel's copy: the stroke grows in a copy of its own.
      rawmask::Stroke grown = (*shape.brush.strokes)[at.stroke];
      size_t added = 0;
      for (const Vec2f& w : way)
        if (const std::optional<Point> p = to_mask(raw, in, w)) added += rawmask::extend_stroke(grown, *p);
      // If the pointer's way added no point, nothing is written and the shared list is left alone.
      if (added > 0) {
        auto list = std::make_shared<std::vector<rawmask::Stroke>>(*shape.brush.strokes);
        (*list)[at.stroke] = std::move(grown);
        shape.brush.strokes = std::move(list);
        apply_mask_edit(cx, std::move(masks));
      }
    }
  }
  // Tested after the points were added, so the movement of the frame in which the button is
  // released still belongs to the stroke.
  if (!in.held) st.painting.reset();
}

// A press in brush mode: a new stroke in the target part.
void press_brush(feature::Context& cx, RawMaskState& st, std::vector<Mask>& masks, Point q, bool alt) {
  const bool erase = st.brush_erase || alt;
  size_t mask_index = 0, part_index = 0;
  const bool into_selected = st.drawing_mode != MASK_NONE && st.selected && *st.selected < masks.size();
  if (into_selected) {
    mask_index = *st.selected;
    std::vector<Part>& parts = masks[mask_index].parts;
    const size_t cur = parts.empty() ? 0 : std::min(st.part_selected, parts.size() - 1);
    // A stroke joins the current part only if that is a brush part of the mode being drawn, the
    // first part counting as Add. With a radial part selected, for example, a new brush part is
    // appended instead.
    const bool target = !parts.empty() && parts[cur].shape.tag == rawmask::KIND_BRUSH &&
                        static_cast<uint8_t>(cur == 0 ? PartMode::Add : parts[cur].mode) == st.drawing_mode;
    if (target) {
      part_index = cur;
    } else {
      // Erasing works only inside an existing brush part, so here the press has no effect.
      if (erase) return;
      parts.push_back(new_part(rawmask::new_brush(), static_cast<PartMode>(st.drawing_mode)));
      part_index = parts.size() - 1;
    }
  } else {
    if (erase) return;
    masks.push_back(new_mask(new_part(rawmask::new_brush(), PartMode::Add)));
    mask_index = masks.size() - 1;
  }
  rawmask::Shape& shape = masks[mask_index].parts[part_index].shape;
  const size_t held = shape.brush.strokes ? shape.brush.strokes->size() : 0;
  // A full part ends the press before an undo step is opened; the changed copy of the list is
  // simply discarded.
  if (held >= rawmask::MAX_STROKES) return;
  auto list = shape.brush.strokes ? std::make_shared<std::vector<rawmask::Stroke>>(*shape.brush.strokes)
                                  : std::make_shared<std::vector<rawmask::Stroke>>();
  rawmask::Stroke s;
  s.points = {q};
  // The setting is a diameter and the stroke keeps a radius: 0.06 becomes 0.03.
  s.r = st.brush.size / 2.0f;
  s.feather = st.brush.feather;
  s.flow = st.brush.flow;
  s.density = st.brush.density;
  s.erase = erase;
  s.automatic = st.brush.automatic;
  list->push_back(std::move(s));
  shape.brush.strokes = std::move(list);
  step_once(cx);
  apply_mask_edit(cx, std::move(masks));
  st.selected = mask_index;
  st.part_selected = part_index;
  // From now on presses go into this mask; with the mode left at none each stroke would start a
  // mask of its own.
  if (st.drawing_mode == MASK_NONE) st.drawing_mode = static_cast<uint8_t>(PartMode::Add);
  // The count before the push is the new stroke's index: with 3 strokes held, the new one is
  // number 3.
  st.painting = feature::MaskPainting{mask_index, part_index, held};
}

void drag_step(feature::Context& cx, RawMaskState& st, std::vector<Mask>& masks, const RawLayer& raw,
               const CanvasInput& in) {
  const feature::MaskDrag& d = *st.drag;
  if (const std::optional<Point> q = to_mask(raw, in, in.pointer)) {
    // The shape is worked out from the one at the start of the drag and the whole way since, not
    // from the last frame's result, so rounding does not add up.
    const rawmask::Shape shape = d.handle == rawmask::HANDLE_NEW ? rawmask::from_drag(d.kind, d.grab, *q)
                                                                 : rawmask::drag_handle(d.start, d.handle, d.grab, *q);
    // An unchanged shape is not written, which spares the write while the pointer rests.
    if (d.mask < masks.size() && d.part < masks[d.mask].parts.size() && !(masks[d.mask].parts[d.part].shape == shape)) {
      masks[d.mask].parts[d.part].shape = shape;
      apply_mask_edit(cx, std::move(masks));
    }
  }
  if (in.drag_stopped || !in.held) st.drag.reset();
}

// Handle mode: hover, a drag from a handle, a click on one.
bool handles(feature::Context& cx, RawMaskState& st, const std::vector<Mask>& masks, const RawLayer& raw,
             const CanvasInput& in, std::optional<CanvasCursor>& cursor) {
  // The result tells whether the masks take this input; without a selection there are no handles
  // to take it.
  if (!st.selected) return false;
  if (in.drag_started) {
    // Tested where the button went down, since the pointer may have left the handle by the time a
    // drag is recognised.
    const std::optional<rawmask::HandleHit> h = hit_at(st, masks, raw, in, in.press_origin);
    if (!h) return false;
    if (const std::optional<Point> g = to_mask(raw, in, in.press_origin)) {
      step_once(cx);
      st.selected = h->mask;
      st.part_selected = h->part;
      const rawmask::Shape& start = masks[h->mask].parts[h->part].shape;
      st.drag = feature::MaskDrag{start, h->mask, h->part, *g, rawmask::kind_of(start), h->handle};
      cursor = CanvasCursor::ClosedHand;
    }
    return true;
  }
  if (in.clicked) {
    const std::optional<rawmask::HandleHit> h = hit_at(st, masks, raw, in, in.pointer);
    if (!h) return false;
    st.selected = h->mask;
    st.part_selected = h->part;
    return true;
  }
  if (in.hovered && hit_at(st, masks, raw, in, in.hover ? in.hover : in.pointer)) {
    // Over a handle the press is the masks', so the open hand stands for what a drag will do.
    cursor = CanvasCursor::OpenHand;
    return true;
  }
  return false;
}

// Placing a linear or radial part by a click or a drag.
void place(feature::Context& cx, RawMaskState& st, std::vector<Mask>& masks, const RawLayer& raw,
           const CanvasInput& in) {
  const uint8_t kind = st.drawing;
  const bool dragging = in.drag_started;
  if (!dragging && !in.clicked) return;
  const std::optional<Point> q = to_mask(raw, in, dragging ? in.press_origin : in.pointer);
  if (!q) return;
  rawmask::Shape shape;
  if (dragging) {
    // Starts as a shape drawn from a point to itself; drag_step then stretches it from that point
    // to the pointer.
    shape = rawmask::from_drag(kind, *q, *q);
  } else {
    const float l = rawmask::frame_longer(raw);
    // The default shape is built for the frame in mask units: 6000 by 4000 with a frame_longer of
    // 6000 gives 1 by 0.667. The next step drags its first handle to the click, which puts the
    // shape there.
    const rawmask::Shape def = rawmask::default_shape(kind, static_cast<float>(raw.width) / l,
                                                      static_cast<float>(raw.height) / l);
    shape = rawmask::drag_handle(def, 0, rawmask::handles(def).front().at, *q);
  }
  step_once(cx);
  size_t mask_index = 0, part_index = 0;
  // No drawing mode or no valid selection means a new mask; otherwise the shape joins the selected
  // mask as another part.
  if (st.drawing_mode == MASK_NONE || !st.selected || *st.selected >= masks.size()) {
    masks.push_back(new_mask(new_part(shape, PartMode::Add)));
    mask_index = masks.size() - 1;
  } else {
    mask_index = *st.selected;
    masks[mask_index].parts.push_back(new_part(shape, static_cast<PartMode>(st.drawing_mode)));
    part_index = masks[mask_index].parts.size() - 1;
  }
  apply_mask_edit(cx, std::move(masks));
  st.selected = mask_index;
  st.part_selected = part_index;
  // One shape is placed at a time, after which presses work on handles again. Brush mode, in
  // contrast, stays on after a stroke.
  st.drawing = MASK_NONE;
  if (dragging) st.drag = feature::MaskDrag{shape, mask_index, part_index, *q, kind, rawmask::HANDLE_NEW};
}

}  // namespace

// Null also for a scan, so masks are neither drawn nor edited on one.
const Layer* mask_raw_layer(const feature::Context& cx) {
  const Layer* l = feature::active_raw_layer(cx);
  return l && !feature::raw_is_scan(*l) ? l : nullptr;
}

void apply_mask_edit(feature::Context& cx, std::vector<Mask> masks) {
  // The layer is looked up again at the moment of writing; if no suitable one is active, the edit
  // is dropped.
  const Layer* l = mask_raw_layer(cx);
  if (!l) return;
  Develop d = l->raw->develop;
  // A new list is made instead of changing the old one, because earlier states may still share it.
  d.masks.list = std::make_shared<const std::vector<Mask>>(std::move(masks));
  step_once(cx);
  feature::write_raw_develop(cx, d);
}

bool raw_mask_canvas(feature::Context& cx, const CanvasInput& in, std::optional<CanvasCursor>& cursor) {
  RawMaskState& st = cx.state<RawMaskState>();
  // A press is the change from not held to held, over the canvas. The held state is stored before
  // the early return below, so a button already down when a raw layer becomes active does not
  // start a stroke.
  const bool pressed = in.held && !st.held_before && in.hovered;
  st.held_before = in.held;
  const Layer* layer = mask_raw_layer(cx);
  if (!layer) {
    st.drag.reset();
    st.painting.reset();
    st.drawing = MASK_NONE;
    return false;
  }
  // A copy: the layer's development may be replaced while this frame works.
  const RawLayer raw = *layer->raw;
  std::vector<Mask> masks = raw.develop.masks.list ? *raw.develop.masks.list : std::vector<Mask>{};
  // The list may have shrunk since the last call, leaving the selection past its end.
  if (st.selected && *st.selected >= masks.size()) st.selected.reset();

  // A running stroke comes before the drawing mode is looked at, so it goes on until release even
  // if Escape has switched drawing off.
  if (st.painting) {
    cursor = CanvasCursor::Hidden;
    paint(cx, st, masks, raw, in);
    return true;
  }
  if (st.drawing == rawmask::KIND_BRUSH) {
    if (in.hovered) cursor = CanvasCursor::Hidden;
    // Only the primary button paints: a right press is not a stroke.
    if (pressed && !in.secondary)
      if (const std::optional<Point> q = to_mask(raw, in, in.press_origin ? in.press_origin : in.pointer))
        press_brush(cx, st, masks, *q, in.alt);
    return true;
  }
  if (st.drag) {
    cursor = st.drag->handle == rawmask::HANDLE_NEW ? CanvasCursor::Crosshair : CanvasCursor::ClosedHand;
    drag_step(cx, st, masks, raw, in);
    return true;
  }
  // Only handle mode can leave the input to others; the other modes claim it even when nothing
  // changes.
  if (st.drawing == MASK_NONE) return handles(cx, st, masks, raw, in, cursor);
  cursor = CanvasCursor::Crosshair;
  place(cx, st, masks, raw, in);
  return true;
}

// Has to name the same cases as raw_mask_escape, or the key would be claimed without effect.
bool raw_mask_holds_escape(const feature::Context& cx) {
  const RawMaskState& st = cx.state<RawMaskState>();
  return st.drawing != MASK_NONE || (st.selected && mask_raw_layer(cx));
}

void raw_mask_escape(feature::Context& cx) {
  RawMaskState& st = cx.state<RawMaskState>();
  // One press leaves drawing and keeps the selection; the next one clears the selection.
  if (st.drawing != MASK_NONE) {
    st.drawing = MASK_NONE;
    return;
  }
  if (st.selected && mask_raw_layer(cx)) st.selected.reset();
}

// Ends drawing and running gestures once no maskable layer is active; the selection is kept.
void settle_raw_masks(feature::Context& cx) {
  if (mask_raw_layer(cx)) return;
  RawMaskState& st = cx.state<RawMaskState>();
  st.drawing = MASK_NONE;
  st.drag.reset();
  st.painting.reset();
}

}  // namespace maskui
