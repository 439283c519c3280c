// What the canvas hands the stroke tools: Alt-click with Clone picks the source, a press starts the stroke,
// every dragged frame paints the segment from the last point, and the release (or a click) ends it.
#include <imgui.h>

#include "features/paint/brush_options.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "features/paint/paint_stroke.h"
#include "features/paint/stroke_overlay.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace {

void end_stroke(feature::Context& cx) {
  if (cx.state<PaintStroke>().active) spot_heal_or_remove(cx);
}

// Every stroke tool's row settles while another tool is active: only a stroke of a tool no longer chosen ends.
void settle_stroke(feature::Context& cx) {
  const PaintStroke& st = cx.state<PaintStroke>();
  if (st.active && st.tool != cx.tools().tool()) spot_heal_or_remove(cx);
}

// Over the photo: the band a heal or remove stroke will treat, and where the clone stamp copies from: under
// the pointer plus the offset once a stroke fixed it, else the chosen source.
void draw_stroke_overlay(feature::Context& cx, const CanvasInput& in) {
  const PaintStroke& st = cx.state<PaintStroke>();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const overlay::Frame f{in.origin, in.zoom};
  if (!st.heal_points.empty()) {
    std::vector<Vec2f> band;
    band.reserve(st.heal_points.size());
    for (const Point2& p : st.heal_points) band.push_back({p[0], p[1]});
    overlay::draw_heal_band(dl, f, band, cx.settings().brush[0]);
  }
  if (cx.tools().tool() != ToolId::Clone) return;
  std::optional<Vec2f> source;
  if (st.clone_offset && in.hovered)
    if (std::optional<Vec2f> p = in.to_image(in.hover)) source = Vec2f{p->x + st.clone_offset->x, p->y + st.clone_offset->y};
  if (!source) source = st.clone_source;
  if (source) overlay::draw_clone_cross(dl, f.map(source->x, source->y));
}

}  // namespace

void paint_stroke_frame(feature::Context& cx, const CanvasInput& in) {
  PaintStroke& st = cx.state<PaintStroke>();
  const bool press = in.drag_started || in.clicked;
  // A stroke left on another tab ends before anything of this frame.
  if (st.active && (!cx.ops().active_document() || cx.ops().active_document()->id() != st.document_id)) end_stroke(cx);
  if (press && !st.active && cx.tools().tool() == ToolId::Clone && in.alt) {
    if (std::optional<Vec2f> p = in.press_point()) {
      st.clone_source = *p;
      st.clone_offset.reset();
      cx.main_window().toast(std::string(i18n::tr(cx.lang(), "clone.source.set")), false);
    }
    return;
  }
  if (press && !st.active)
    if (std::optional<Vec2f> p = in.press_point()) {
      Result<bool, std::string> started = begin_paint_stroke(cx, *p);
      if (!started.ok()) cx.main_window().toast(std::string(i18n::tr(cx.lang(), started.error())), true);
    }
  if (st.active && (in.dragged || in.drag_stopped)) {
    // The places the pointer passed on its way here: a slow frame takes many motions at once, and a stroke
    // that joined only the frames' last ones would cut the corners between them.
    std::vector<Vec2f> way = in.image_way();
    if (!way.empty()) way.pop_back();
    for (const Vec2f& p : way)
      if (!(p == st.last_point)) {
        brush_stroke_apply(cx, st.last_point, p);
        st.last_point = p;
      }
    if (std::optional<Vec2f> p = in.to_image(in.pointer)) {
      // A dragged frame paints even when the pointer stood still (the carry may reach the next dab); the
      // frame the drag ends in paints only a move not painted yet.
      if (in.dragged || !(*p == st.last_point)) brush_stroke_apply(cx, st.last_point, *p);
      st.last_point = *p;
    }
  }
  if (in.drag_stopped || in.clicked) end_stroke(cx);
}

void install_paint_strokes(feature::Registry& registry) {
  using feature::BrushSizing;
  using feature::PointerRing;
  using feature::ToolGroup;
  using T = ToolId;
  using C = Command;
  // The brush tools; Patch and the Paint Bucket are rows of their own gestures' files.
  auto brush = [&](T id, C c, std::string_view name, std::string_view label, std::string_view tip, int place,
                   int member, std::function<void(feature::Context&)> options) {
    registry.add_tool({.id = id, .command = c, .name = name, .sizing = BrushSizing::Brush, .keeps_brush = true,
                       .ring = PointerRing::Hardness, .label_key = label, .tip_key = tip, .group = ToolGroup::Paint,
                       .place = place, .member = member, .options = std::move(options)});
  };
  brush(T::Brush, C::ToolBrush, "Brush", "tool.brush", "tool.brush.tip", 10, 0, brush_group);
  brush(T::Mixer, C::ToolMixer, "Mixer", "tool.mixer", "tool.mixer.tip", 10, 1, mixer_group);
  brush(T::Eraser, C::ToolEraser, "Eraser", "tool.eraser", "tool.eraser.tip", 20, 0, brush_group);
  brush(T::Dodge, C::ToolDodge, "Dodge", "tool.dodge", "tool.dodge.tip", 40, 0, tone_group);
  brush(T::Burn, C::ToolBurn, "Burn", "tool.burn", "tool.burn.tip", 40, 1, tone_group);
  brush(T::Heal, C::ToolHeal, "Heal", "tool.heal", "tool.heal.tip", 50, 0, healing_group);
  brush(T::Clone, C::ToolClone, "Clone", "tool.clone", "tool.clone.tip", 60, 0, brush_group);
  // Remove keeps a brush and shows its edge, but the sizing gesture leaves it alone.
  registry.add_tool({.id = T::Remove, .command = C::ToolRemove, .name = "Remove", .keeps_brush = true,
                     .ring = PointerRing::Hardness, .label_key = "tool.remove", .tip_key = "tool.remove.tip",
                     .group = ToolGroup::Paint, .place = 50, .member = 2, .options = healing_group});

  for (ToolId t : {ToolId::Brush, ToolId::Mixer, ToolId::Eraser, ToolId::Dodge, ToolId::Burn, ToolId::Heal,
                   ToolId::Remove, ToolId::Clone}) {
    feature::GestureRow r{t};
    r.frame = paint_stroke_frame;
    r.settle = settle_stroke;
    r.overlay = draw_stroke_overlay;
    registry.add_gesture(std::move(r));
  }
}
