#pragma once
// What the on-screen part jobs keep between them: the output textures handed to the canvas (two rings, one for
// developed parts and one for warped ones) and the uploaded source region that pans inside it reuse.
#include <cstdint>
#include <mutex>
#include <vector>

#include "gpu/context.h"
#include "gpu/error.h"

namespace develop_gpu {

struct PartCache {
  enum class Ring : uint8_t { Developed = 0, Warped = 1 };

  std::vector<gpu::SharedTexture> developed_ring, warped_ring;
  // The rings' context: textures of another (a lost) context are never handed out again.
  uint64_t ring_context = 0;

  bool has_region = false;
  gpu::SharedTexture region;  // Rgba32Float, the linear source pixels of the region
  uint64_t region_key = 0;
  uint64_t sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;  // pixels of the reduced source frame, ends exclusive
  uint64_t region_context = 0;

  // A w x h Rgba32Float texture of the ring that nobody else holds; a new one when all are held (the ring keeps
  // at most three). A change of context empties both rings first.
  gpu::SharedTexture take_output(const gpu::GpuContext& ctx, Ring ring, uint64_t width, uint64_t height);
  // Drops every texture and the region.
  void clear();
};

// The cache as the coordinator and the part jobs share it: a job holds the lock for its whole work, the
// coordinator only tries it.
struct SharedPartCache {
  std::mutex lock;
  PartCache cache;
};

// A new w x h Rgba32Float texture holding transparent black, or the failure's kind.
gpu::Result<gpu::SharedTexture> blank_part_texture(uint64_t width, uint64_t height);

}  // namespace develop_gpu
