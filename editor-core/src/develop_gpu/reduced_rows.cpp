#include "develop_gpu/reduced_rows.h"

#include <utility>

#include "base/recent_results.h"
#include "gpu/dev_keys.h"
#include "gpu/seam.h"

namespace develop_gpu {

namespace {

constexpr size_t KEPT = 2;

RecentResults<SharedRows>& cache() {
  static RecentResults<SharedRows> kept(KEPT);
  return kept;
}

}  // namespace

SharedRows reduced_linear_rows(const LinearImage& image, uint64_t w1, uint64_t h1) {
  const uint64_t key = gpu::KeyHasher().u64(image.fingerprint()).u64(w1).u64(h1).finish();
  if (auto kept = cache().find(key)) return *kept;
  // Made without holding the cache: a reduction of a large photo takes a while and other sizes need not wait on it.
  if (gpu::Seam* s = gpu::seam()) s->rows_reduced(w1, h1);
  SharedRows rows = std::make_shared<const std::vector<Rgb>>(image.at_size(w1, h1));
  // Another caller may have made the same meanwhile: one copy is kept, and both get it.
  return cache().keep_first(key, std::move(rows));
}

size_t reduced_rows_kept() {
  return cache().size();
}

}  // namespace develop_gpu
