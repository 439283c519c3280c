/*
 * Cuts a stroke into evenly stepped points, one segment at a time. A segment 10 long at spacing 4
 * takes ceil(2.5) = 3 steps.
 */
#include "heal/polyline.h"

#include <algorithm>
#include <cmath>

std::vector<Point2> resample_polyline(std::span<const Point2> points, float spacing) {
  std::vector<Point2> out;
  if (points.empty()) return out;
  out.push_back(points[0]);
  for (size_t i = 1; i < points.size(); ++i) {
    const Point2 a = points[i - 1], b = points[i];
    const float len = std::hypot(b[0] - a[0], b[1] - a[1]);
    const float steps = std::ceil(len / spacing);
    // Bounded so that a stray far point cannot ask for billions of dabs.
    const int n = std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 1.0f, 100000.0f)) : 1;
    // Starts at 1 because point a is already in the output; k = n lands on b.
    for (int k = 1; k <= n; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(n);
      out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
    }
  }
  return out;
}
