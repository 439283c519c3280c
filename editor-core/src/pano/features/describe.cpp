/*
 * Samples a turned grid of 64 points around a corner and normalises the values, so that
 * descriptors can be compared by plain distance. The more strongly blurred plane sets only the
 * direction, the other supplies the values. Subtracting the mean and dividing by the deviation
 * cancels brightness offset and contrast between photos.
 */
#include "pano/features/describe.h"

#include <algorithm>
#include <cmath>

namespace pano::features {

std::optional<PanoFeature> describe(std::span<const float> orient, std::span<const float> patch, uint64_t w,
                                    uint64_t h, uint64_t x, uint64_t y) {
  const uint64_t left = x == 0 ? 0 : x - 1, right = std::min(x + 1, w - 1);
  const uint64_t up = y == 0 ? 0 : y - 1, down = std::min(y + 1, h - 1);
  const float gx = (orient[y * w + right] - orient[y * w + left]) * 0.5f;
  const float gy = (orient[down * w + x] - orient[up * w + x]) * 0.5f;
  const float g = std::sqrt(gx * gx + gy * gy);
  // Without a usable gradient the patch stays unturned, which also avoids dividing by zero.
  float c = 1.0f, s = 0.0f;
  if (g > 1e-9f) c = gx / g, s = gy / g;

  PanoFeature f;
  const float fx = float(x), fy = float(y), last_x = float(w - 1), last_y = float(h - 1);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      // Offsets run from -17.5 to 17.5 in steps of 5. A turned corner sample lies at most about
      // 24.7 pixels away, so the clamps do not act for candidates kept 30 from the border.
      const float u = (float(k) - 3.5f) * 5.0f, v = (float(r) - 3.5f) * 5.0f;
      // Patch columns run along the gradient, rows across it.
      const float px = std::min(std::max(fx + u * c - v * s, 0.0f), last_x);
      const float py = std::min(std::max(fy + u * s + v * c, 0.0f), last_y);
      const uint64_t x0 = uint64_t(std::floor(px)), y0 = uint64_t(std::floor(py));
      const uint64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
      const float ax = px - float(x0), ay = py - float(y0);
      f.descriptor[size_t(r * 8 + k)] =
          (1 - ay) * ((1 - ax) * patch[y0 * w + x0] + ax * patch[y0 * w + x1]) +
          ay * ((1 - ax) * patch[y1 * w + x0] + ax * patch[y1 * w + x1]);
    }
  float sum = 0;
  for (float v : f.descriptor) sum += v;
  const float mean = sum * 0.015625f;
  float sq = 0;
  for (float v : f.descriptor) sq += (v - mean) * (v - mean);
  const float deviation = std::sqrt(sq * 0.015625f);
  // Written as a negation so that a NaN deviation is refused too.
  if (!(deviation >= 1e-6f)) return std::nullopt;
  for (float& v : f.descriptor) v = (v - mean) / deviation;
  f.x = fx;
  f.y = fy;
  return f;
}

}  // namespace pano::features
