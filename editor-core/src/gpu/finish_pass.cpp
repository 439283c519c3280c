#include "gpu/finish_pass.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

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

GpuTexture finish_tables(const GpuContext& ctx, const std::vector<float>& prm) {
  const std::optional<FinishParams> p = block_of<FinishParams>(prm);
  const size_t hues = std::tuple_size_v<decltype(FinishParams::hues)>;
  const size_t gains = std::tuple_size_v<decltype(FinishParams::chroma_gain)>;
  const size_t w = hues + 2;
  std::vector<float> texels(w * 2 * 4, 0.0f);
  if (p) {
    for (size_t x = 0; x < w; ++x) {
      const FinishHueEdit& e = p->hues[x % hues];
      std::copy_n(std::array{e.hue_shift, e.chroma, e.lightness}.data(), 3, &texels[x * 4]);
    }
    for (size_t x = 0; x + 1 < gains; ++x) {
      texels[(w + x) * 4] = p->chroma_gain[x];
      texels[(w + x) * 4 + 1] = p->chroma_gain[x + 1];
    }
  }
  GpuTexture t = GpuTexture::create(ctx.device, w, 2, TextureFormat::Rgba32Float);
  ctx.device->write_image(t.texture, 0, 0, uint32_t(w), 2, texels.data(), uint32_t(w * 4 * sizeof(float)));
  return t;
}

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
  // Without masks the plane is never read, nor the tables without the rendering; the colour stands in for them
  // as a texture of their format.
  const GpuTexture& m = masks ? *masks : input;
  const std::vector<uint32_t> steps = finish_steps(prm);
  const bool rendering = steps.size() <= 2 || steps[2] != 0;
  std::optional<GpuTexture> tables;
  if (rendering) tables = finish_tables(ctx, prm);
  run_kernel(batch, "finish",
             {Binding::read(input), Binding::written(*target), Binding::buf(gpu_params_buffer(ctx, prm)),
              Binding::read(m), Binding::read(tables ? *tables : input)},
             static_cast<uint32_t>((w + FINISH_GROUP_W - 1) / FINISH_GROUP_W),
             static_cast<uint32_t>((h + FINISH_GROUP_H - 1) / FINISH_GROUP_H), steps);
  return target;
}

}  // namespace gpu
