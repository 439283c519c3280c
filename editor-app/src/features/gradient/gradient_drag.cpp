// The gradient tool's pointer on the canvas: a drag on empty canvas lays a new live gradient (committing the
// previous one), a drag on one of its parts moves that part, a double click on its line adds a colour stop.
#include "features/gradient/gradient_drag.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "settings/settings.h"
#include "features/gradient/gradient_popup.h"
#include "features/gradient/gradient_tool.h"
#include "features/gradient/gradient_preview.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace {

using Pt = std::array<float, 2>;

// p rotated about `centre` so that its direction is the nearest multiple of 45 degrees, keeping its distance.
Pt snap_45(Pt centre, Pt p) {
  const float dx = p[0] - centre[0], dy = p[1] - centre[1];
  const float len = std::hypot(dx, dy);
  if (!(len > 0.0f)) return p;
  const float step = 3.14159265f / 4.0f;
  const float a = std::round(std::atan2(dy, dx) / step) * step;
  return {centre[0] + len * std::cos(a), centre[1] + len * std::sin(a)};
}

// The colour stops of the current gradient in the order of the stored list when the stops are custom (the
// stop index a drag edits), else of the gradient the swatches make.
std::vector<GradientOverlay::Stop> stops_of(const feature::Context& cx) {
  const GradientSettings& s = cx.settings().gradient;
  std::vector<GradientOverlay::Stop> out;
  if (s.source == GradientSource::Custom) {
    for (const ColorStopValues& c : s.colors) out.push_back({std::clamp(c[0], 0.0f, 1.0f), c[1], c[2], c[3]});
  } else {
    for (const ColorStop& c : to_gradient(s, cx.tools().main_colour(), cx.tools().secondary_colour()).color_stops)
      out.push_back({c.position, c.color[0], c.color[1], c.color[2]});
  }
  return out;
}

// The stop selected in the stop controls: a colour stop of the custom list.
std::optional<size_t> selected_colour_stop(const feature::Context& cx) {
  const StopRef& sel = cx.state<GradientPanelState>().selected;
  if (sel.kind != StopKind::Colour || cx.settings().gradient.source != GradientSource::Custom) return std::nullopt;
  return sel.index;
}

// Adds a colour stop at t with the gradient's colour there and selects it.
void add_stop_at(feature::Context& cx, float t) {
  GradientSettings& s = cx.settings().gradient;
  const std::array<float, 4> c = to_gradient(s, cx.tools().main_colour(), cx.tools().secondary_colour()).color_at(t);
  make_custom(s, cx.tools().main_colour(), cx.tools().secondary_colour());
  const ColorStopValues added{t, c[0], c[1], c[2], 0.5f};
  s.colors.push_back(added);
  GradientPanelState& ps = cx.state<GradientPanelState>();
  if (std::optional<size_t> i = sort_and_find(s.colors, added)) ps.selected = {StopKind::Colour, *i};
}

// A part drag ends: after a stop drag the list is sorted again and the moved stop stays selected.
void end_part_drag(feature::Context& cx, LiveGradient& g) {
  if (g.part == static_cast<int64_t>(GradientPart::Stop)) {
    GradientSettings& s = cx.settings().gradient;
    if (g.stop < s.colors.size()) {
      const ColorStopValues moved = s.colors[g.stop];
      if (std::optional<size_t> i = sort_and_find(s.colors, moved))
        cx.state<GradientPanelState>().selected = {StopKind::Colour, *i};
    }
  }
  g.part = -1;
}

// A new live gradient on the active layer at p, or the refusal's message key.
std::optional<std::string> lay_new(feature::Context& cx, OpenDocument& od, Pt p) {
  Session& s = od.session;
  const Layer* a = s.document.active_layer();
  if (!a) return std::nullopt;
  const bool mask = s.paint_target == 1;
  if (mask) {
    if (!a->mask) return a->is_group() ? "opt.group.nomask" : "opt.adjustment.nomask";
  } else {
    if (!a->is_pixels()) return "gradient.pixels.only";
    if (a->raw) return "raw.locked";
  }
  const GradientSettings& set = cx.settings().gradient;
  LiveGradient g;
  g.document_id = od.id();
  g.start_snapshot = s.snapshot();
  g.reduced_start = s.reduced.document;
  g.start = g.end = g.start0 = g.end0 = g.pointer0 = p;
  g.ratio = g.ratio0 = 1.0f;
  g.shape = g.shape0 = static_cast<uint8_t>(std::min<uint64_t>(set.shape, 4));
  g.reverse = g.reverse0 = set.reverse;
  g.seen_shape = set.shape;
  g.seen_reverse = set.reverse;
  g.layer_id = a->id;
  g.mask_target = mask;
  g.part = static_cast<int64_t>(GradientPart::End);  // the drag that lays it moves its end
  if (!od.edit_origin) {
    od.edit_origin = s.document;
    g.owns_edit_origin = true;
  }
  cx.state<GradientToolState>().live = std::move(g);
  od.gradient_live = true;
  return std::nullopt;
}

