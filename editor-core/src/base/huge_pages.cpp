#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace huge_pages {

namespace {

constexpr size_t HUGE = size_t{2} << 20;
// At most this many blocks and bytes are kept: about the planes one demosaic of a large photo has alive at once.
constexpr size_t KEEP_BLOCKS = 8;
constexpr size_t KEEP_BYTES = size_t{1} << 30;

size_t rounded(size_t bytes) { return (bytes + HUGE - 1) / HUGE * HUGE; }

struct Kept {
  std::mutex mutex;
  std::vector<std::pair<void*, size_t>> blocks;
  size_t bytes = 0;
};
Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

}  // namespace

void* allocate(size_t bytes) {
  if (bytes < THRESHOLD) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  const size_t size = rounded(bytes);
  if (size < bytes) throw std::bad_alloc();
  {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    for (size_t i = 0; i < k.blocks.size(); ++i)
      if (k.blocks[i].second == size) {
        void* p = k.blocks[i].first;
        k.blocks.erase(k.blocks.begin() + static_cast<std::ptrdiff_t>(i));
        k.bytes -= size;
        return p;
      }
  }
  void* p = std::aligned_alloc(HUGE, size);
  if (!p) throw std::bad_alloc();
  // Advice only: without huge pages the memory works as usual.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void release(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes >= THRESHOLD) {
    const size_t size = rounded(bytes);
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.blocks.size() < KEEP_BLOCKS && k.bytes + size <= KEEP_BYTES) {
      try {
        k.blocks.emplace_back(p, size);
        k.bytes += size;
        return;
      } catch (...) {
      }
    }
  }
  std::free(p);
}

void trim() noexcept {
  std::vector<std::pair<void*, size_t>> blocks;
  {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    blocks.swap(k.blocks);
    k.bytes = 0;
  }
  for (auto& b : blocks) std::free(b.first);
}

size_t kept_bytes() noexcept {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.bytes;
}

}  // namespace huge_pages
