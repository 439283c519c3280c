#include "base/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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
  std::vector<std::pair<void*, size_t>> given_back;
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
    // No block of the size: kept blocks go back to the system until they cover it (the smallest one that does
    // alone, else the largest first), so that the kernel hands the new block the pages just freed. Otherwise its
    // pages come from memory nobody used for a while, which a virtual machine's host may have taken back: making
    // those again costs about ten times as much.
    std::sort(k.blocks.begin(), k.blocks.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    auto one = std::find_if(k.blocks.begin(), k.blocks.end(), [&](const auto& b) { return b.second >= size; });
    size_t freed = 0;
    while (freed < size && !k.blocks.empty()) {
      auto it = one != k.blocks.end() ? one : k.blocks.end() - 1;
      freed += it->second;
      k.bytes -= it->second;
      given_back.push_back(*it);
      k.blocks.erase(it);
      one = k.blocks.end();
    }
  }
  for (auto& b : given_back) std::free(b.first);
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

void discard(const void* begin, size_t bytes) noexcept {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t a = reinterpret_cast<uintptr_t>(begin), e = a + bytes;
  const uintptr_t from = (a + page - 1) / page * page, to = e / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

size_t kept_bytes() noexcept {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.bytes;
}

}  // namespace huge_pages
