#include "gpu/lens_pass.h"

#include <algorithm>

#include "gpu/dev_params.h"

namespace gpu {

GpuTexture lens_tables(const GpuContext& ctx, const std::vector<float>& tab) {
  const uint64_t n = tab.size() / 4;
  GpuTexture t = GpuTexture::create(ctx.device, std::max<uint64_t>(n, 1), 4, TextureFormat::R32Float);
  if (n > 0) ctx.device->write_image(t.texture, 0, 0, uint32_t(n), 4, tab.data(), uint32_t(n * sizeof(float)));
  return t;
}

GpuTexture record_lens(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const std::vector<float>& prm,
                       const std::vector<float>& tab, const GpuTexture* luma) {
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  const GpuTexture tables = lens_tables(*batch.context, tab);
  // The kernel's switches, each on exactly when its own test of the parameters could pass.
  std::vector<uint32_t> steps{1u, 1u, 1u, luma ? 1u : 0u};
  if (const std::optional<LensParams> p = block_of<LensParams>(prm)) {
    const bool profile = p->profile_on != 0.0f, shared = profile && p->red_scale == 1.0f && p->blue_scale == 1.0f;
    steps = {shared, !shared, profile, luma ? 1u : 0u};
  }
  // Without the plane the kernel stores nothing there.
  const GpuTexture& luma_out = luma ? *luma : dummy_textures_init(*batch.context)[0];
  run_kernel_over(batch, "lens",
                  {Binding::read(source), Binding::written(out), Binding::buf(gpu_params_buffer(*batch.context, prm)),
                   Binding::read(tables), Binding::written(luma_out)},
                  (pool.width + LENS_RUN - 1) / LENS_RUN, pool.height, steps);
  return out;
}

}  // namespace gpu
