/*
 * Records one kernel dispatch that reads the colour, five haze planes and an optional masks' plane
 * into another pool texture. Every refusal comes before the first take, so an empty result leaves
 * batch and pool untouched.
 */
#include "gpu/dehaze_pass.h"

#include "gpu/param_block.h"

namespace gpu {

namespace {

// The kernel's parameter block: the part's place in the whole frame, the amount and whether the masks' plane
// adds to it.
struct DehazeParams {
  float part_x0, part_y0, frame_width, frame_height;
  float amount, masks_on;
};

}  // namespace

std::optional<GpuTexture> record_dehaze(KernelBatch& batch, TexturePool& pool, GpuTexture& input,
                                        const HazePlanes& haze, float amount, const GpuTexture* masks) {
  // Amount 0 with a masks' plane still runs, with masks_on at 1.
  if (haze.context != pool.context->generation || (amount == 0.0f && !masks)) return std::nullopt;
  for (const GpuTexture* p : haze.planes)
    if (!p) return std::nullopt;
  const GpuContext& ctx = *batch.context;
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  const DehazeParams prm{.part_x0 = static_cast<float>(pool.x0),
                         .part_y0 = static_cast<float>(pool.y0),
                         .frame_width = static_cast<float>(pool.full_width),
                         .frame_height = static_cast<float>(pool.full_height),
                         .amount = amount,
                         .masks_on = masks ? 1.0f : 0.0f};
  // The order of bindings matters: plane 0 precedes the output, planes 1 to 4 follow the masks'
  // slot, which a dummy fills without masks.
  run_kernel_over(batch, "dehaze",
                  {Binding::read(input), Binding::read(*haze.planes[0]), Binding::written(out),
                   Binding::buf(gpu_params_buffer(ctx, floats_of(prm))),
                   Binding::read(masks ? *masks : dummy_textures_init(ctx)[0]), Binding::read(*haze.planes[1]),
                   Binding::read(*haze.planes[2]), Binding::read(*haze.planes[3]), Binding::read(*haze.planes[4])},
                  pool.width, pool.height);
  // Returned only now, so the take above could not hand out the texture being read.
  pool.give_back(std::move(input));
  return out;
}

}  // namespace gpu
