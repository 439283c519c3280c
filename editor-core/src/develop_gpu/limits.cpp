/*
 * Keeps one process-wide set of limits behind a mutex: readers take a copy, and a scoped object
 * swaps in another set and restores the previous one.
 */
#include "develop_gpu/limits.h"

#include <algorithm>
#include <mutex>

namespace develop_gpu {

namespace {
std::mutex g_lock;
Limits g_limits;
}  // namespace

Limits limits() {
  std::lock_guard lk(g_lock);
  return g_limits;
}

uint64_t piece_pixels(uint32_t at_once) {
  const Limits l = limits();
  // The max treats a count of 0 as 1. With the defaults, 536870912 / 1 / 136 gives 3947580 pixels,
  // below the single-frame ceiling.
  const uint64_t share = l.piece_bytes / std::max<uint32_t>(at_once, 1) / WORKING_BYTES_PER_PIXEL;
  return std::max<uint64_t>(1, std::min(l.single_frame_pixels, share));
}

uint64_t texture_side(uint64_t device_side) {
  const Limits l = limits();
  return l.texture_side ? std::min<uint64_t>(*l.texture_side, device_side) : device_side;
}

ScopedLimits::ScopedLimits(Limits l) {
  std::lock_guard lk(g_lock);
  saved_ = g_limits;
  g_limits = l;
}

ScopedLimits::~ScopedLimits() {
  std::lock_guard lk(g_lock);
  g_limits = saved_;
}

}  // namespace develop_gpu
