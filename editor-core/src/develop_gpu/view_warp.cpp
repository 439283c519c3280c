/*
 * Resamples a texture through a homography with one kernel run inside a GPU bracket. The output
 * texture comes from the cache's ring or is created, the matrix goes into a parameter buffer, and
 * the batch is submitted before the texture is returned.
 */
#include "develop_gpu/view_warp.h"

#include <array>

#include "develop_gpu/bracket.h"
#include "gpu/dispatch.h"
#include "gpu/param_block.h"

namespace develop_gpu {

namespace {

// The kernel's parameter block: the homography from an output pixel to the source, by rows.
struct ViewWarpParams {
  std::array<float, 9> homography;
};

}  // namespace

gpu::Result<gpu::SharedTexture> run_view_warp(const gpu::GpuTexture& source, uint64_t width, uint64_t height,
                                              const std::array<double, 9>& homography, PartCache* cache) {
  return in_gpu_bracket<gpu::SharedTexture>([&](const gpu::ContextRef& ctx) -> gpu::Result<gpu::SharedTexture> {
    gpu::SharedTexture out;
    // Ring textures are taken when the cache carries this context's generation; with another
    // generation or no cache, a new texture is made on the current device.
    if (cache && cache->ring_context == ctx->generation)
      out = cache->take_output(*ctx, PartCache::Ring::Warped, width, height);
    else
      out = std::make_shared<gpu::GpuTexture>(
          gpu::GpuTexture::create(ctx->device, width, height, gpu::TextureFormat::Rgba32Float));
    ViewWarpParams prm{};
    // Narrowed to float in the same row order, since the parameter block holds floats.
    for (size_t i = 0; i < 9; ++i) prm.homography[i] = static_cast<float>(homography[i]);
    gpu::KernelBatch batch(ctx, 0);
    gpu::run_kernel_over(batch, "view_warp",
                         {gpu::Binding::read(source), gpu::Binding::written(*out),
                          gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, gpu::floats_of(prm)))},
                         width, height);
    batch.submit();
    return out;
  });
}

}  // namespace develop_gpu
