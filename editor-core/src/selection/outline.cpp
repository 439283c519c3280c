// Outlines of shapes from their geometry, and shapes carried through point maps.
#include <cmath>
#include <utility>

#include "selection/shape.h"
#include "selection/trace.h"

namespace {

// Samples 96 points evenly in angle, starting at the right end of the box's horizontal axis. For
// the box (0, 0) to (4, 2), i = 24 is a quarter turn and gives about (2, 2). The start is not
// repeated, as rings close implicitly.
Ring ellipse_ring(float x0, float y0, float x1, float y1) {
  const float cx = (x0 + x1) / 2.0f, cy = (y0 + y1) / 2.0f;
  const float rx = (x1 - x0) / 2.0f, ry = (y1 - y0) / 2.0f;
  Ring r;
  r.reserve(96);
  for (int i = 0; i < 96; ++i) {
    const float a = (static_cast<float>(i) / 96.0f) * 6.2831855f;
    r.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return r;
}

// The borders between rings are lost, so the result serves as a set of points and not as an
// outline.
Ring joined(const std::vector<Ring>& rings) {
  Ring out;
  for (const Ring& r : rings) out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace

// Takes the outline from the geometry alone. invert and the items' subtract flags are not read: a
// group yields the outlines of all its members, even where they overlap, and a feather yields the
// hard edge of its inner shape. A mask without a plane or a feather without a record yields no
// rings.
std::vector<Ring> Shape::outline_rings(const Shape& shape) {
  return std::visit(
      [&](const auto& p) -> std::vector<Ring> {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Rect>) {
          return {{{p.x0, p.y0}, {p.x1, p.y0}, {p.x1, p.y1}, {p.x0, p.y1}}};
        } else if constexpr (std::is_same_v<P, Ellipse>) {
          return {ellipse_ring(p.x0, p.y0, p.x1, p.y1)};
        } else if constexpr (std::is_same_v<P, Polygon>) {
          return {p.points};
        } else if constexpr (std::is_same_v<P, Polygons>) {
          return p.rings;
        } else if constexpr (std::is_same_v<P, Group>) {
          std::vector<Ring> out;
          for (const ShapeItem& it : p.items) {
            // front() requires that every item holds a shape.
            std::vector<Ring> r = outline_rings(it.shape.front());
            for (Ring& ring : r) out.push_back(std::move(ring));
          }
          return out;
        } else if constexpr (std::is_same_v<P, Mask>) {
          return p.plane ? trace_mask_outline(*p.plane) : std::vector<Ring>{};
        } else {
          return p.record ? outline_rings(p.record->shape) : std::vector<Ring>{};
        }
      },
      shape.v);
}

// The four plain kinds are answered directly; groups, masks and feathers go through outline_rings
// first and are then joined.
Ring Shape::all_points(const Shape& shape) {
  if (const auto* r = std::get_if<Rect>(&shape.v)) return {{r->x0, r->y0}, {r->x1, r->y0}, {r->x1, r->y1}, {r->x0, r->y1}};
  if (const auto* e = std::get_if<Ellipse>(&shape.v)) return ellipse_ring(e->x0, e->y0, e->x1, e->y1);
  if (const auto* p = std::get_if<Polygon>(&shape.v)) return p->points;
  if (const auto* p = std::get_if<Polygons>(&shape.v)) return joined(p->rings);
  return joined(outline_rings(shape));
}

// Carries a shape through f and keeps invert at every level, since nested shapes pass through here
// too. The kind can change, because f may rotate or bend: rectangles, ellipses and masks come back
// as polygons.
Shape Shape::map_points_with(const Shape& shape, const std::function<ShapePoint(ShapePoint)>& f) {
  Shape out;
  out.invert = shape.invert;
  auto map_ring = [&](const Ring& r) {
    Ring m;
    m.reserve(r.size());
    for (const ShapePoint& p : r) m.push_back(f(p));
    return m;
  };
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Rect> || std::is_same_v<P, Ellipse>) {
          // A rectangle contributes only its four corners, so its edges stay straight between the
          // mapped corners even when f would curve them.
          out.v = Polygon{map_ring(all_points(shape))};
        } else if constexpr (std::is_same_v<P, Polygon>) {
          out.v = Polygon{map_ring(p.points)};
        } else if constexpr (std::is_same_v<P, Polygons>) {
          Polygons q;
          for (const Ring& r : p.rings) q.rings.push_back(map_ring(r));
          out.v = std::move(q);
        } else if constexpr (std::is_same_v<P, Group>) {
          Group g;
          for (const ShapeItem& it : p.items) g.items.push_back(ShapeItem{{map_points_with(it.shape.front(), f)}, it.subtract});
          out.v = std::move(g);
        } else if constexpr (std::is_same_v<P, Mask>) {
          // The traced outline replaces the pixel plane; without a plane the result has no rings.
          Polygons q;
          if (p.plane)
            for (const Ring& r : trace_mask_outline(*p.plane)) q.rings.push_back(map_ring(r));
          out.v = std::move(q);
        } else {
          if (!p.record) {
            out.v = Feather{};
            return;
          }
          const ShapeBounds b = bounds(p.record->shape);
          ShapePoint probe{0.0f, 0.0f};
          // The scale is measured at the middle of the shape. Empty bounds, or ones 100000000 or
          // more wide, have no usable middle, so the origin is used instead.
          if (b.max_x - b.min_x < 100000000.0f && b.min_x <= b.max_x)
            probe = {(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f};
          // Unit steps right and down give the map's local derivatives, and A is the absolute
          // value of their determinant. A map scaling x by 2 and y by 8 has A = 16 and s = 4, so a
          // feather of width 3 becomes 12.
          const ShapePoint a = f(probe), u = f({probe.x + 1.0f, probe.y}), v = f({probe.x, probe.y + 1.0f});
          const float A = std::fabs((v.y - a.y) * (u.x - a.x) - (v.x - a.x) * (u.y - a.y));
          // The width follows the map's local area scale; a degenerate map keeps it.
          const float s = (A > 0.0f && std::isfinite(A)) ? std::sqrt(A) : 1.0f;
          Shape mapped = feather(map_points_with(p.record->shape, f), p.record->width * s, p.record->side);
          // Only the variant is taken over, so out keeps the invert flag of the source shape.
          out.v = std::move(mapped.v);
        }
      },
      shape.v);
  return out;
}

