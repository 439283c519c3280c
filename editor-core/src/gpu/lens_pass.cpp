#include "gpu/lens_pass.h"

#include "gpu/dev_params.h"

namespace gpu {

GpuTexture record_lens(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const std::vector<float>& prm,
                       const std::vector<float>& tab) {
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  // The kernel's switches, each on exactly when its own test of the parameters could pass.
  std::vector<uint32_t> steps;
  if (const std::optional<LensParams> p = block_of<LensParams>(prm)) {
    const bool profile = p->profile_on != 0.0f, shared = profile && p->red_scale == 1.0f && p->blue_scale == 1.0f;
    steps = {shared, !shared, profile};
  }
  run_kernel(batch, "lens",
             {Binding::read(source), Binding::written(out), Binding::buf(gpu_params_buffer(*batch.context, prm)),
              Binding::buf(gpu_params_buffer(*batch.context, tab))},
             static_cast<uint32_t>((pool.width + 15) / 16), static_cast<uint32_t>((pool.height + 15) / 16), steps);
  return out;
}

}  // namespace gpu
