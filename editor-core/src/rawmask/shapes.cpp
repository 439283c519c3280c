/*
 * Creates mask shapes, lists the handles by which they can be grabbed and applies a handle drag.
 * handles and drag_handle must agree on the ids: 0 moves the shape, 1 and 2 are the linear ends, 3
 * turns a linear shape, 4 and 5 set the radii and 6 turns a radial shape.
 */
#include "rawmask/shapes.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace rawmask {

namespace {

constexpr float MIN_RADIUS = 0.001f;

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point scale(Point a, float s) { return {a.x * s, a.y * s}; }
float length(Point a) { return std::hypot(a.x, a.y); }
float angle_of(Point a) { return std::atan2(a.y, a.x); }

// NaN-safe: a NaN on either side gives the other.
float at_least(float v, float lo) { return v > lo ? v : lo; }

Point turned(Point p, Point about, float a) {
  const Point d = sub(p, about);
  const float c = std::cos(a), s = std::sin(a);
  return {about.x + d.x * c - d.y * s, about.y + d.x * s + d.y * c};
}

}  // namespace

uint8_t kind_of(const Shape& shape) { return shape.tag <= KIND_BRUSH ? shape.tag : KIND_LINEAR; }

std::vector<Handle> handles(const Shape& shape) {
  std::vector<Handle> out;
  switch (kind_of(shape)) {
    case KIND_LINEAR: {
      const Point a = shape.linear.a, b = shape.linear.b;
      const Point mid = scale(add(a, b), 0.5f);
      const Point d = sub(b, a);
      // The floor avoids dividing by zero; when a equals b, n is zero and handle 3 lands on the
      // midpoint.
      const float len = at_least(length(d), 1e-6f);
      const Point n{-d.y / len, d.x / len};
      out = {{0, mid}, {1, a}, {2, b}, {3, add(mid, scale(n, std::max(len, 0.05f)))}};
      break;
    }
    case KIND_RADIAL: {
      const Radial& r = shape.radial;
      const float c = std::cos(r.angle), s = std::sin(r.angle);
      const Point ux{c, s}, uy{-s, c};
      // Ids 4 and 5 occur twice, once on each side of the centre. Handle 6 stays clear of the
      // outline: with radii.y = 0.2 it sits 0.27 from the centre.
      out = {{0, r.center},
             {4, add(r.center, scale(ux, r.radii.x))},
             {4, sub(r.center, scale(ux, r.radii.x))},
             {5, add(r.center, scale(uy, r.radii.y))},
             {5, sub(r.center, scale(uy, r.radii.y))},
             {6, add(r.center, scale(Point{s, -c}, 1.25f * r.radii.y + 0.02f))}};
      break;
    }
    // The first stroke that has points lends its first point as the only handle; an empty brush
    // has none.
    default:
      if (shape.brush.strokes)
        for (const Stroke& st : *shape.brush.strokes)
          if (!st.points.empty()) {
            out.push_back({0, st.points.front()});
            break;
          }
  }
  return out;
}

Shape new_brush() {
  Shape s;
  s.tag = KIND_BRUSH;
  s.brush.strokes = std::make_shared<const std::vector<Stroke>>();
  return s;
}

// A radial drag starts at the centre, not at a corner. Any kind but linear and radial gives an
// empty brush and ignores both points, whereas default_shape falls back to linear.
Shape from_drag(uint8_t kind, Point start, Point end) {
  Shape s;
  if (kind == KIND_LINEAR) {
    s.tag = KIND_LINEAR;
    s.linear = {start, end};
  } else if (kind == KIND_RADIAL) {
    s.tag = KIND_RADIAL;
    s.radial.center = start;
    s.radial.radii = {at_least(std::fabs(end.x - start.x), MIN_RADIUS), at_least(std::fabs(end.y - start.y), MIN_RADIUS)};
    s.radial.angle = 0.0f;
    s.radial.feather = 0.5f;
  } else {
    s = new_brush();
  }
  return s;
}

Shape default_shape(uint8_t kind, float w, float h) {
  Shape s;
  if (kind == KIND_RADIAL) {
    s.tag = KIND_RADIAL;
    s.radial.center = {0.5f * w, 0.5f * h};
    s.radial.radii = {0.25f * w, 0.25f * h};
    s.radial.angle = 0.0f;
    s.radial.feather = 0.5f;
  } else if (kind == KIND_BRUSH) {
    s = new_brush();
  } else {
    s.tag = KIND_LINEAR;
    // Full near the top, gone at the middle: a sky.
    s.linear = {{0.5f * w, 0.15f * h}, {0.5f * w, 0.5f * h}};
  }
  return s;
}

// Expects the shape as it was when the grab began: delta is the whole way from grab to point, so
// passing an earlier result as start with the same grab would add the move twice.
Shape drag_handle(const Shape& start, uint8_t handle, Point grab, Point point) {
  Shape s = start;
  const Point delta = sub(point, grab);
  switch (kind_of(start)) {
    case KIND_LINEAR: {
      Linear& l = s.linear;
      if (handle == 0) {
        l.a = add(l.a, delta);
        l.b = add(l.b, delta);
      } else if (handle == 1) {
        l.a = point;
      } else if (handle == 2) {
        l.b = point;
      } else if (handle == 3) {
        const Point m = scale(add(l.a, l.b), 0.5f);
        // Only the change of angle since the grab counts, so the shape does not jump when the drag
        // starts.
        const float turn = angle_of(sub(point, m)) - angle_of(sub(grab, m));
        l.a = turned(l.a, m, turn);
        l.b = turned(l.b, m, turn);
      }
      break;
    }
    case KIND_RADIAL: {
      Radial& r = s.radial;
      const float c = std::cos(r.angle), sn = std::sin(r.angle);
      const Point d = sub(point, r.center);
      if (handle == 0) {
        r.center = add(r.center, delta);
      } else if (handle == 4) {
        // fabs makes the handles on both sides work alike while the centre stays: at angle 0, d =
        // (-0.3, 0.1) gives radius 0.3.
        r.radii.x = at_least(std::fabs(d.x * c + d.y * sn), MIN_RADIUS);
      } else if (handle == 5) {
        r.radii.y = at_least(std::fabs(-d.x * sn + d.y * c), MIN_RADIUS);
      } else if (handle == 6) {
        r.angle += angle_of(d) - angle_of(sub(grab, r.center));
      }
      break;
    }
    default:
      if (handle == 0 && start.brush.strokes) {
        // The list is held as shared const data, so the points are moved in a copy and start keeps
        // its own strokes.
        auto moved = std::make_shared<std::vector<Stroke>>(*start.brush.strokes);
        for (Stroke& st : *moved)
          for (Point& p : st.points) p = add(p, delta);
        s.brush.strokes = std::move(moved);
      }
  }
  return s;
}

}  // namespace rawmask
