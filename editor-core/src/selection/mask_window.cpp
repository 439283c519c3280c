/*
 * Turns a selection into a mask part. Rectangles and ellipses, bare or inside a feather, keep
 * their form, with the feather folded into a larger box and a relative softness. Other shapes
 * become a polygon from one ring of their outline, thinned by simplify_ring.
 */
#include "selection/mask_window.h"

#include <algorithm>
#include <cmath>

std::vector<std::pair<float, float>> simplify_ring(const Ring& ring, float tolerance) {
  std::vector<std::pair<float, float>> pts;
  pts.reserve(ring.size() + 1);
  for (const ShapePoint& p : ring) pts.emplace_back(p.x, p.y);
  if (pts.size() <= 3) return pts;
  pts.push_back(pts.front());
  const size_t n = pts.size();
  // A closed ring has no natural ends, so it is split at its first point and the one farthest from
  // it, and each half is simplified alone. For a square the split falls on opposite corners.
  size_t far = 1;
  float far_d = -1;
  for (size_t i = 1; i + 1 < n; ++i) {
    const float dx = pts[i].first - pts[0].first, dy = pts[i].second - pts[0].second;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d >= far_d) far_d = d, far = i;  // the later point on a tie
  }
  std::vector<uint8_t> keep(n, 0);
  keep[0] = keep[far] = 1;
  simplify_polyline(pts, tolerance, keep, 0, far);
  simplify_polyline(pts, tolerance, keep, far, n - 1);
  std::vector<std::pair<float, float>> out;
  // Stops before the closing copy of the first point.
  for (size_t i = 0; i + 1 < n; ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

std::optional<MaskPart> window_from_selection(const Shape& selection, uint64_t width, uint64_t height) {
  // A feathered selection is its inner shape grown by the part of the feather that lies outside it.
  const Shape* s = &selection;
  bool invert = selection.invert;
  float w = 0;
  FeatherSide side = FeatherSide::Centered;
  if (const auto* f = std::get_if<Shape::Feather>(&selection.v); f && f->record) {
    s = &f->record->shape;
    invert = s->invert != selection.invert;
    w = std::isfinite(f->record->width) ? std::max(f->record->width, 0.0f) : 0.0f;
    side = f->record->side;
    if (selection.invert && side != FeatherSide::Centered)
      side = side == FeatherSide::Outward ? FeatherSide::Inward : FeatherSide::Outward;
  }
  // Growth counts only the band outside the shape itself, and for an inverted shape that is the
  // Inward side. Width 10 grows it by 10, 5 when centered, or 0.
  const float grow = (side == FeatherSide::Outward && !invert) || (side == FeatherSide::Inward && invert) ? w
                     : side == FeatherSide::Centered                                                    ? w / 2
                                                                                                        : 0.0f;
  auto box_window = [&](float x0, float y0, float x1, float y1, bool ellipse) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float rx = std::fabs(x1 - x0) / 2 + grow, ry = std::fabs(y1 - y0) / 2 + grow;
    // The softness is a fraction of the smaller grown half-side: a 100 x 40 box with a centered
    // width of 10 gives 55 and 25, so 0.4.
    const float feather = w > 0 ? std::min(w / std::max(std::min(rx, ry), 1.0f), 1.0f) : 0.0f;
    MaskShape shape = ellipse ? MaskShape{MaskShape::Radial{cx, cy, rx, ry, 0}} : MaskShape{MaskShape::Rect{cx, cy, rx, ry, 0}};
    return MaskPart{std::move(shape), feather, invert, false};
  };
  if (const auto* r = std::get_if<Shape::Rect>(&s->v)) return box_window(r->x0, r->y0, r->x1, r->y1, false);
  if (const auto* e = std::get_if<Shape::Ellipse>(&s->v)) return box_window(e->x0, e->y0, e->x1, e->y1, true);

  const std::vector<Ring> rings = Shape::display_outline(selection, width, height);
  const Ring* longest = nullptr;
  for (const Ring& r : rings)
    if (!longest || r.size() >= longest->size()) longest = &r;
  if (!longest) return std::nullopt;
  // One pixel up to a longer side of 1250, then proportional: 4000 gives 3.2.
  const float tolerance = std::max(0.0008f * static_cast<float>(std::max(width, height)), 1.0f);
  std::optional<MaskPart> part = polygon_window(simplify_ring(*longest, tolerance));
  if (!part) return std::nullopt;
  part->feather = 0;
  // The outline was asked of the whole selection, so its own flag applies here, not the combined
  // one.
  part->invert = selection.invert;
  return part;
}
