/*
 * Runs the patch gesture from press to release and applies its result to the active layer. A press
 * inside the selection starts a drag whose offset is kept in the tool's state and applied once, at
 * the release; any other gesture is handed to the freehand lasso code to draw an outline. Both the
 * drag and the outline live in the same state, which the overlay reads to draw and which settling
 * or Escape clears without applying anything.
 */
#include "features/paint/patch_tool.h"

#include <imgui.h>

#include <cmath>

#include "features/paint/brush_options.h"
#include "features/paint/channel_keep.h"
#include "features/paint/paint_stroke.h"
#include "features/paint/stroke_overlay.h"
#include "heal/patch.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "parts/selection_overlay.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

bool selection_contains(const feature::Context& cx, float x, float y) {
  const OpenDocument* od = cx.ops().active_document();
  if (!od || !od->session.selection || !od->session.selection_mask) return false;
  const RasterU16& m = *od->session.selection_mask;
  // The negated comparisons also reject NaN, so the casts below only see coordinates inside the
  // mask.
  if (!(x >= 0.0f) || !(y >= 0.0f) || !(x < static_cast<float>(m.width)) || !(y < static_cast<float>(m.height)))
    return false;
  return m.pixel_at(static_cast<uint64_t>(x), static_cast<uint64_t>(y)) > 32767;
}

std::optional<std::string> apply_patch(feature::Context& cx, Vec2f offset) {
  // Whole pixels only: a drag of (12.4, -3.6) patches by (12, -4), and one of (0.4, -0.3) rounds
  // to nothing and leaves no undo step.
  const float fx = std::round(offset.x), fy = std::round(offset.y);
  // The bound keeps the conversion to int64_t defined for huge offsets.
  if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e9f || std::fabs(fy) > 1e9f) return std::nullopt;
  const auto dx = static_cast<int64_t>(fx), dy = static_cast<int64_t>(fy);
  if (dx == 0 && dy == 0) return std::nullopt;
  OpenDocument* od = cx.ops().active_document();
  if (!od || !od->session.document.has_active()) return std::nullopt;
  Session& s = od->session;
  Document& d = s.document;
  const Layer& a = *d.active_layer();
  if (a.is_adjust() || s.paint_target == 1) return "heal.pixels.only";
  if (d.mode == Mode::Cmyk) return "cmyk.tool.unavailable";
  if (!s.selection || !s.selection_mask) return std::nullopt;
  if (a.raw) return "raw.locked";
  const Settings& set = cx.settings();

  // Declared outside the branch because source may point into its merged raster, which has to live
  // until the patch is done.
  std::optional<MergedView> view;
  const RasterRgba16* source = nullptr;
  if (a.is_pixels() && !set.clone_all_layers) {
    source = a.pixels();
  } else {
    view.emplace(d);
    if (!view->ensure_rect(0, 0, d.width, d.height, paint_compositor(cx)).ok()) return "op.gpu.failed";
    source = &view->merged;
  }
  if (!a.is_pixels()) return "heal.pixels.only";
  // The patch works on a copy, so the source still reads unpatched pixels, and a patch that
  // reports no change leaves both layer and history alone.
  RasterRgba16 patched = *a.pixels();
  if (!patch_apply(patched, *source, *s.selection_mask, dx, dy, set.patch_destination, set.clone_all_layers))
    return std::nullopt;
  if (od->channel_view.kind == ChannelView::Kind::Colour && od->channel_view.index <= 3)
    give_back_channels(patched, *a.pixels(), {0, 0, patched.width, patched.height}, od->channel_view.index);
  std::optional<Shape> moved;
  if (set.patch_destination)
    moved = Shape::map_points(*s.selection, [&](ShapePoint p) {
      // Uses the rounded offset, so the outline moves by exactly as much as the pixels.
      return ShapePoint{p.x + static_cast<float>(dx), p.y + static_cast<float>(dy)};
    });
  // Pushed only once the result is ready and before the layer or selection changes.
  cx.commands().push_history("h.patch");
  // The layer is looked up again, so the write does not rely on the reference taken before the
  // push.
  if (Layer* now = d.active_layer(); now && now->is_pixels()) {
    now->kind = std::move(patched);
    if (moved) s.set_selection(std::move(moved));
    cx.ops().layer_edited();
  }
  return std::nullopt;
}

