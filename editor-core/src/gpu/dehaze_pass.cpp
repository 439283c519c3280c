#include "gpu/dehaze_pass.h"

namespace gpu {

std::optional<GpuTexture> record_dehaze(KernelBatch& batch, TexturePool& pool, GpuTexture& input,
                                        const HazePlanes& haze, float amount, const GpuTexture* masks) {
  if (haze.context != pool.context->generation || (amount == 0.0f && !masks)) return std::nullopt;
  for (const GpuTexture* p : haze.planes)
    if (!p) return std::nullopt;
  const GpuContext& ctx = *batch.context;
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  const std::vector<float> prm = {static_cast<float>(pool.x0), static_cast<float>(pool.y0),
                                  static_cast<float>(pool.full_width), static_cast<float>(pool.full_height), amount,
                                  masks ? 1.0f : 0.0f};
  run_kernel(batch, "dehaze",
             {Binding::read(input), Binding::read(*haze.planes[0]), Binding::written(out),
              Binding::buf(gpu_params_buffer(ctx, prm)), Binding::read(masks ? *masks : dummy_textures_init(ctx)[0]),
              Binding::read(*haze.planes[1]), Binding::read(*haze.planes[2]), Binding::read(*haze.planes[3]),
              Binding::read(*haze.planes[4])},
             static_cast<uint32_t>((pool.width + 15) / 16), static_cast<uint32_t>((pool.height + 15) / 16));
  pool.give_back(std::move(input));
  return out;
}

}  // namespace gpu
