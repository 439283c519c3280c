#pragma once
// Synthetic photos with known truths for the decode-time measurements.
#include <tbb/task_arena.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "raster/pool.h"

namespace analysis_fixture {

using Rgb = std::array<float, 3>;

inline double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Stripes of period 32 whose edges are steps in square-root light blurred by a Gaussian of sigma across the
// edge. Blurred edges lean a little (0.1 px per row) so that every sub-pixel offset is sampled; sharp ones stand
// upright through pixel centres (the pixel on the edge holds the middle value).
inline std::vector<Rgb> blurred_stripes(uint64_t w, uint64_t h, double sigma) {
  std::vector<Rgb> px(w * h);
  const double lean = sigma > 0 ? 0.1 : 0.0, norm = std::sqrt(1.0 + lean * lean);
  auto step = [&](double d) { return sigma > 0 ? phi(d / sigma) : (d > 0 ? 1.0 : d == 0 ? 0.5 : 0.0); };
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) - lean * static_cast<double>(y);
      const double base = std::floor(u / 32.0) * 32.0;
      double s = 0.3;
      for (double e = base - 32; e <= base + 64; e += 32) {
        s += 0.4 * step((u - (e + 8)) / norm);
        s -= 0.4 * step((u - (e + 24)) / norm);
      }
      const float v = static_cast<float>(s * s);
      px[y * w + x] = {v, v, v};
    }
  return px;
}

// A smooth horizontal brightness gradient in log light with photon noise of variance k * y, the same in each
// channel so that every luminance sees it whole.
inline std::vector<Rgb> noisy_gradient(uint64_t w, uint64_t h, double k, double lo, double hi, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0.0, 1.0);
  std::vector<Rgb> px(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const double t = static_cast<double>(x) / static_cast<double>(w - 1);
      const double m = lo * std::pow(hi / lo, t);
      const float v = static_cast<float>(m + std::sqrt(k * m) * n(rng));
      px[y * w + x] = {v, v, v};
    }
  return px;
}

// Runs f with the pool limited to one thread.
template <class F>
auto on_one_thread(F&& f) {
  tbb::task_arena arena(1);
  decltype(f()) out{};
  arena.execute([&] {
    pool::set_in_pool(true);
    out = f();
    pool::set_in_pool(false);
  });
  return out;
}

}  // namespace analysis_fixture
