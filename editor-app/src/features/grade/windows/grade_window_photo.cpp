/*
 * Handles the pointer and keys for windows on the photo, draws them, and picks colours for the
 * qualifier. Input arrives through claims: a claim's frame function returns true to keep the
 * pointer from the tool. Handle drags and the polygon live in GradeWindows between frames, while
 * the windows are read from the active layer each time. During a drag only the reduced mask is
 * requested; end_drag or the frame step settle then has the full mask rendered. The qualifier's
 * eyedropper samples the reduced copy and writes into the active adjustment layer.
 */
#include "features/grade/windows/grade_window_photo.h"

#include <algorithm>
#include <cmath>

#include "commands/shortcuts.h"
#include "composite/gpu_composite.h"
#include "shell/window.h"
#include "document/qualifier_pick.h"
#include "filters/gradmask_windows.h"
#include "features/grade/windows/grade_windows.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

namespace {

using feature::Context;
using feature::GradeWindows;

// The overlay draws the turn handle small under its own tag; polygon corners are ordinary shape handles.
constexpr int TURN_TAG = 6, CORNER_TAG = 7;

// tag_of and handle_of must stay inverses. The other kinds travel as their own enum value, so a
// special tag must not equal one of those.
int tag_of(MaskHandle k) {
  if (k == MaskHandle::Turn) return TURN_TAG;
  if (k == MaskHandle::Corner) return CORNER_TAG;
  return static_cast<int>(k);
}

MaskHandle handle_of(int tag) {
  if (tag == TURN_TAG) return MaskHandle::Turn;
  if (tag == CORNER_TAG) return MaskHandle::Corner;
  return static_cast<MaskHandle>(tag);
}

// ---- The polygon being drawn.

bool polygon_frame(Context& cx, const CanvasInput& in, ToolId, std::optional<CanvasCursor>& cursor) {
  GradeWindows& st = cx.state<GradeWindows>();
  // While a polygon exists the function returns true from here on, so the tool gets no click, not
  // even one without an image position.
  if (!st.polygon) return false;
  cursor = CanvasCursor::Crosshair;
  if (!in.clicked) return true;
  const std::optional<Vec2f> p = in.to_image(in.pointer);
  if (!p) return true;
  std::vector<std::pair<float, float>>& corners = *st.polygon;
  // A click with count 1 adds a corner and the following one with count 2 closes without adding,
  // so a double click places the last corner once.
  bool closes = in.click_count >= 2;
  if (!closes && corners.size() >= 3) {
    const Vec2f first = in.to_screen({corners[0].first, corners[0].second});
    // Measured on the screen, so the closing distance does not depend on the zoom. With the first
    // corner at (100, 100), a click at (106, 108) is exactly 10 away and closes. With fewer than
    // three corners a click there adds another corner.
    closes = std::hypot(in.pointer->x - first.x, in.pointer->y - first.y) <= 10.0f;
  }
  if (closes)
    feature::finish_window_polygon(cx);
  else
    corners.emplace_back(p->x, p->y);
  return true;
}

void polygon_overlay(Context& cx, const CanvasInput& in) {
  const GradeWindows& st = cx.state<GradeWindows>();
  if (!st.polygon) return;
  std::vector<Vec2f> clicked;
  for (const auto& [x, y] : *st.polygon) clicked.push_back({x, y});
  const std::optional<Vec2f> pointer = in.hovered ? in.to_image(in.hover) : std::nullopt;
  overlay::draw_polygon_in_progress(ImGui::GetWindowDrawList(), overlay::Frame{in.origin, in.zoom}, clicked, pointer);
}

// The key is ignored: a polygon being drawn holds whichever key is asked about, even before its
// first corner.
bool polygon_holds(const Context& cx, ToolKey) { return cx.state<GradeWindows>().polygon.has_value(); }

void polygon_key(Context& cx, ToolKey key) {
  GradeWindows& st = cx.state<GradeWindows>();
  if (!st.polygon) return;
  // Finishing resets st.polygon. The Delete line below does not touch it then, as it tests the key
  // first.
  if (key == ToolKey::Enter) feature::finish_window_polygon(cx);
  if (key == ToolKey::Escape) st.polygon.reset();
  // Removing the only corner leaves an empty polygon with drawing still on; a further Delete does
  // nothing.
  if (key == ToolKey::Delete && !st.polygon->empty()) st.polygon->pop_back();
}

// ---- Handle drags.

void end_drag(Context& cx) {
  GradeWindows& st = cx.state<GradeWindows>();
  st.drag.reset();
  // Puts the current windows back unchanged, just to have the full mask rendered: the layer
  // already holds the last dragged position.
  feature::set_active_windows(cx, feature::active_windows(cx), true);
  st.mask_pending = false;
}

bool windows_frame(Context& cx, const CanvasInput& in, ToolId, std::optional<CanvasCursor>& cursor) {
  GradeWindows& st = cx.state<GradeWindows>();
  std::vector<MaskPart> windows = feature::active_windows(cx);
  if (windows.empty()) {
    // The windows can go away during a drag, for instance when another layer becomes active, and
    // the drag then has nothing left to move.
    st.drag.reset();
    return false;
  }
  // Clamped for this frame's hit tests only; st.selected itself is not changed here.
  const size_t sel = std::min(st.selected, windows.size() - 1);
  if (st.drag) {
    cursor = CanvasCursor::ClosedHand;
    const feature::WindowDrag& d = *st.drag;
    if (const std::optional<Vec2f> p = in.to_image(in.pointer)) {
      const MaskPart moved = MaskShape::drag_handle(d.start, d.kind, d.corner, d.grab, {p->x, p->y});
      // The list is read anew each frame and may have become shorter than the dragged index.
      // Comparing first means that a pointer at rest asks for no render.
      if (d.window < windows.size() && !(moved == windows[d.window])) {
        // Only the reduced copy follows the pointer; the full mask is rendered once, when the drag ends.
        windows[d.window] = moved;
        feature::set_active_windows(cx, std::move(windows), false);
        st.mask_pending = true;
      }
    }
    // Either signal ends the drag, so a release noticed only through the button state still leads
    // to the full mask.
    if (in.drag_stopped || !in.held) end_drag(cx);
    return true;
  }
  auto hit_at = [&](const std::optional<Vec2f>& screen) -> std::optional<GradeHandleHit> {
    if (!screen) return std::nullopt;
    return hit_window_handle(windows, sel, {screen->x, screen->y}, in.origin, in.zoom);
  };
  if (in.drag_started) {
    // A drag is recognised after the press, when the pointer may have left the handle, so the
    // press position decides which one was meant.
    if (const std::optional<GradeHandleHit> h = hit_at(in.press_origin ? in.press_origin : in.pointer)) {
      const std::optional<Vec2f> grab = in.press_point();
      if (!grab) return false;
      // Pushed before the first change, so undo brings back the shape as it was when pressed.
      if (cx.tools().begin_gesture_step()) cx.commands().push_history("h.mask.shape");
      st.selected = h->window;
      st.drag = feature::WindowDrag{h->kind, h->corner, windows[h->window], h->window, {grab->x, grab->y}};
      cursor = CanvasCursor::ClosedHand;
      return true;
    }
  }
  // A click on a handle selects its window without changing a shape or making an undo step.
  if (in.clicked) {
    if (const std::optional<GradeHandleHit> h = hit_at(in.pointer)) {
      st.selected = h->window;
      cursor = CanvasCursor::OpenHand;
      return true;
    }
  }
  // Hovering a handle shows the open hand; a press there belongs to the handle, not to the tool.
  if (in.hovered && !in.held && hit_at(in.hover)) {
    cursor = CanvasCursor::OpenHand;
    return true;
  }
  return false;
}

void windows_overlay(Context& cx, const CanvasInput& in) {
  const std::vector<MaskPart> windows = feature::active_windows(cx);
  if (windows.empty()) return;
  overlay::draw_layer_windows(ImGui::GetWindowDrawList(), overlay::Frame{in.origin, in.zoom}, window_shapes(windows),
                              cx.state<GradeWindows>().selected);
}

// A softness or handle change rendered only the reduced copy's mask, on a worker: its render is shown once done,
// and once no button is held and no polygon is being drawn, the full-size mask follows.
void settle(Context& cx) {
  GradeWindows& st = cx.state<GradeWindows>();
  // Comes before the early return below, so finished reduced masks appear while the button is
  // still held.
  feature::take_window_mask(cx);
  if (cx.window().input().pointer_held || st.polygon) return;
  // With no button held, a drag still stored here is a leftover, for example when windows_frame
  // did not get to see the release. Its last position is on the layer and is rendered below.
  if (st.drag) st.drag.reset();
  if (!st.mask_pending) return;
  feature::set_active_windows(cx, feature::active_windows(cx), true);
  st.mask_pending = false;
}

// ---- The qualifier's eyedropper.

bool qualifier_armed(const Context& cx) {
  // The flag can stay set while a document in another mode is active; the claim is then simply not
  // armed.
  const OpenDocument* doc = cx.ops().active_document();
  return cx.state<GradeWindows>().qualifier_pick && doc &&
         (doc->session.document.mode == Mode::Rgb || doc->session.document.mode == Mode::Lab);
}

void qualifier_click(Context& cx, float x, float y) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  Session& s = doc->session;
  const Document& reduced = s.reduced.document;
  const float k = s.reduced.scale;
  // The click is in document pixels and is scaled to the reduced copy: at a scale of 0.25, (2000,
  // 1200) samples round (500, 300).
  const std::vector<LchSample> samples = adjust::qualifier_samples(reduced, x * k, y * k, gpu::pick_compositor());
  // Returns before the history push, so a click without samples makes no undo step and leaves the
  // eyedropper armed.
  if (samples.empty()) return;
  GradeWindows& st = cx.state<GradeWindows>();
  // With Shift the samples widen the present qualifier and the eyedropper stays armed for more.
  // Without it they replace the qualifier and the eyedropper is disarmed.
  const bool widen = ImGui::GetIO().KeyShift;
  cx.commands().push_history("grade.h.qualifier");
  const Layer* active = s.document.active_layer();
  // ensure_grade_layer makes no undo step, so the entry pushed above covers a new layer and its
  // qualifier together. The active layer is fetched again afterwards because it may have changed.
  if (!active || !active->is_adjust()) feature::ensure_grade_layer(cx);
  Layer* layer = s.document.active_layer();
  if (!layer || !layer->adjustments()) return;
  Qualifier& q = layer->adjustments()->grade.qualifier;
  if (widen)
    qualifier_add_samples(q, samples);
  else
    q = qualifier_from_samples(samples);
  if (!widen) st.qualifier_pick = false;
  // The reduced copy is made again: the grade's settings are shared with it until they change.
  s.rebuild_reduced();
  cx.ops().layer_edited();
  // Show what the qualifier selects, once.
  if (s.document.shown_selection != layer->id) {
    s.document.shown_selection = layer->id;
    s.reduced.document.shown_selection = layer->id;
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "grade.qual.matte.on")), false);
  }
}

}  // namespace

