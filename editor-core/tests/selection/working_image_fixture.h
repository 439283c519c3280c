#pragma once
// Small images and a one-thread runner shared by the selection tools' engine tests.
#include <tbb/task_arena.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "raster/pool.h"
#include "selection/working_image.h"

namespace tools_fixture {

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

// A w x h triple image from a function of (x, y).
inline RgbTriples triples(uint64_t w, uint64_t h, const std::function<PremultipliedRgb(uint64_t, uint64_t)>& f) {
  RgbTriples out(static_cast<size_t>(w * h));
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) out[y * w + x] = f(x, y);
  return out;
}

// Deterministic noise in [0, 1).
inline float hash01(uint64_t x, uint64_t y, uint64_t salt = 0) {
  uint64_t v = x * 0x9E3779B97F4A7C15ull ^ (y + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull ^ salt;
  v ^= v >> 31;
  v *= 0x94D049BB133111EBull;
  v ^= v >> 29;
  return static_cast<float>(v >> 40) / static_cast<float>(1ull << 24);
}

}  // namespace tools_fixture
