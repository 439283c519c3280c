#include "gpu/finish_pass.h"

#include <memory>

namespace gpu {

SharedTexture record_finish(KernelBatch& batch, TexturePool& pool, const GpuTexture& input,
                            const std::vector<float>& prm, const GpuTexture* masks, SharedTexture target) {
  const GpuContext& ctx = *batch.context;
  uint64_t w = pool.width, h = pool.height;
  if (target) {
    w = target->width;
    h = target->height;
  } else {
    target = std::make_shared<GpuTexture>(pool.take(TextureFormat::Rgba32Float));
  }
  const GpuTexture& m = masks ? *masks : dummy_textures_init(ctx)[0];
  run_kernel(batch, "finish",
             {Binding::read(input), Binding::written(*target), Binding::buf(gpu_params_buffer(ctx, prm)),
              Binding::read(m)},
             static_cast<uint32_t>((w + 15) / 16), static_cast<uint32_t>((h + 15) / 16));
  return target;
}

}  // namespace gpu
