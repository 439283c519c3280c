/*
 * Clamps a requested size, looks it up in the cache and runs the caller's reduction on a miss. The
 * failure flag is process-wide, so all caches share it.
 */
#include "canvas/view_readback.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "shell/logfile.h"

// Raising an image side of 0 to 1 keeps the clamp's bounds in order. For an image 800 wide, 0
// gives 1 and 5000 gives 800.
std::pair<uint64_t, uint64_t> read_back_size(uint64_t width, uint64_t height, uint64_t image_width,
                                             uint64_t image_height) {
  return {std::clamp<uint64_t>(width, 1, std::max<uint64_t>(image_width, 1)),
          std::clamp<uint64_t>(height, 1, std::max<uint64_t>(image_height, 1))};
}

namespace {
// Whether the last reduction failed: the panels and tools ask every frame, and one failure stands for them all.
std::atomic<bool> g_failing{false};
}  // namespace

std::optional<RasterRgbaF32> read_back_cached(ReadBackCache& cache, uint64_t image_width, uint64_t image_height,
                                              bool whole, uint64_t width, uint64_t height, const ReduceFn& reduce) {
  if (!whole) return std::nullopt;
  const auto [w, h] = read_back_size(width, height, image_width, image_height);
  // The mutex is not recursive, so `reduce` must not use this cache.
  std::lock_guard lock(cache.mutex);
  for (const ReadBackCache::Entry& e : cache.entries)
    if (e.width == w && e.height == h) return e.image;
  gpu::Result<RasterRgbaF32> r = reduce(w, h);
  if (!r) {
    if (!g_failing.exchange(true))
      logfile::log("GPU: the composite could not be read back (" + std::string(gpu::to_string(r.error())) + ")");
    return std::nullopt;
  }
  g_failing.store(false);
  // Copied, because the result itself is moved out below. Hits do not reorder entries.
  cache.entries.push_front({w, h, *r});
  while (cache.entries.size() > 3) cache.entries.pop_back();
  return std::move(*r);
}
