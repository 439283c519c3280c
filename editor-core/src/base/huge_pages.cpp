#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace huge_pages {

namespace {
constexpr size_t HUGE = size_t{2} << 20;
}

void* allocate(size_t bytes) {
  if (bytes < THRESHOLD) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  const size_t rounded = (bytes + HUGE - 1) / HUGE * HUGE;
  if (rounded < bytes) throw std::bad_alloc();
  void* p = std::aligned_alloc(HUGE, rounded);
  if (!p) throw std::bad_alloc();
  // Advice only: without huge pages the memory works as usual.
  madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void release(void* p, size_t) noexcept { std::free(p); }

}  // namespace huge_pages
