#include "gpu/light_pass.h"

#include <cstddef>

#include "gpu/dev_params.h"

namespace gpu {

namespace {

// An empty list still binds a buffer of one float.
Buffer floats_buffer(const GpuContext& ctx, const std::vector<float>* v) {
  static const std::vector<float> one{0.0f};
  return gpu_params_buffer(ctx, v && !v->empty() ? *v : one);
}

// The kernel's step switches from its parameters, in the order of its specialisation constants: each is on
// exactly when the kernel's own test of the parameter could pass, so the pixels are those of the full kernel.
std::vector<uint32_t> light_steps(const std::optional<LightParams>& p) {
  if (!p) return {};
  return {p->vignette != 0.0f, p->area_on != 0.0f,  p->profile.on != 0.0f, p->roots_on != 0.0f,
          p->look.on != 0.0f,  p->local_on != 0.0f, p->stops_on != 0.0f,   p->level_on != 0.0f,
          p->near_clip > 0.0f};
}

}  // namespace

LightResult record_light(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const LightInputs& in) {
  const GpuContext& ctx = *batch.context;
  LightResult out{false, 0, pool.take(TextureFormat::Rgba32Float), std::nullopt};
  if (in.want_stops) out.stops = pool.take(TextureFormat::R32Float);
  const auto& dummies = dummy_textures_init(ctx);
  // A masks' plane that is missing is never read; the source stands in as a texture of its format.
  const GpuTexture& local = in.local ? *in.local : source;
  const GpuTexture& area = in.area ? *in.area : source;
  std::vector<float> prm = *in.prm;
  if (in.near_clip > 0.0f && prm.size() * sizeof(float) >= sizeof(LightParams))
    prm[offsetof(LightParams, near_clip) / sizeof(float)] = in.near_clip;
  const std::optional<LightParams> p = block_of<LightParams>(prm);
  const uint64_t w = p ? static_cast<uint64_t>(p->width) : 0;
  const uint64_t h = p ? static_cast<uint64_t>(p->height) : 0;
  const Groups groups = groups_over("light", w, h, LIGHT_ROWS_EACH);
  run_kernel(batch, "light",
             {Binding::read(source), Binding::written(out.texture), Binding::buf(gpu_params_buffer(ctx, prm)),
              Binding::buf(floats_buffer(ctx, in.maps)),
              Binding::written(out.stops ? *out.stops : dummies[0]), Binding::written(dummies[1]),
              Binding::read(local), Binding::buf(floats_buffer(ctx, in.grid)), Binding::read(area)},
             groups.x, groups.y, light_steps(p));
  return out;
}

}  // namespace gpu
