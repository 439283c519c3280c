#include "pano/features/blur.h"

#include <algorithm>
#include <cmath>

#include "raster/pool.h"

namespace pano::features {

std::vector<float> blur(std::span<const float> plane, uint64_t w, uint64_t h, float sigma) {
  std::vector<float> out(w * h, 0.0f);
  if (w == 0 || h == 0 || plane.size() < w * h) return out;
  const int r = int(std::ceil(3.0f * sigma));
  std::vector<float> kernel(size_t(2 * r + 1));
  float sum = 0;
  for (int i = -r; i <= r; ++i) sum += kernel[size_t(i + r)] = std::exp(-float(i * i) / (2.0f * sigma * sigma));
  for (float& k : kernel) k /= sum;
  const int64_t last_x = int64_t(w) - 1, last_y = int64_t(h) - 1;
  std::vector<float> t(w * h, 0.0f);
  // Each output adds its taps in the same order, from the top (left) tap down, as a clamped loop would; only the
  // clamp is left out where no tap can leave the photo, and the column pass walks whole rows so it vectorises.
  pool::parallel_for(h, [&](size_t y) {
    const float* src = plane.data() + y * w;
    float* dst = t.data() + y * w;
    for (int64_t x = 0; x <= last_x; ++x) {
      float s = 0;
      if (x >= r && x + r <= last_x) {
        const float* p = src + (x - r);
        for (int i = 0; i <= 2 * r; ++i) s += kernel[size_t(i)] * p[i];
      } else {
        for (int i = -r; i <= r; ++i) s += kernel[size_t(i + r)] * src[std::clamp<int64_t>(x + i, 0, last_x)];
      }
      dst[x] = s;
    }
  });
  pool::parallel_for(h, [&](size_t y) {
    float* dst = out.data() + y * w;
    std::fill(dst, dst + w, 0.0f);
    for (int i = -r; i <= r; ++i) {
      const float k = kernel[size_t(i + r)];
      const float* row = t.data() + size_t(std::clamp<int64_t>(int64_t(y) + i, 0, last_y)) * w;
      for (uint64_t x = 0; x < w; ++x) dst[x] += k * row[x];
    }
  });
  return out;
}

}  // namespace pano::features
