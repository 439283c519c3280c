#include "gpu/lens_pass.h"

namespace gpu {

GpuTexture record_lens(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const std::vector<float>& prm,
                       const std::vector<float>& tab) {
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  run_kernel(batch, "lens",
             {Binding::read(source), Binding::written(out), Binding::buf(gpu_params_buffer(*batch.context, prm)),
              Binding::buf(gpu_params_buffer(*batch.context, tab))},
             static_cast<uint32_t>((pool.width + 15) / 16), static_cast<uint32_t>((pool.height + 15) / 16));
  return out;
}

}  // namespace gpu