void patch_tool_frame(feature::Context& cx, const CanvasInput& in) {
  PatchDrag& st = cx.state<PatchDrag>();
  // An outline in progress takes precedence: its drag may pass over the selection without turning
  // into a patch drag.
  if (in.drag_started && !st.outline)
    if (std::optional<Vec2f> p = in.press_point(); p && selection_contains(cx, p->x, p->y)) {
      st.active = true;
      st.start = *p;
      st.offset = {};
    }
  if (st.active) {
    // If the pointer maps to no image point, the last offset stays in force.
    if (in.dragged)
      if (std::optional<Vec2f> p = in.to_image(in.pointer)) st.offset = {p->x - st.start.x, p->y - st.start.y};
    if (in.drag_stopped) {
      st.active = false;
      if (std::optional<std::string> refused = apply_patch(cx, st.offset))
        cx.main_window().toast(std::string(i18n::tr(cx.lang(), *refused)), true);
    }
    // Leaves before the lasso code, which would otherwise draw an outline from the same drag.
    return;
  }
  // Otherwise the frame draws an outline as the freehand lasso does.
  MarqueeLassoState& lasso = cx.state<MarqueeLassoState>();
  // The outline is lent to the lasso's state for this one call and taken back afterwards.
  lasso.drag = std::move(st.outline);
  marquee_lasso_drag(cx, in, true);
  st.outline = std::move(lasso.drag);
  // A moved-from optional still counts as holding a value, so it is emptied explicitly.
  lasso.drag.reset();
}

namespace {

// The outline being drawn, as the freehand lasso shows it; while the selected area is dragged, the selection's
// outline where the drag would put it.
void draw_patch_overlay(feature::Context& cx, const CanvasInput& in) {
  const PatchDrag& st = cx.state<PatchDrag>();
  if (st.outline) {
    draw_open_path(in, st.outline->points, {});
    return;
  }
  const OpenDocument* od = cx.ops().active_document();
  if (!st.active || !od || od->session.selection_outline.empty()) return;
  std::vector<std::vector<Vec2f>> rings;
  rings.reserve(od->session.selection_outline.size());
  for (const Ring& ring : od->session.selection_outline) {
    std::vector<Vec2f>& pts = rings.emplace_back();
    pts.reserve(ring.size());
    for (const ShapePoint& q : ring) pts.push_back({q.x, q.y});
  }
  overlay::draw_patch_outline(ImGui::GetWindowDrawList(), {in.origin, in.zoom}, rings, st.offset);
}

}  // namespace

void install_patch_tool(feature::Registry& registry) {
  registry.add_tool({.id = ToolId::Patch, .command = Command::ToolPatch, .name = "Patch", .label_key = "tool.patch",
                     .tip_key = "tool.patch.tip", .group = feature::ToolGroup::Paint, .place = 50, .member = 1,
                     .options = healing_group});

  feature::GestureRow r{ToolId::Patch};
  r.frame = patch_tool_frame;
  r.settle = [](feature::Context& cx) {
    PatchDrag& st = cx.state<PatchDrag>();
    st.active = false;
    st.outline.reset();
  };
  r.key = [](feature::Context& cx, ToolKey key) {
    if (key != ToolKey::Escape) return;
    PatchDrag& st = cx.state<PatchDrag>();
    st.active = false;
    st.outline.reset();
  };
  r.overlay = draw_patch_overlay;
  registry.add_gesture(std::move(r));
}
