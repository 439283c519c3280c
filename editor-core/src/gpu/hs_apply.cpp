#include "gpu/hs_apply.h"

namespace gpu {

namespace {

void push_grid(std::vector<float>& p, const ToneGrid& g) {
  p.insert(p.end(), {g.at, g.step_under, g.step_over, static_cast<float>(g.below), static_cast<float>(g.count)});
}

}  // namespace

std::vector<float> local_apply_prm(const TexturePool& pool, const ToneMap* map, float clipping, bool exposure,
                                   bool amounts) {
  std::vector<float> p = {static_cast<float>(pool.x0), static_cast<float>(pool.y0),
                          static_cast<float>(pool.full_width), static_cast<float>(pool.full_height),
                          1.52587890625e-05f};
  if (!map) {
    p.insert(p.end(), {0, 0, 0, clipping, 0, 1, 1, 1, 1, 1, 1, 0, 0});
    push_grid(p, ToneGrid{});
    push_grid(p, ToneGrid{});
    return p;
  }
  const bool grids = map->highlights.count >= 2 || map->shadows.count >= 2;
  p.insert(p.end(), {map->range_lo, map->range_hi, 1, clipping, map->table_lo, map->table_step,
                     static_cast<float>(map->n), map->near_h, map->k_h, map->near_s, map->k_s,
                     exposure ? 1.0f : 0.0f, amounts && grids ? 1.0f : 0.0f});
  push_grid(p, map->highlights);
  push_grid(p, map->shadows);
  return p;
}

GpuTexture record_local_apply(KernelBatch& batch, TexturePool& pool, GpuTexture& input, const ToneMap* map,
                              float clipping, const GpuTexture* masks_exposure, const GpuTexture* masks_amounts) {
  const GpuContext& ctx = *batch.context;
  // A map of another context is not readable here.
  if (map && (map->context != ctx.generation || !map->map || !map->shift)) map = nullptr;
  const std::vector<float> prm = local_apply_prm(pool, map, clipping, masks_exposure, masks_amounts);
  static const std::vector<float> no_tables = {0, 0, 1, 1};
  const auto& dummies = dummy_textures_init(ctx);
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  run_kernel(batch, "local_apply",
             {Binding::read(input), Binding::read(map ? *map->map : dummies[0]), Binding::written(out),
              Binding::buf(gpu_params_buffer(ctx, prm)),
              Binding::buf(gpu_params_buffer(ctx, map ? *map->shift : no_tables)),
              Binding::read(prm[16] > 0.5f ? *masks_exposure : dummies[0]),
              Binding::read(prm[17] > 0.5f ? *masks_amounts : dummies[1])},
             static_cast<uint32_t>((pool.width + 15) / 16), static_cast<uint32_t>((pool.height + 15) / 16),
             // The kernel's step switches, each on exactly when its own test of the parameter could pass.
             {prm[7] > 0.5f, prm[16] > 0.5f, prm[17] > 0.5f});
  pool.give_back(std::move(input));
  return out;
}

}  // namespace gpu
