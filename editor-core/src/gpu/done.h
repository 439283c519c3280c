#pragma once
// The completion thread "gpu-done", the repaint hook it calls, and the process-wide release of cached GPU
// memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "gpu/submit.h"

namespace gpu {

// The completion thread calls platform::repaint_hook when submitted work has finished.
void hand_to_done_thread(uint64_t index, std::shared_ptr<FinishedAt> finished_at);
bool done_notices_active();
// Whether the completion thread has been started (tests).
bool done_thread_started();

struct MemoryReport {
  uint64_t live_bytes = 0;
  uint64_t pool_idle_bytes = 0;
};
MemoryReport memory_report();

// Caches of other subsystems that hold GPU images, in the order the release operations empty them.
enum class CachedGpuImages : uint8_t {
  PassSequenceImage,     // emptied by trim
  RecentDevelopSources,  // emptied by trim
  ReducedFrameMaps,
  HazeFrames,
  BwImages,
  ModelFrames,
  PassDriverImages,
  AutoMaskFrame,
  AutoMaskRefs,
  LayerTextures,
  Count
};
// Registers the function that empties one cache under its own lock (one per cache; a later call replaces it).
void register_cached_gpu_images(CachedGpuImages which, std::function<void()> empty);

void trim();
void release_cached_resources();

}  // namespace gpu
