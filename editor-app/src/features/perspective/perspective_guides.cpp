/*
 * Places the stored guides on the screen and turns pointer input into changes to them. guide_frame
 * runs the sequence each frame: it maps the guide ends through the live correction, takes an
 * Alt-click removal, starts, moves or finishes a drag, and picks the cursor last. A drag lives in
 * canvas coordinates with its own copy of the params, and the guide list takes it up only in
 * finish_drag, which maps both ends back to the uncorrected document. A removal or a stored line
 * ends in guides_changed, which solves the angles from the new list.
 */
#include "features/perspective/perspective_guides.h"

#include <algorithm>
#include <cmath>

#include "perspective/auto_upright.h"
#include "perspective/homography.h"

namespace perspui {

namespace {

bool finite(Vec2f p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float distance(Vec2f a, Vec2f b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance to the segment, the foot clamped to its ends.
float segment_distance(Vec2f p, Vec2f a, Vec2f b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  // The floor keeps the division defined when both ends coincide; t is then 0 and the result is
  // the distance to a.
  const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
  const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
  return distance(p, {a.x + t * dx, a.y + t * dy});
}

// A guide holds x0, y0, x1, y1, so end 1 reads g[2] and g[3]. With origin 0 and zoom 1 the result
// is in canvas coordinates instead of screen points, which is how a drag gets its fixed end.
std::optional<Vec2f> place(const PerspectiveState& s, size_t guide, uint8_t end, Vec2f origin, float zoom) {
  if (guide >= s.settings.guides.size()) return std::nullopt;
  const std::array<double, 4>& g = s.settings.guides[guide];
  const perspective::GuideEnd item{guide, end, g[end * 2], g[end * 2 + 1]};
  const auto p = perspective::map_guide_point(s.doc_width, s.doc_height, s.settings.params, origin.x, origin.y, zoom,
                                              item);
  if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) return std::nullopt;
  return Vec2f{p->x, p->y};
}

// Call this after the list has changed, since it solves from the guides as they stand. The sliders
// keep their values; only the upright angles are replaced.
void guides_changed(PerspectiveState& s) {
  s.settings.mode = PerspectiveMode::Guided;
  s.no_lines = false;
  s.settings.params.upright = perspective::solve_from_lines(s.settings.guides);
}

void finish_drag(PerspectiveState& s, const GuideDrag& d, float zoom) {
  // The length counts on the screen: 20 document pixels at zoom 0.5 measure 10 points, below 12,
  // and the guides stay as they were. Written as a negation so that a NaN length is dropped too.
  if (!(distance(d.fixed, d.moving) * zoom >= MIN_GUIDE)) return;
  // Both ends go back through the params the drag began with, the same ones that placed its fixed
  // end.
  const auto fixed = unmap_canvas_point(d.params, s.doc_width, s.doc_height, d.fixed);
  const auto moving = unmap_canvas_point(d.params, s.doc_width, s.doc_height, d.moving);
  if (!fixed || !moving) return;
  // The ends keep their order, so dragging end 0 does not turn the stored guide round.
  const auto& e0 = d.end == 0 ? *moving : *fixed;
  const auto& e1 = d.end == 0 ? *fixed : *moving;
  const std::array<double, 4> line{e0[0], e0[1], e1[0], e1[1]};
  std::vector<std::array<double, 4>>& guides = s.settings.guides;
  // The index is checked again because the list can shrink during a drag; the line is then added
  // as a new guide.
  if (d.guide && *d.guide < guides.size()) {
    guides[*d.guide] = line;
  } else {
    // A fifth guide pushes out the oldest one.
    if (guides.size() >= MAX_GUIDES) guides.erase(guides.begin());
    guides.push_back(line);
  }
  guides_changed(s);
}

}  // namespace

std::vector<GuideHandle> guide_handles(const PerspectiveState& s, Vec2f origin, float zoom) {
  std::vector<GuideHandle> out;
  for (size_t i = 0; i < s.settings.guides.size(); ++i)
    for (uint8_t e = 0; e < 2; ++e)
      if (const auto p = place(s, i, e, origin, zoom)) out.push_back({i, e, *p});
  return out;
}

std::optional<GuideHandle> nearest_handle(const std::vector<GuideHandle>& handles, Vec2f point) {
  std::optional<GuideHandle> best;
  float best_d = GRAB_RADIUS;
  for (const GuideHandle& h : handles) {
    const float d = distance(h.screen, point);
    if (d <= best_d && (!best || d < best_d)) best = h, best_d = d;
  }
  return best;
}

std::optional<size_t> guide_under(const std::vector<GuideHandle>& handles, size_t guides, Vec2f point) {
  for (size_t i = 0; i < guides; ++i) {
    // Handles are looked up by guide index, not by position, because an end without an image
    // leaves a gap in the list. A guide with only one handle cannot be hit.
    const GuideHandle *a = nullptr, *b = nullptr;
    for (const GuideHandle& h : handles)
      if (h.guide == i) (h.end == 0 ? a : b) = &h;
    if (a && b && segment_distance(point, a->screen, b->screen) <= REMOVE_RADIUS) return i;
  }
  return std::nullopt;
}

std::optional<std::array<double, 2>> unmap_canvas_point(const PerspectiveParams& params, uint64_t width,
                                                        uint64_t height, Vec2f point) {
  if (!finite(point)) return std::nullopt;
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  // The origin is the centre and the unit half the diagonal: in a 6000 x 8000 document r is 5000,
  // and the corner (6000, 8000) becomes (0.6, 0.8).
  const double r = std::hypot(w, h) / 2.0;
  if (!(r > 0.0)) return std::nullopt;
  const auto inv = perspective::invert(perspective::perspective_homography(params, w, h));
  if (!inv) return std::nullopt;
  const auto p = perspective::map_point(*inv, (point.x - w / 2.0) / r, (point.y - h / 2.0) / r);
  if (!p || !std::isfinite(p->first) || !std::isfinite(p->second)) return std::nullopt;
  return std::array<double, 2>{p->first, p->second};
}

GuideCursor guide_frame(PerspectiveState& s, std::optional<GuideDrag>& drag, const CanvasInput& in) {
  const bool view_ok = std::isfinite(in.zoom) && in.zoom > 0.0f && finite(in.origin);
  if (!view_ok) {
    drag.reset();
    return GuideCursor::Crosshair;
  }
  const std::vector<GuideHandle> handles = guide_handles(s, in.origin, in.zoom);
  if (!drag && in.clicked && in.alt && in.pointer && finite(*in.pointer)) {
    if (const auto g = guide_under(handles, s.settings.guides.size(), *in.pointer)) {
      s.settings.guides.erase(s.settings.guides.begin() + static_cast<std::ptrdiff_t>(*g));
      guides_changed(s);
    }
  }
  if (in.drag_started) {
    // The press position decides what is grabbed, as the pointer may have left the handle by the
    // time the drag is recognised.
    const std::optional<Vec2f> screen = in.press_origin ? in.press_origin : in.pointer;
    drag.reset();
    if (const auto p = in.to_image(screen)) {
      GuideDrag d;
      d.params = s.settings.params;
      // Both ends start at the press. For a grabbed handle the fixed end then becomes the guide's
      // other end, or stays here when that end has no image.
      d.fixed = d.moving = *p;
      if (const auto h = nearest_handle(handles, *screen)) {
        d.guide = h->guide;
        d.end = h->end;
        if (const auto other = place(s, h->guide, static_cast<uint8_t>(1 - h->end), {0.0f, 0.0f}, 1.0f))
          d.fixed = *other;
      }
      drag = d;
    }
  }
  // The frame of the release counts as well, so the end lands where the button came up; without an
  // image point the last position stands.
  if (drag && (in.dragged || in.drag_stopped))
    if (const auto p = in.to_image(in.pointer)) drag->moving = *p;
  if (drag && in.drag_stopped) {
    const GuideDrag d = *drag;
    // Cleared before the result is known, so a drag too short to store ends here as well.
    drag.reset();
    finish_drag(s, d, in.zoom);
  } else if (drag && !in.dragged && !in.held) {
    drag.reset();  // the press ended where the canvas did not see it
  }
  if (drag) return GuideCursor::Grabbing;
  if (in.hover && finite(*in.hover)) {
    const std::vector<GuideHandle> now = guide_handles(s, in.origin, in.zoom);  // after this frame's change
    if (nearest_handle(now, *in.hover)) return GuideCursor::Grab;
    if (in.alt && guide_under(now, s.settings.guides.size(), *in.hover)) return GuideCursor::NotAllowed;
  }
  return GuideCursor::Crosshair;
}

}  // namespace perspui
