#pragma once
// Vector paths drawn with the pen tool, and their flattening into point rings.
#include <vector>

#include "selection/shape.h"

struct PathKnot {
  float anchor[2] = {0, 0};
  float handle_in[2] = {0, 0};
  float handle_out[2] = {0, 0};
  bool operator==(const PathKnot&) const = default;

  // Moves the anchor and both handles by (dx, dy).
  static void translate(PathKnot& knot, float dx, float dy) {
    for (float* p : {knot.anchor, knot.handle_in, knot.handle_out}) p[0] += dx, p[1] += dy;
  }
};

// One vector path drawn with the pen tool.
struct Path {
  std::vector<PathKnot> knots;
  bool closed = false;
  bool operator==(const Path&) const = default;

  // The path as a ring of straight pieces about `tolerance` pixels long (at least 0.1), closed implicitly.
  static Ring flatten(const Path& path, float tolerance);
};

// Appends the points of the cubic p0..p3 after p0, up to p3 exactly: one for a straight segment, else
// ceil(control polygon length / tolerance) evenly in the parameter, at most 512.
void flatten_cubic(ShapePoint p0, ShapePoint p1, ShapePoint p2, ShapePoint p3, float tolerance, Ring& ring);
