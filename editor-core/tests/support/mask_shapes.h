/*
 * Builds mask values from the inside out: points make strokes, strokes make a brush shape, and a
 * shape becomes a part with its mode and inversion. Each shape builder sets the tag together with
 * the one member that belongs to it, 0 linear, 1 radial and 2 brush, so the two must change
 * together.
 */
#pragma once
// Development mask parts for the tests: shapes, strokes and parts built in one line.
#include <memory>
#include <utility>
#include <vector>

#include "develop/develop.h"

namespace masktest {

inline rawmask::Shape linear_shape(rawmask::Point a, rawmask::Point b) {
  rawmask::Shape s;
  s.tag = 0;
  s.linear = {a, b};
  return s;
}
inline rawmask::Shape radial_shape(rawmask::Point c, rawmask::Point r, float angle, float feather) {
  rawmask::Shape s;
  s.tag = 1;
  s.radial = {c, r, angle, feather};
  return s;
}
inline rawmask::Stroke stroke(std::vector<rawmask::Point> pts, float r, float feather, float flow, float density,
                              bool erase = false) {
  rawmask::Stroke st;
  st.points = std::move(pts);
  st.r = r;
  st.feather = feather;
  st.flow = flow;
  st.density = density;
  st.erase = erase;
  return st;
}
inline rawmask::Shape brush_shape(std::vector<rawmask::Stroke> strokes) {
  rawmask::Shape s;
  s.tag = 2;
  // The list is frozen behind a shared pointer; edits need a new list.
  s.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(std::move(strokes));
  return s;
}
inline rawmask::Part part(rawmask::Shape s, rawmask::PartMode mode = rawmask::PartMode::Add, bool invert = false) {
  return rawmask::Part{std::move(s), mode, invert};
}

}  // namespace masktest
