#pragma once
// Small builders and checks shared by the selection shape tests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "raster/job.h"
#include "raster/raster.h"
#include "selection/shape.h"

inline Shape rect_shape(float x0, float y0, float x1, float y1, bool invert = false) {
  Shape s;
  s.v = Shape::Rect{x0, y0, x1, y1};
  s.invert = invert;
  return s;
}
inline Shape ellipse_shape(float x0, float y0, float x1, float y1, bool invert = false) {
  Shape s;
  s.v = Shape::Ellipse{x0, y0, x1, y1};
  s.invert = invert;
  return s;
}
inline Shape polygon_shape(Ring r, bool invert = false) {
  Shape s;
  s.v = Shape::Polygon{std::move(r)};
  s.invert = invert;
  return s;
}
inline Shape group_shape(std::vector<std::pair<Shape, bool>> items, bool invert = false) {
  Shape::Group g;
  for (auto& it : items) g.items.push_back(ShapeItem{{std::move(it.first)}, it.second});
  Shape s;
  s.v = std::move(g);
  s.invert = invert;
  return s;
}
inline Shape mask_shape(RasterU16 plane, bool invert = false) {
  Shape s;
  const float w = float(plane.width), h = float(plane.height);
  s.v = Shape::Mask{std::make_shared<const RasterU16>(std::move(plane)), 0, 0, w, h};
  s.invert = invert;
  return s;
}

// Runs body on a private pool of one thread, so its parallel loops run one item after another.
template <class F>
void on_one_thread(F&& body) {
  job::detail::run_body_on(1, Job::create(), false, [&] { body(); });
}

inline std::vector<uint16_t> samples_of(const RasterU16& r) { return r.to_vec(); }