std::vector<overlay::WindowShape> window_shapes(const std::vector<MaskPart>& windows) {
  std::vector<overlay::WindowShape> out;
  out.reserve(windows.size());
  // Gives one shape per part in the same order and skips none, so a window index from the
  // overlay's hit test is also an index into `windows`.
  for (const MaskPart& part : windows) {
    overlay::WindowShape w;
    w.kind = static_cast<uint8_t>(part.shape.tag());
    w.softness = part.feather;
    w.subtract = part.subtract;
    // The last branch takes every remaining shape kind and reads a centre, half sizes and an
    // angle, so a new kind without these fields needs its own branch to compile.
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, MaskShape::Linear>) {
            w.p0 = {s.x0, s.y0};
            w.p1 = {s.x1, s.y1};
          } else if constexpr (std::is_same_v<S, MaskShape::Polygon>) {
            for (const auto& [x, y] : s.points) w.points.push_back({x, y});
          } else {
            w.centre = {s.cx, s.cy};
            w.rx = s.half_width;
            w.ry = s.half_height;
            w.angle = s.angle;
          }
        },
        part.shape.v);
    for (const WindowHandle& h : mask_shape_handles(part.shape))
      w.handles.push_back({tag_of(h.kind), static_cast<int>(h.corner), {h.x, h.y}});
    out.push_back(std::move(w));
  }
  return out;
}

