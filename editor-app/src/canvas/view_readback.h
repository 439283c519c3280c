#pragma once
// Read-backs of a view composite for the tools: the composite reduced to a requested size, kept in a small
// cache of the image (the newest three sizes), and what the view keeps of a composite with its placement.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "gpu/error.h"
#include "raster/raster.h"

// The read-backs of one composite image, newest first, at most three sizes; emptied by a new image.
struct ReadBackCache {
  struct Entry {
    uint64_t width = 0, height = 0;
    RasterRgbaF32 image;
  };
  std::mutex mutex;
  std::deque<Entry> entries;
  void clear() {
    std::lock_guard lock(mutex);
    entries.clear();
  }
};

// The size a read-back request is served at: each side within 1..the image's side.
std::pair<uint64_t, uint64_t> read_back_size(uint64_t width, uint64_t height, uint64_t image_width,
                                             uint64_t image_height);

// The GPU reduction of the image to a size (the composite's own pass).
using ReduceFn = std::function<gpu::Result<RasterRgbaF32>(uint64_t width, uint64_t height)>;

// Serves a request from the cache or reduces the image and caches the result. `whole` tells whether the image
// is the whole document (at its origin, of its size): a window onto part of it is no source for the document at
// a size, and gives nothing without a word. A reduction that fails gives nothing and is logged "GPU: the
// composite could not be read back ({})" once: the calls of every frame after it that fail too stay silent until
// a read-back succeeds again. The cache lock is held from the lookup to the insertion, the GPU work included.
std::optional<RasterRgbaF32> read_back_cached(ReadBackCache& cache, uint64_t image_width, uint64_t image_height,
                                              bool whole, uint64_t width, uint64_t height, const ReduceFn& reduce);
