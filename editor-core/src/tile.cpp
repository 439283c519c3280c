/*
 * Allocates and frees tile sample memory, counts its live bytes, and manages the two reference
 * counts of the block that owns it.
 */
#include "tile.h"

#include <cstdlib>

namespace tile_detail {

namespace {
std::atomic<uint64_t> g_serial{0};
std::atomic<size_t> g_live_bytes{0};
}  // namespace

// fetch_add returns the old value, so serials start at 1.
uint64_t next_serial() { return g_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

void* alloc_samples(size_t bytes, bool zeroed) {
  void* p = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  g_live_bytes.fetch_add(bytes, std::memory_order_relaxed);
  return p;
}

void free_samples(void* p, size_t bytes) {
  if (!p) return;
  std::free(p);
  g_live_bytes.fetch_sub(bytes, std::memory_order_relaxed);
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
  // acq_rel makes the other holders' earlier writes visible before the samples are freed.
  if (b->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    free_samples(b->samples, b->bytes);
    b->samples = nullptr;
    // The strong holders share one weak count, given up last so that the block outlives its
    // samples while weak holders remain.
    release_weak(b);
  }
}

size_t live_tile_bytes() { return g_live_bytes.load(std::memory_order_relaxed); }

}  // namespace tile_detail
