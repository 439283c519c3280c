#pragma once
// What the tools' replay tests compare: a textured photo, a hash of a raster's pixels (FNV-1a over its bytes, rows top first), and
// a body run with every pool loop on the calling thread alone, so pooled and single-threaded results can be
// compared.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <tbb/task_arena.h>

#include "raster/pool.h"
#include "raster/raster.h"

namespace replay_checks {

// A textured photo: smooth gradients with a fine weave, so the tools have something to move (values wrap in
// 16 bits on large sizes).
inline RasterRgba16 textured_photo(uint64_t w, uint64_t h) {
  RasterRgba16 px = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint16_t weave = static_cast<uint16_t>(((x * 7 + y * 3) % 11) * 900);
      px.pixel_mut(x, y) = Rgba16{static_cast<uint16_t>(x * 250 + weave), static_cast<uint16_t>(y * 300 + 4000),
                                  static_cast<uint16_t>(60000 - x * 120 - y * 100), 65535};
    }
  return px;
}

inline uint64_t hash_bytes(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

template <class T>
uint64_t content_hash(const Raster<T>& r) {
  const std::vector<T> v = r.to_vec();
  return hash_bytes(v.data(), v.size() * sizeof(T));
}

inline void on_one_thread(const std::function<void()>& body) {
  tbb::task_arena arena(1);
  arena.execute([&] {
    pool::set_in_pool(true);
    body();
    pool::set_in_pool(false);
  });
}

}  // namespace replay_checks
