/*
 * Smooths a plane of floats with two bilateral passes spread over the thread pool. Both weight
 * kernels are tabulated first, so the inner loop looks weights up instead of calling exp. The
 * passes alternate between two buffers, so the second one ends in the copy that is returned.
 */
#include "develop/zone_smooth.h"

#include <array>
#include <cmath>

#include "raster/pool.h"

namespace bw {

namespace {

struct Tables {
  std::array<float, 49> spatial;
  std::array<float, 401> range;
};

Tables build_tables() {
  Tables t{};
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      t.spatial[static_cast<size_t>((dy + 3) * 7 + dx + 3)] = std::exp(-static_cast<float>(dx * dx + dy * dy) / 8.0f);
  // Steps of 0.1 plane units up to a distance of 40, where the weight is exp(-50), so close to
  // nothing that the last entry can stand for larger distances too.
  for (int k = 0; k <= 400; ++k) {
    float d = static_cast<float>(k) / 10.0f;
    t.range[static_cast<size_t>(k)] = std::exp(-(d * d) / 32.0f);
  }
  return t;
}

inline size_t clamp_index(int64_t v, uint64_t n) {
  if (v < 0) return 0;
  if (static_cast<uint64_t>(v) >= n) return static_cast<size_t>(n - 1);
  return static_cast<size_t>(v);
}

// in and out must be different buffers: chunks run in parallel and read neighbours up to three
// rows away, which another chunk may own.
void bilateral_pass(const Tables& t, const float* in, float* out, uint64_t w, uint64_t h) {
  pool::parallel_for_chunks(static_cast<size_t>(w * h), 4096, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) {
      int64_t x = static_cast<int64_t>(i % w);
      int64_t y = static_cast<int64_t>(i / w);
      float g = in[i];
      float S = 0.0f, W = 0.0f;
      for (int dy = -3; dy <= 3; ++dy) {
        const float* row = in + clamp_index(y + dy, h) * w;
        for (int dx = -3; dx <= 3; ++dx) {
          float v = row[clamp_index(x + dx, w)];
          // A difference of 4.07 becomes 40.7, takes entry 40 and weighs exp(-0.5), about 0.61.
          float d = std::fabs(v - g) * 10.0f;
          // A distance too large to convert, or not a number, takes the last entry.
          size_t k = d < 400.0f ? static_cast<size_t>(d) : 400;
          float weight = t.spatial[static_cast<size_t>((dy + 3) * 7 + dx + 3)] * t.range[k];
          S += weight * v;
          W += weight;
        }
      }
      // For finite input the centre sample alone adds a weight of 1, so W can't be zero.
      out[i] = S / W;
    }
  });
}

}  // namespace

std::vector<float> smooth_plane(std::span<const float> values, uint64_t width, uint64_t height) {
  std::vector<float> in(values.begin(), values.end());
  if (values.size() != width * height || values.empty()) return in;
  Tables t = build_tables();
  std::vector<float> mid(in.size());
  bilateral_pass(t, in.data(), mid.data(), width, height);
  bilateral_pass(t, mid.data(), in.data(), width, height);
  return in;
}

}  // namespace bw
