#include "io/transform_map.h"

#include <cmath>

namespace io {

std::pair<float, float> transform_point_map(const TransformParams& t, float x, float y) {
  float s = std::sin(t.angle), c = std::cos(t.angle);
  float u = t.scale_x * (x - t.pivot_x), v = t.scale_y * (y - t.pivot_y);
  return {t.pivot_x + t.offset_x + c * u - s * v, t.pivot_y + t.offset_y + s * u + c * v};
}

}  // namespace io
