#include "gpu/finish_pass.h"

#include <memory>

#include "gpu/dev_params.h"

namespace gpu {

namespace {

// The kernel's step switches from its parameters, in the order of its specialisation constants: each is on
// exactly when the kernel's own test of the parameter could pass, so the pixels are those of the full kernel.
std::vector<uint32_t> finish_steps(const std::vector<float>& prm) {
  const std::optional<FinishParams> p = block_of<FinishParams>(prm);
  if (!p) return {};
  const bool masks = p->masks_on > 0.5f;
  const bool color = p->mono < 0.5f;
  return {p->ends_on > 0.5f || masks,  masks,
          !(p->rendering_on < 0.5f),   !(p->palette_on < 0.5f) || masks,
          p->nature != 0.0f,           p->vibrance != 0.0f,
          p->bands_on > 0.5f,          color,
          !color && p->toning_on > 0.5f};
}

}  // namespace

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
  // Without masks the plane is never read; the colour stands in as a texture of its format.
  const GpuTexture& m = masks ? *masks : input;
  run_kernel(batch, "finish",
             {Binding::read(input), Binding::written(*target), Binding::buf(gpu_params_buffer(ctx, prm)),
              Binding::read(m)},
             static_cast<uint32_t>((w + FINISH_GROUP_W - 1) / FINISH_GROUP_W),
             static_cast<uint32_t>((h + FINISH_GROUP_H - 1) / FINISH_GROUP_H), finish_steps(prm));
  return target;
}

}  // namespace gpu
