#include "develop_gpu/reduced_rows.h"

#include <mutex>
#include <utility>

#include "gpu/dev_keys.h"
#include "gpu/seam.h"

namespace develop_gpu {

namespace {

constexpr size_t KEPT = 2;

struct Entry {
  uint64_t key = 0;
  SharedRows rows;
};

struct RowsCache {
  std::mutex lock;
  std::vector<Entry> entries;  // newest first
};

RowsCache& cache() {
  static RowsCache c;
  return c;
}

}  // namespace

SharedRows reduced_linear_rows(const LinearImage& image, uint64_t w1, uint64_t h1) {
  const uint64_t key = gpu::KeyHasher().u64(image.fingerprint()).u64(w1).u64(h1).finish();
  {
    std::lock_guard lk(cache().lock);
    for (const Entry& e : cache().entries)
      if (e.key == key) return e.rows;
  }
  // Made outside the lock: a reduction of a large photo takes a while and other sizes need not wait on it.
  if (gpu::Seam* s = gpu::seam()) s->rows_reduced(w1, h1);
  SharedRows rows = std::make_shared<const std::vector<Rgb>>(image.at_size(w1, h1));
  std::lock_guard lk(cache().lock);
  auto& e = cache().entries;
  for (const Entry& other : e)
    if (other.key == key) return other.rows;  // made meanwhile by another caller: keep one copy
  if (e.size() >= KEPT) e.resize(KEPT - 1);
  e.insert(e.begin(), Entry{key, rows});
  return rows;
}

size_t reduced_rows_kept() {
  std::lock_guard lk(cache().lock);
  return cache().entries.size();
}

}  // namespace develop_gpu
