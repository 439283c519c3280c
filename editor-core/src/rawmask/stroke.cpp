/*
 * Resamples the straight run from a stroke's last stored point to the pointer, so short moves add
 * nothing until together they reach one spacing.
 */
#include "rawmask/stroke.h"

#include <algorithm>
#include <cmath>

namespace rawmask {

float stroke_spacing(float r) {
  const float s = 0.1f * r;
  // A zero, negative or NaN radius fails this comparison and gets the floor, so the spacing can
  // always divide.
  return s > 1e-5f ? s : 1e-5f;
}

size_t extend_stroke(Stroke& stroke, Point p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return 0;
  if (stroke.points.empty()) {
    stroke.points.push_back(p);
    return 1;
  }
  const Point last = stroke.points.back();
  const float dx = p.x - last.x, dy = p.y - last.y;
  const double dist = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
  const double spacing = stroke_spacing(stroke.r);
  if (!(dist >= spacing)) return 0;
  const size_t room = stroke.points.size() < MAX_STROKE_POINTS ? MAX_STROKE_POINTS - stroke.points.size() : 0;
  // Only the points that fit are made, so a wild jump costs no more than the cap.
  const double steps = std::floor(dist / spacing);
  const size_t added = static_cast<size_t>(std::min(steps, static_cast<double>(room)));
  for (size_t i = 1; i <= added; ++i) {
    // Dividing by the full step count keeps the spacing when the cap cuts the run short: 0.035 at
    // spacing 0.01 gives three steps of about 0.0117.
    const double t = static_cast<double>(i) / steps;
    stroke.points.push_back(static_cast<double>(i) == steps ? p : Point{last.x + static_cast<float>(dx * t),
                                                                         last.y + static_cast<float>(dy * t)});
  }
  return added;
}

}  // namespace rawmask
