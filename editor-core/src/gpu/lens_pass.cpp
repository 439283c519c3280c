#include "gpu/lens_pass.h"

#include <algorithm>

#include "gpu/dev_params.h"

namespace gpu {

GpuTexture lens_tables(const GpuContext& ctx, const std::vector<float>& tab) {
  const uint64_t n = tab.size() / 4;
  GpuTexture t = GpuTexture::create(ctx.device, std::max<uint64_t>(n, 1), 4, TextureFormat::Rg32Float);
  if (n > 0) {
    // Texel i holds entries i and i + 1, the two a lookup between them mixes: one load a lookup.
    std::vector<float> pairs(n * 4 * 2);
    for (uint64_t row = 0; row < 4; ++row)
      for (uint64_t i = 0; i < n; ++i) {
        pairs[(row * n + i) * 2] = tab[row * n + i];
        pairs[(row * n + i) * 2 + 1] = tab[row * n + std::min(i + 1, n - 1)];
      }
    ctx.device->write_image(t.texture, 0, 0, uint32_t(n), 4, pairs.data(), uint32_t(n * 2 * sizeof(float)));
  }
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
