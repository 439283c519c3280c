#include "fill/polyline.h"

#include <algorithm>
#include <cmath>

namespace fill {

std::vector<std::array<float, 2>> resample_polyline(const std::vector<std::array<float, 2>>& points, float spacing) {
  std::vector<std::array<float, 2>> out;
  if (points.empty()) return out;
  // A spacing that is not positive would cut a segment into endless steps; one step per segment then.
  const bool usable = spacing > 0.0f && std::isfinite(spacing);
  out.push_back(points[0]);
  for (size_t i = 1; i < points.size(); ++i) {
    const std::array<float, 2> a = points[i - 1], b = points[i];
    const float len = std::hypot(b[0] - a[0], b[1] - a[1]);
    float steps = usable && std::isfinite(len) ? std::ceil(len / spacing) : 1.0f;
    // Bounds the work on absurd lengths; real strokes stay far below.
    steps = std::min(std::max(steps, 1.0f), 1.0e6f);
    const int n = static_cast<int>(steps);
    for (int k = 1; k <= n; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(n);
      out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
    }
  }
  return out;
}

}  // namespace fill