void move_part(feature::Context& cx, LiveGradient& g, Pt q, bool shift) {
  const Pt d{q[0] - g.pointer0[0], q[1] - g.pointer0[1]};
  switch (static_cast<GradientPart>(g.part)) {
    case GradientPart::Start: {
      Pt s{g.start0[0] + d[0], g.start0[1] + d[1]};
      g.start = shift ? snap_45(g.end0, s) : s;
      break;
    }
    case GradientPart::End: {
      Pt e{g.end0[0] + d[0], g.end0[1] + d[1]};
      g.end = shift ? snap_45(g.start0, e) : e;
      break;
    }
    case GradientPart::Side: {
      const float ex = g.end0[0] - g.start0[0], ey = g.end0[1] - g.start0[1];
      const float px = q[0] - g.start0[0], py = q[1] - g.start0[1];
      const float r = std::fabs(ex * py - ey * px) / std::max(ex * ex + ey * ey, 1e-6f);
      g.ratio = std::clamp(r, 0.05f, 20.0f);
      break;
    }
    case GradientPart::Line:
      g.start = {g.start0[0] + d[0], g.start0[1] + d[1]};
      g.end = {g.end0[0] + d[0], g.end0[1] + d[1]};
      break;
    case GradientPart::Stop: {
      GradientSettings& s = cx.settings().gradient;
      if (g.stop >= s.colors.size()) break;
      const float ex = g.end0[0] - g.start0[0], ey = g.end0[1] - g.start0[1];
      const float px = q[0] - g.start0[0], py = q[1] - g.start0[1];
      const float t = std::clamp((px * ex + py * ey) / std::max(ex * ex + ey * ey, 1e-6f), 0.0f, 1.0f);
      s.colors[g.stop][0] = g.reverse ? 1.0f - t : t;
      break;
    }
    default: break;
  }
}

}  // namespace

GradientOverlay gradient_overlay_of(const feature::Context& cx, const LiveGradient& g, Vec2f origin, float zoom) {
  GradientOverlay o;
  o.origin = origin;
  o.zoom = zoom;
  o.p0 = {g.start[0], g.start[1]};
  o.p1 = {g.end[0], g.end[1]};
  o.aspect = g.ratio;
  o.shape = g.shape;
  o.reverse = g.reverse;
  o.stops = stops_of(cx);
  o.selected_stop = selected_colour_stop(cx);
  return o;
}

std::optional<CanvasCursor> gradient_hover_cursor(feature::Context& cx, const CanvasInput& in) {
  const LiveGradient* g = cx.ops().active_document() ? GradientTool::live(cx) : nullptr;
  if (!g) return std::nullopt;
  if (g->part >= 0) return CanvasCursor::ClosedHand;
  if (!in.hover) return std::nullopt;
  const GradientHit hit = gradient_canvas_hit(gradient_overlay_of(cx, *g, in.origin, in.zoom), *in.hover);
  if (hit.part == GradientPart::None) return std::nullopt;
  return hit.part == GradientPart::Line ? CanvasCursor::Move : CanvasCursor::OpenHand;
}

void gradient_tool_drag(feature::Context& cx, const CanvasInput& in) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  LiveGradient* g = GradientTool::live(cx);
  // A part drag ends at its drag stop or when no button is held any more.
  if (g && g->part >= 0 && !in.drag_started && (in.drag_stopped || !in.held)) {
    end_part_drag(cx, *g);
    return;
  }
  // A double click on the line adds a colour stop under the pointer.
  if (g && in.clicked && in.click_count >= 2 && in.pointer && std::isfinite(in.pointer->x) &&
      std::isfinite(in.pointer->y)) {
    const Vec2f a = in.to_screen({g->start[0], g->start[1]}), b = in.to_screen({g->end[0], g->end[1]});
    const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const Vec2f p = *in.pointer;
    float t = 0.0f, dist;
    if (len2 < 1e-6f) {
      dist = std::hypot(p.x - a.x, p.y - a.y);
    } else {
      t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
      dist = std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
    }
    if (dist <= 6.0f) {
      add_stop_at(cx, g->reverse ? 1.0f - t : t);
      return;
    }
  }
  if (in.drag_started) {
    const std::optional<Vec2f> press = in.press_point();
    if (!press) return;
    const Pt p{press->x, press->y};
    const std::optional<Vec2f> press_screen = in.press_origin ? in.press_origin : in.pointer;
    GradientHit hit;
    if (g && press_screen) hit = gradient_canvas_hit(gradient_overlay_of(cx, *g, in.origin, in.zoom), *press_screen);
    if (g && hit.part != GradientPart::None) {
      g->part = static_cast<int64_t>(hit.part);
      g->stop = hit.stop;
      g->start0 = g->start;
      g->end0 = g->end;
      g->ratio0 = g->ratio;
      g->shape0 = g->shape;
      g->reverse0 = g->reverse;
      g->pointer0 = p;
      if (hit.part == GradientPart::Stop) {
        make_custom(cx.settings().gradient, cx.tools().main_colour(), cx.tools().secondary_colour());
        cx.state<GradientPanelState>().selected = {StopKind::Colour, hit.stop};
      }
    } else {
      if (g) GradientTool::commit(cx, "h.gradient");
      if (std::optional<std::string> refused = lay_new(cx, *od, p)) {
        cx.main_window().toast(std::string(i18n::tr(cx.lang(), *refused)), true);
        return;
      }
      g = GradientTool::live(cx);
    }
  }
  if (g && g->part >= 0 && (in.dragged || in.drag_started)) {
    const std::optional<Vec2f> q = in.to_image(in.pointer);
    if (!q) return;  // an unknown or broken pointer position moves nothing
    move_part(cx, *g, {q->x, q->y}, in.shift);
    GradientTool::update_quick_preview(cx);
  }
  if (g && g->part >= 0 && in.drag_stopped) end_part_drag(cx, *g);
}

void draw_live_gradient(feature::Context& cx, const CanvasInput& in) {
  const LiveGradient* g = GradientTool::live(cx);
  if (!g) return;
  draw_gradient_overlay(ImGui::GetWindowDrawList(), gradient_overlay_of(cx, *g, in.origin, in.zoom));
}