std::vector<Ring> Shape::display_outline(const Shape& shape, uint64_t width, uint64_t height) {
  if (std::holds_alternative<Group>(shape.v) || std::holds_alternative<Feather>(shape.v)) {
    // Only coverage knows where a combined or softened selection ends: trace it at most 2048 pixels long.
    const uint64_t M = std::max<uint64_t>(std::max(width, height), 1);
    // A document of 8192 x 4096 gets s = 0.25 and is traced at 2048 x 1024. The limit of 1 means
    // small documents are never enlarged, and M is at least 1 so that the division is defined.
    const float s = std::fmin(2048.0f / static_cast<float>(M), 1.0f);
    const uint64_t w = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(static_cast<float>(width) * s)));
    const uint64_t h = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(static_cast<float>(height) * s)));
    // The copy lets invert be cleared without changing the caller's shape; the traced outline is
    // that of the selection before inversion.
    Shape plain = shape.clone();
    plain.invert = false;
    Result<std::vector<Ring>, ShortBuffer> traced = trace_contours(coverage_f32(plain, w, h, s), w, h, 0.25f);
    if (!traced) return {};
    std::vector<Ring> rings = std::move(traced.value());
    // Goes back from traced pixels to document pixels: with s = 0.25, x = 512 becomes 2048.
    for (Ring& r : rings)
      for (ShapePoint& p : r) p = {p.x / s, p.y / s};
    return rings;
  }
  // The remaining kinds do not depend on width or height.
  return outline_rings(shape);
}
