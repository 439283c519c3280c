/*
 * Records the pass that applies a tone map's shifts to the image, with optional planes of local
 * exposure and amounts. local_apply_params turns the pool's part, the map and the flags into the
 * kernel's block; record_local_apply first drops a map it cannot use, then takes from that block
 * both the step switches and the choice of textures to bind, so the two cannot disagree.
 */
#include "gpu/hs_apply.h"

#include "gpu/param_block.h"

namespace gpu {

namespace {

// The kernel's parameter block, member for member.
struct LocalApplyParams {
  float part_x0, part_y0, frame_width, frame_height, light_floor;
  float range_lo, range_hi, map_on, clipping, table_lo, table_step, table_entries;
  float near_h, k_h, near_s, k_s, exposure_on, amounts_on;
  ToneGridParams highlights, shadows;
};

LocalApplyParams local_apply_params(const TexturePool& pool, const ToneMap* map, float clipping, bool exposure,
                                    bool amounts) {
  // These values are the block for no map: the switches are off, while the table step, the entry
  // count and the near and k values are 1 instead of 0.
  LocalApplyParams p{.part_x0 = static_cast<float>(pool.x0),
                     .part_y0 = static_cast<float>(pool.y0),
                     .frame_width = static_cast<float>(pool.full_width),
                     .frame_height = static_cast<float>(pool.full_height),
                     .light_floor = 1.52587890625e-05f,
                     .range_lo = 0,
                     .range_hi = 0,
                     .map_on = 0,
                     .clipping = clipping,
                     .table_lo = 0,
                     .table_step = 1,
                     .table_entries = 1,
                     .near_h = 1,
                     .k_h = 1,
                     .near_s = 1,
                     .k_s = 1,
                     .exposure_on = 0,
                     .amounts_on = 0,
                     .highlights = grid_params(ToneGrid{}),
                     .shadows = grid_params(ToneGrid{})};
  // Without a map both mask switches stay off, whatever the caller passed for exposure and
  // amounts.
  if (!map) return p;
  // One grid with at least two entries is enough. With counts of 1 and 0 the amounts switch stays
  // off even when a plane is given.
  const bool grids = map->highlights.count >= 2 || map->shadows.count >= 2;
  p.range_lo = map->range_lo;
  p.range_hi = map->range_hi;
  p.map_on = 1;
  p.table_lo = map->table_lo;
  p.table_step = map->table_step;
  p.table_entries = static_cast<float>(map->n);
  p.near_h = map->near_h;
  p.k_h = map->k_h;
  p.near_s = map->near_s;
  p.k_s = map->k_s;
  p.exposure_on = exposure ? 1.0f : 0.0f;
  p.amounts_on = amounts && grids ? 1.0f : 0.0f;
  p.highlights = grid_params(map->highlights);
  p.shadows = grid_params(map->shadows);
  return p;
}

}  // namespace

std::vector<float> local_apply_prm(const TexturePool& pool, const ToneMap* map, float clipping, bool exposure,
                                   bool amounts) {
  return floats_of(local_apply_params(pool, map, clipping, exposure, amounts));
}

GpuTexture record_local_apply(KernelBatch& batch, TexturePool& pool, GpuTexture& input, const ToneMap* map,
                              float clipping, const GpuTexture* masks_exposure, const GpuTexture* masks_amounts) {
  const GpuContext& ctx = *batch.context;
  // A map of another context is not readable here.
  if (map && (map->context != ctx.generation || !map->map || !map->shift)) map = nullptr;
  // The plane pointers convert to flags here, after an unusable map has become null. A switch that
  // is on therefore implies a non-null plane, which the dereferences in the bindings rely on.
  const LocalApplyParams prm = local_apply_params(pool, map, clipping, masks_exposure, masks_amounts);
  // Fills the tables' binding when there is no map, because the kernel's binding list keeps the
  // same shape either way.
  static const std::vector<float> no_tables = {0, 0, 1, 1};
  // Taken while input is still held, so the kernel never writes the texture it reads. The rows are
  // dispatched in fours, rounded up: a height of 10 needs 3 invocations down.
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  // A map or a masks' plane that is off is never read; the colour stands in as a texture of their format.
  run_kernel_over(batch, "local_apply",
                  {Binding::read(input), Binding::read(map ? *map->map : input), Binding::written(out),
                   Binding::buf(gpu_params_buffer(ctx, floats_of(prm))),
                   Binding::buf(gpu_params_buffer(ctx, map ? *map->shift : no_tables)),
                   Binding::read(prm.exposure_on > 0.5f ? *masks_exposure : input),
                   Binding::read(prm.amounts_on > 0.5f ? *masks_amounts : input)},
                  // Four rows an invocation.
                  pool.width, (pool.height + 3) / 4,
                  // The kernel's step switches, each on exactly when its own test of the parameter could pass.
                  {prm.map_on > 0.5f, prm.exposure_on > 0.5f, prm.amounts_on > 0.5f});
  // input also stands in for absent planes, so it is given back only once the pass is recorded;
  // the caller's texture is moved from.
  pool.give_back(std::move(input));
  return out;
}

}  // namespace gpu
