/*
 * Turns pen paths into point rings and those rings into a selection shape. Path::flatten strings
 * together the points that flatten_cubic adds for each pair of neighbouring knots, and
 * Shape::from_paths makes one shape per path and groups them if several remain.
 */
#include "selection/paths.h"

#include <cmath>

#include "base/numeric.h"

namespace {

ShapePoint pt(const float (&p)[2]) { return {p[0], p[1]}; }
float dist(ShapePoint a, ShapePoint b) { return std::hypot(b.x - a.x, b.y - a.y); }
bool same(ShapePoint a, ShapePoint b) { return a.x == b.x && a.y == b.y; }

}  // namespace

void flatten_cubic(ShapePoint p0, ShapePoint p1, ShapePoint p2, ShapePoint p3, float tolerance, Ring& ring) {
  uint64_t n = 1;
  // Handles lying exactly on their anchors mark a straight segment, which needs only its end
  // point.
  if (!(same(p1, p0) && same(p2, p3))) {
    const float L = dist(p0, p1) + dist(p1, p2) + dist(p2, p3);
    // The control polygon is at least as long as the curve, so its length gives a cautious count:
    // 30 pixels at tolerance 1.5 make 20 pieces, while 3000 would make 2000 and are cut to 512.
    // The floor of 0.1 prevents a division by zero.
    n = sat_u64(static_cast<double>(std::ceil(L / std::fmax(tolerance, 0.1f))));
    n = n == 0 ? 1 : std::min<uint64_t>(n, 512);
  }
  for (uint64_t j = 1; j <= n; ++j) {
    if (j == n) {
      ring.push_back(p3);  // the end point exactly
      break;
    }
    const float u = static_cast<float>(j) / static_cast<float>(n), v = 1.0f - u;
    const float a = v * v * v, b = 3.0f * v * v * u, c = 3.0f * v * u * u, d = u * u * u;
    ring.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

Ring Path::flatten(const Path& path, float tolerance) {
  Ring ring;
  if (path.knots.empty()) return ring;
  // flatten_cubic leaves out its start point, so the first anchor is added here and each later
  // anchor appears once.
  ring.push_back(pt(path.knots.front().anchor));
  for (size_t i = 0; i + 1 < path.knots.size(); ++i) {
    const PathKnot& a = path.knots[i];
    const PathKnot& b = path.knots[i + 1];
    flatten_cubic(pt(a.anchor), pt(a.handle_out), pt(b.handle_in), pt(b.anchor), tolerance, ring);
  }
  if (path.closed && path.knots.size() > 1) {
    const PathKnot& last = path.knots.back();
    const PathKnot& first = path.knots.front();
    flatten_cubic(pt(last.anchor), pt(last.handle_out), pt(first.handle_in), pt(first.anchor), tolerance, ring);
    ring.pop_back();  // the first anchor again
  }
  return ring;
}

std::optional<Shape> Shape::from_paths(const std::vector<Path>& paths) {
  std::vector<Shape> shapes;
  for (const Path& p : paths) {
    std::vector<Ring> rings;
    rings.push_back(Path::flatten(p, 1.5f));
    std::optional<Shape> s = from_rings(std::move(rings));
    // A path that gives no shape or an empty one is skipped and does not make the others fail.
    if (!s || is_empty(*s)) continue;
    shapes.push_back(std::move(*s));
  }
  if (shapes.empty()) return std::nullopt;
  // A lone shape stays outside a Group, for which display_outline would trace coverage instead of
  // using the geometry.
  if (shapes.size() == 1) return std::move(shapes.front());
  Group g;
  for (Shape& s : shapes) g.items.push_back(ShapeItem{{std::move(s)}, false});
  Shape out;
  out.v = std::move(g);
  return out;
}
