#include "raster/tile.h"
#include "raster/plane_recycling.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace tile_detail {

namespace {
std::atomic<uint64_t> g_serial{0};
std::atomic<size_t> g_live_bytes{0};

// Freed tile buffers are kept for reuse up to a cap: a fresh buffer from the system costs a page fault per
// 4 KiB on first touch, which made whole-raster conversions several times slower than copying the bytes. The cap
// holds the float form of a 6000 x 4000 image (384 MB), so that converting a large raster again and again reuses
// its buffers; memory pressure gives them all back (trim_recycled_tiles).
constexpr size_t RECYCLE_CAP = size_t(512) << 20;
// Working planes are kept apart under a cap of their own: a blur of a 6000 x 4000 layer works in four of 96 MB,
// and mapping them fresh on every run cost as much as the blur itself.
constexpr size_t PLANE_CAP = size_t(400) << 20;
struct Recycler {
  std::mutex lock;
  std::vector<void*> free[4];  // by element size: 2, 4, 8, 16 bytes
  size_t bytes = 0;
  std::vector<std::pair<void*, size_t>> planes;
  size_t plane_bytes = 0;
};
Recycler& recycler() {
  static Recycler* r = new Recycler;
  return *r;
}
// Fresh buffers are private anonymous mappings: the system hands them out as zero pages and backs a page only when
// it is written. A tile filled with zero and then written in a few rows (a small layer on its canvas, the edge
// tiles of an image) so costs the pages it touches, not its whole 512 KiB; reading the rest maps nothing. (The
// allocator's calloc gives the same only while it serves these sizes by mapping, which stops after the first large
// free; it then clears the whole buffer.)
// A buffer its caller writes whole at once is backed in the one call: a fault per page costs more than the
// system's own loop over them (several times more in a virtual machine).
// Buffers written whole come several to a range of 2 MiB huge pages where the system has them: backed a huge
// page at a time, one fault and one clear per 2 MiB instead of per 4 KiB, many times cheaper (a 24-megapixel
// photo's tiles are 192 MB, and backing them page by page cost more than its decode on a virtual machine). Each
// buffer is its own part of the range and goes back on its own (the system then splits the huge page).
constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t CARVED_RANGE = 2 * HUGE_PAGE;
struct Carver {
  std::mutex lock;
  char* next = nullptr;
  size_t left = 0;
};
// A fresh range on huge pages, backed at once; null when the system refuses the mapping.
char* huge_range() {
  void* raw = ::mmap(nullptr, CARVED_RANGE + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t at = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  if (at > start) ::munmap(raw, at - start);
  const uintptr_t end = start + CARVED_RANGE + HUGE_PAGE;
  if (end > at + CARVED_RANGE) ::munmap(reinterpret_cast<void*>(at + CARVED_RANGE), end - (at + CARVED_RANGE));
  char* p = reinterpret_cast<char*>(at);
  ::madvise(p, CARVED_RANGE, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // Backed now, in huge pages where there are; without them, still in the one call.
  ::madvise(p, CARVED_RANGE, MADV_POPULATE_WRITE);
#endif
  return p;
}
void* carve_buffer(size_t bytes) {
  if (CARVED_RANGE % bytes != 0) return nullptr;
  static Carver* c = new Carver;
  std::lock_guard<std::mutex> g(c->lock);
  if (c->left < bytes) {
    char* r = huge_range();
    if (!r) return nullptr;
    c->next = r;
    c->left = CARVED_RANGE;
  }
  void* p = c->next;
  c->next += bytes;
  c->left -= bytes;
  return p;
}

void* map_buffer(size_t bytes, bool written_whole) {
  if (written_whole && bytes >= (size_t{256} << 10))
    if (void* p = carve_buffer(bytes)) return p;
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (written_whole ? MAP_POPULATE : 0);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}
void unmap_buffer(void* p, size_t bytes) { ::munmap(p, bytes); }

int bucket_of(size_t bytes) {
  switch (bytes) {
    case TILE_SAMPLES * 2: return 0;
    case TILE_SAMPLES * 4: return 1;
    case TILE_SAMPLES * 8: return 2;
    case TILE_SAMPLES * 16: return 3;
    default: return -1;
  }
}
}  // namespace

size_t recycled_tile_bytes() {
  Recycler& r = recycler();
  std::lock_guard<std::mutex> g(r.lock);
  return r.bytes;
}

size_t recycled_plane_bytes() {
  Recycler& r = recycler();
  std::lock_guard<std::mutex> g(r.lock);
  return r.plane_bytes;
}

void trim_recycled_tiles() {
  std::vector<std::pair<void*, size_t>> all, planes;
  {
    Recycler& r = recycler();
    std::lock_guard<std::mutex> g(r.lock);
    for (int b = 0; b < 4; ++b) {
      for (void* p : r.free[b]) all.emplace_back(p, TILE_SAMPLES << (b + 1));
      r.free[b].clear();
    }
    r.bytes = 0;
    planes.swap(r.planes);
    r.plane_bytes = 0;
  }
  for (auto& [p, bytes] : all) unmap_buffer(p, bytes);
  for (auto& [p, bytes] : planes) std::free(p);
}

void* take_plane_buffer(size_t bytes) {
  Recycler& r = recycler();
  std::lock_guard<std::mutex> g(r.lock);
  for (size_t i = 0; i < r.planes.size(); ++i) {
    if (r.planes[i].second != bytes) continue;
    void* p = r.planes[i].first;
    r.planes.erase(r.planes.begin() + static_cast<ptrdiff_t>(i));
    r.plane_bytes -= bytes;
    return p;
  }
  return nullptr;
}

bool keep_plane_buffer(void* p, size_t bytes) {
  Recycler& r = recycler();
  std::lock_guard<std::mutex> g(r.lock);
  // The newest size is the likeliest to be asked for again: older ones make room for it.
  while (!r.planes.empty() && r.plane_bytes + bytes > PLANE_CAP) {
    std::free(r.planes.front().first);
    r.plane_bytes -= r.planes.front().second;
    r.planes.erase(r.planes.begin());
  }
  if (r.plane_bytes + bytes > PLANE_CAP) return false;
  r.planes.emplace_back(p, bytes);
  r.plane_bytes += bytes;
  return true;
}

uint64_t next_serial() { return g_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

void* alloc_samples(size_t bytes, bool zeroed, bool written_whole) {
  void* p = nullptr;
  if (int b = bucket_of(bytes); b >= 0) {
    Recycler& r = recycler();
    std::lock_guard<std::mutex> g(r.lock);
    if (!r.free[b].empty()) {
      p = r.free[b].back();
      r.free[b].pop_back();
      r.bytes -= bytes;
    }
  }
  if (p) {
    if (zeroed) std::memset(p, 0, bytes);
  } else {
    p = map_buffer(bytes, written_whole);
  }
  g_live_bytes.fetch_add(bytes, std::memory_order_relaxed);
  return p;
}

void free_samples(void* p, size_t bytes) {
  if (!p) return;
  g_live_bytes.fetch_sub(bytes, std::memory_order_relaxed);
  std::vector<std::pair<void*, size_t>> evicted;
  if (int b = bucket_of(bytes); b >= 0) {
    Recycler& r = recycler();
    std::lock_guard<std::mutex> g(r.lock);
    // Buffers of the size freed now are the likeliest to be asked for next: make room by giving back other
    // sizes first, so that one large conversion does not leave the cache full of a size nobody wants.
    for (int other = 0; other < 4 && r.bytes + bytes > RECYCLE_CAP; ++other) {
      if (other == b) continue;
      const size_t size = TILE_SAMPLES << (other + 1);
      while (!r.free[other].empty() && r.bytes + bytes > RECYCLE_CAP) {
        evicted.emplace_back(r.free[other].back(), size);
        r.free[other].pop_back();
        r.bytes -= size;
      }
    }
    if (r.bytes + bytes <= RECYCLE_CAP) {
      r.free[b].push_back(p);
      r.bytes += bytes;
      p = nullptr;
    }
  }
  for (auto& [e, size] : evicted) unmap_buffer(e, size);
  if (p) unmap_buffer(p, bytes);
}

Block* new_block(void* samples, size_t bytes) {
  Block* b = new Block;
  b->serial = next_serial();
  b->samples = samples;
  b->bytes = static_cast<uint32_t>(bytes);
  return b;
}

void release_weak(Block* b) {
  if (b->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
}

void release_strong(Block* b) {
  if (b->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    free_samples(b->samples, b->bytes);
    b->samples = nullptr;
    release_weak(b);
  }
}

size_t live_tile_bytes() { return g_live_bytes.load(std::memory_order_relaxed); }

}  // namespace tile_detail
