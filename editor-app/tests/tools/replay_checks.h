#pragma once
// What the tools' replay tests compare: a hash of a raster's pixels (FNV-1a over its bytes, rows top first), and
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
