#pragma once
// The Catmull-Rom bicubic (a = -0.5) that the capture blur reads its edge profiles with, on a float plane given
// row by row, so that the measurement can keep only the rows its samples reach.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace capture {

// The value at the real position (x, y), integer positions being pixel centres: the 4 x 4 pixels around it, each
// index clamped into the plane, weighted by the product of the Catmull-Rom weights. A not-a-number coordinate
// counts as 0; a not-a-number pixel in the footprint gives not-a-number. `row_at(y)` gives row y's first pixel.
template <class Rows>
float cubic_rows(const Rows& row_at, uint64_t width, uint64_t height, float x, float y) {
  if (std::isnan(x)) x = 0;
  if (std::isnan(y)) y = 0;
  const float fx = std::floor(x), fy = std::floor(y);
  const float tx = x - fx, ty = y - fy;
  const int64_t i = static_cast<int64_t>(fx), j = static_cast<int64_t>(fy);
  auto w = [](float t, float* o) {
    o[0] = -0.5f * t * t * t + t * t - 0.5f * t;
    o[1] = 1.5f * t * t * t - 2.5f * t * t + 1.0f;
    o[2] = -1.5f * t * t * t + 2.0f * t * t + 0.5f * t;
    o[3] = 0.5f * t * t * t - 0.5f * t * t;
  };
  float wx[4], wy[4];
  w(tx, wx);
  w(ty, wy);
  float sum = 0.0f;
  for (int b = 0; b < 4; ++b) {
    const int64_t row = std::clamp<int64_t>(j - 1 + b, 0, static_cast<int64_t>(height) - 1);
    const float* r = row_at(static_cast<uint64_t>(row));
    float rs = 0.0f;
    for (int a = 0; a < 4; ++a) {
      const int64_t col = std::clamp<int64_t>(i - 1 + a, 0, static_cast<int64_t>(width) - 1);
      rs += wx[a] * r[col];
    }
    sum += wy[b] * rs;
  }
  return sum;
}

}  // namespace capture
