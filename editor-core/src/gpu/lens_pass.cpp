#include "gpu/lens_pass.h"

namespace gpu {

GpuTexture record_lens(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const std::vector<float>& prm,
                       const std::vector<float>& tab) {
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  // The kernel's switches, each on exactly when its own test of the parameters could pass.
  std::vector<uint32_t> steps;
  if (prm.size() > 20) {
    const bool profile = prm[11] != 0.0f, shared = profile && prm[7] == 1.0f && prm[20] == 1.0f;
    steps = {shared, !shared, profile};
  }
  run_kernel(batch, "lens",
             {Binding::read(source), Binding::written(out), Binding::buf(gpu_params_buffer(*batch.context, prm)),
              Binding::buf(gpu_params_buffer(*batch.context, tab))},
             static_cast<uint32_t>((pool.width + 15) / 16), static_cast<uint32_t>((pool.height + 15) / 16), steps);
  return out;
}

}  // namespace gpu
