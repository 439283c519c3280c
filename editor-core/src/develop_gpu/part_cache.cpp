/*
 * Supplies float textures for developed and warped output, reusing those nobody else holds, and
 * makes blank transparent ones. take_output keeps one ring per kind, both tied to a single GPU
 * context.
 */
#include "develop_gpu/part_cache.h"

#include <algorithm>

#include "develop_gpu/bracket.h"
#include "gpu/dispatch.h"

namespace develop_gpu {

gpu::SharedTexture PartCache::take_output(const gpu::GpuContext& ctx, Ring which, uint64_t width, uint64_t height) {
  // Textures of an earlier context cannot be used in this one, so both rings are dropped, not just
  // the one asked for.
  if (ring_context != ctx.generation) {
    developed_ring.clear();
    warped_ring.clear();
    ring_context = ctx.generation;
  }
  std::vector<gpu::SharedTexture>& ring = which == Ring::Developed ? developed_ring : warped_ring;
  std::erase_if(ring, [&](const gpu::SharedTexture& t) { return !t || t->width != width || t->height != height; });
  // A count of 1 means only the ring still holds the texture, so overwriting it disturbs no
  // reader. Its old contents remain.
  for (const gpu::SharedTexture& t : ring)
    if (t.use_count() == 1) return t;
  if (ring.size() >= 2) ring.resize(2);
  ring.push_back(std::make_shared<gpu::GpuTexture>(
      gpu::GpuTexture::create(ctx.device, width, height, gpu::TextureFormat::Rgba32Float)));
  return ring.back();
}

void PartCache::clear() { *this = PartCache{}; }

gpu::Result<gpu::SharedTexture> blank_part_texture(uint64_t width, uint64_t height) {
  return in_gpu_bracket<gpu::SharedTexture>([&](const gpu::ContextRef& ctx) -> gpu::Result<gpu::SharedTexture> {
    // A zero side is raised to 1 so that the texture has a valid size.
    auto t = std::make_shared<gpu::GpuTexture>(
        gpu::GpuTexture::create(ctx->device, std::max<uint64_t>(width, 1), std::max<uint64_t>(height, 1),
                                gpu::TextureFormat::Rgba32Float));
    // A new image's texels are undefined until written: clear them so the part shows transparent.
    gpu::KernelBatch batch(ctx, 0);
    gpu::run_kernel_over(batch, "cmp_clear", {gpu::Binding::written(*t)}, t->width, t->height);
    batch.submit();
    return t;
  });
}

}  // namespace develop_gpu