std::optional<GradeHandleHit> hit_window_handle(const std::vector<MaskPart>& windows, size_t selected, ImVec2 screen,
                                                Vec2f origin, float zoom) {
  // Tests the same shapes that windows_overlay draws, so a handle is hit where it is seen.
  const std::optional<overlay::HandleHit> hit =
      overlay::window_handle_at(window_shapes(windows), selected, screen, origin, zoom);
  if (!hit) return std::nullopt;
  // A negative index becomes 0 before the cast, as it would otherwise turn into a huge corner
  // number.
  return GradeHandleHit{hit->window, handle_of(hit->tag), static_cast<size_t>(std::max(hit->index, 0))};
}

void install_grade_window_photo(feature::Registry& r) {
  // A window polygon being drawn takes every click until it is finished or dropped; the windows keep the
  // pointer on their handles for every tool, the qualifier's eyedropper takes the press while armed.
  r.add_claim({.place = "window-polygon",
               .frame = polygon_frame,
               .overlay = polygon_overlay,
               .holds_key = polygon_holds,
               .key = polygon_key});
  r.add_claim({.place = "grade-windows", .tools = feature::ClaimTools::All, .frame = windows_frame,
               .overlay = windows_overlay});
  // Escape disarms it: another feature arming its own eyedropper sends it, as only one is armed at a time.
  feature::ClaimRow qualifier = feature::pick_claim("eyedropper", qualifier_armed, qualifier_click);
  // Holds Escape alone, and only while armed, so other keys are not claimed by the eyedropper.
  qualifier.holds_key = [](const Context& cx, ToolKey key) {
    return key == ToolKey::Escape && cx.state<GradeWindows>().qualifier_pick;
  };
  qualifier.key = [](Context& cx, ToolKey) { cx.state<GradeWindows>().qualifier_pick = false; };
  r.add_claim(std::move(qualifier));
  // Enter, Escape and Delete finish, drop or shorten a polygon being drawn; Escape disarms the qualifier pick.
  r.add_shortcut({.read = [](const Context& cx, ShortcutState& s) {
                    // Asking for Enter covers all three polygon keys, since polygon_holds does not
                    // look at the key.
                    s.polygon_window = feature::claim_holds(cx, "window-polygon", ToolKey::Enter);
                    s.qualifier_pick = cx.state<GradeWindows>().qualifier_pick;
                  },
                  .actions = {
                      {ToolAction::FinishPolygonWindow,
                       [](Context& cx) { feature::claim_key(cx, "window-polygon", ToolKey::Enter); }},
                      {ToolAction::DropPolygonWindow,
                       [](Context& cx) { feature::claim_key(cx, "window-polygon", ToolKey::Escape); }},
                      {ToolAction::PolygonRemoveLastPoint,
                       [](Context& cx) { feature::claim_key(cx, "window-polygon", ToolKey::Delete); }},
                      {ToolAction::DisarmQualifierPick,
                       [](Context& cx) { cx.state<GradeWindows>().qualifier_pick = false; }},
                  }});
  // As a frame step, settle can also finish changes made by the softness slider, which never pass
  // through windows_frame.
  r.add_frame_step(settle);
}
