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

// Where finish_steps puts the switches of the steps that read the tables.
constexpr size_t STEP_RENDERING = 2, STEP_BANDS = 6, STEP_TONING = 8;

}  // namespace

GpuTexture finish_tables(const GpuContext& ctx, const std::vector<float>& prm) {
  const std::optional<FinishParams> p = block_of<FinishParams>(prm);
  const size_t hues = std::tuple_size_v<decltype(FinishParams::hues)>;
  const size_t gains = std::tuple_size_v<decltype(FinishParams::chroma_gain)>;
  const size_t bands = std::tuple_size_v<decltype(FinishParams::bands)>;
  const size_t steps = std::tuple_size_v<decltype(FinishParams::toning)>;
  const size_t w = std::max({hues + 2, gains, bands + 1, steps});
  std::vector<float> texels(w * 4 * 4, 0.0f);
  auto put = [&](size_t row, size_t x, float a, float b, float c) {
    float* t = &texels[(row * w + x) * 4];
    t[0] = a;
    t[1] = b;
    t[2] = c;
  };
  if (p) {
    for (size_t x = 0; x < hues + 2; ++x) {
      const FinishHueEdit& e = p->hues[x % hues];
      put(0, x, e.hue_shift, e.chroma, e.lightness);
    }
    for (size_t x = 0; x + 1 < gains; ++x) put(1, x, p->chroma_gain[x], p->chroma_gain[x + 1], 0.0f);
    for (size_t x = 0; x < bands + 1; ++x) {
      const FinishHueEdit& e = p->bands[x % bands];
      put(2, x, e.hue_shift, e.chroma, e.lightness);
    }
    for (size_t x = 0; x < steps; ++x) put(3, x, p->toning[x].a, p->toning[x].b, p->toning[x].lightness);
  }
  GpuTexture t = GpuTexture::create(ctx.device, w, 4, TextureFormat::Rgba32Float);
  ctx.device->write_image(t.texture, 0, 0, uint32_t(w), 4, texels.data(), uint32_t(w * 4 * sizeof(float)));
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
  // Without masks the plane is never read, nor the tables without the rendering, the bands or the toning; the
  // colour stands in for them as a texture of their format.
  const GpuTexture& m = masks ? *masks : input;
  const std::vector<uint32_t> steps = finish_steps(prm);
  const bool tabled = steps.size() <= STEP_TONING || steps[STEP_RENDERING] != 0 || steps[STEP_BANDS] != 0 ||
                      steps[STEP_TONING] != 0;
  std::optional<GpuTexture> tables;
  if (tabled) tables = finish_tables(ctx, prm);
  const Groups groups = groups_over("finish", w, h);
  run_kernel(batch, "finish",
             {Binding::read(input), Binding::written(*target), Binding::buf(gpu_params_buffer(ctx, prm)),
              Binding::read(m), Binding::read(tables ? *tables : input)},
             groups.x, groups.y, steps);
  return target;
}

}  // namespace gpu
