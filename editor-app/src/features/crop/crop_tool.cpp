/*
 * Keeps one crop frame per open document and changes it through canvas drags and commands. The
 * lookup refuses a frame made for another document size, and `ensure` then builds a new one from
 * the ratio setting. A drag stores the frame and the grab offset at its start, computes each move
 * from them and lets go at the end; it either draws a straighten line or changes the frame, never
 * both. Applying passes the frame to the document operations and forgets it.
 */
#include "features/crop/crop_tool.h"

#include <cmath>

#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "settings/settings.h"
#include "features/crop/crop_geometry.h"

namespace crop_tool {

namespace {

ScreenMap view_of(const CanvasInput& in) { return {in.origin, in.zoom}; }

}  // namespace

// A size change makes the stored frame stale: after 4000 x 3000 becomes 3000 x 4000 this returns
// null until `ensure` replaces the entry. The pointer is good only until the entry is erased.
CropState* state(const feature::Context& cx) {
  const OpenDocument* od = cx.ops().active_document();
  if (!od) return nullptr;
  auto& all = cx.state<CropTool>().by_document;
  auto it = all.find(od->id());
  if (it == all.end()) return nullptr;
  const Document& d = od->session.document;
  if (it->second.doc_width != d.width || it->second.doc_height != d.height) return nullptr;
  return &it->second;
}

CropState* ensure(feature::Context& cx) {
  if (CropState* st = state(cx)) return st;
  const OpenDocument* od = cx.ops().active_document();
  if (!od) return nullptr;
  const Document& d = od->session.document;
  CropState st;
  st.doc_width = d.width;
  st.doc_height = d.height;
  st.frame = initial_crop_frame(cx.settings().crop_ratio, d.width, d.height);
  auto& all = cx.state<CropTool>().by_document;
  // Overwrites a stale entry whole, so an old drag, line or straighten mode doesn't carry over.
  all[od->id()] = st;
  return &all[od->id()];
}

bool drag(feature::Context& cx, const CanvasInput& in) {
  CropState* st = ensure(cx);
  if (!st) return false;
  const uint64_t W = st->doc_width, H = st->doc_height;
  const ScreenMap view = view_of(in);
  // Leaves before any drag handling, so the second click of a pair starts nothing; in straighten
  // mode it doesn't apply the crop either.
  if (in.clicked && in.click_count >= 2) return !st->straighten;
  if (in.drag_started) {
    // The press point decides what was taken, as the pointer may have moved on before the drag was
    // recognised.
    const std::optional<Vec2f> screen = in.press_origin ? in.press_origin : in.pointer;
    if (const std::optional<Vec2f> p = in.to_image(screen)) {
      if (st->straighten || in.ctrl) {
        st->line = std::pair{*p, *p};
      } else {
        const HandleHit hit = crop_hit(st->frame, view, *screen);
        Vec2f grab{0, 0};
        if (hit.kind == DragKind::Handle) {
          const Vec2f h = view.to_image(crop_handle_position(st->frame, view, hit.hx, hit.hy));
          // The offset from the pointer to the handle's centre keeps the handle from jumping:
          // pressed at 97 with the handle at 100, the grab is 3, and the drag starts at 100.
          grab = {h.x - p->x, h.y - p->y};
        }
        // Turning alone leaves the frame untouched, so straightening can still choose the largest
        // frame.
        if (hit.kind != DragKind::Rotate) st->untouched = false;
        st->grab = grab;
        st->drag_start = {p->x + grab.x, p->y + grab.y};
        st->start_frame = st->frame;
        st->drag = hit;
      }
    }
  }
  if (in.dragged) {
    if (const std::optional<Vec2f> p = in.to_image(in.pointer)) {
      if (st->line) {
        st->line->second = *p;
      } else if (st->drag.kind != DragKind::None) {
        const Vec2f q{p->x + st->grab.x, p->y + st->grab.y};
        st->frame =
            crop_drag(st->start_frame, st->drag, st->drag_start, q, in.shift, cx.settings().crop_ratio, W, H);
      }
    }
  }
  if (in.drag_stopped) {
    if (st->line) {
      const auto [a, b] = *st->line;
      // The ends were copied out first. A line that is too short leaves the frame as it is, but
      // straighten mode ends either way.
      st->line.reset();
      if (auto f = straightened_frame(st->frame, a, b, in.zoom, st->untouched, cx.settings().crop_ratio, W, H))
        st->frame = *f;
      st->straighten = false;
    }
    st->drag = {DragKind::None};
  }
  return false;
}

std::optional<CanvasCursor> cursor(const feature::Context& cx, const CanvasInput& in) {
  const CropState* st = state(cx);
  // A line being drawn, straightening or Ctrl over the canvas keep the crosshair.
  if (!st || st->line || st->straighten || (in.ctrl && st->drag.kind == DragKind::None)) return CanvasCursor::Crosshair;
  // During a drag the cursor follows what was taken, even when the pointer strays off the handle.
  const HandleHit under = st->drag.kind != DragKind::None ? st->drag
                          : in.hover                      ? crop_hit(st->frame, view_of(in), *in.hover)
                                                          : HandleHit{DragKind::None};
  return hit_cursor(under, st->frame.angle);
}

void apply(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  auto& all = cx.state<CropTool>().by_document;
  // The crop command decides whether the frame changes anything (a whole-image frame pushes no step).
  if (const CropState* st = state(cx)) {
    const CropFrame f = st->frame;
    cx.ops().crop_to_frame(f.center_x, f.center_y, f.width, f.height, f.angle);
  }
  // Runs without a usable state too, which clears an entry made for an old size.
  all.erase(od->id());
}

void reset(feature::Context& cx) {
  if (const OpenDocument* od = cx.ops().active_document()) cx.state<CropTool>().by_document.erase(od->id());
}

void straighten(feature::Context& cx) {
  if (cx.tools().tool() != ToolId::Crop) {
    cx.commands().execute(cx.window(), Command::ToolCrop);
    if (cx.tools().tool() != ToolId::Crop) return;  // the switch was refused
  }
  const bool existed = state(cx) != nullptr;
  CropState* st = ensure(cx);
  if (!st) return;
  // A state made just now starts in straighten mode; an existing one toggles.
  st->straighten = existed ? !st->straighten : true;
  st->line.reset();
}

bool straightening(const feature::Context& cx) {
  const CropState* st = state(cx);
  return st && (st->straighten || st->line);
}

// Can come in the middle of drawing a line: a line drag never sets `drag`, so the rest of that
// gesture changes nothing.
void leave_straighten(feature::Context& cx) {
  if (CropState* st = state(cx)) {
    st->straighten = false;
    st->line.reset();
  }
}

}  // namespace crop_tool
