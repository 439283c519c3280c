/*
 * Records the kernel that turns the input into gray with the model's plane, passing the part's
 * origin and the full frame's size beside the textures.
 */
#include "gpu/bw_pass.h"

#include "gpu/param_block.h"

namespace gpu {

namespace {

// The kernel's parameter block, member for member.
struct BwParams {
  float part_x0, part_y0, frame_width, frame_height;
};

}  // namespace

std::optional<GpuTexture> record_bw(KernelBatch& batch, TexturePool& pool, GpuTexture& input,
                                    const BwModelPlane& model) {
  // Checked before a texture is taken, so this exit has nothing to give back to the pool.
  if (!model.map || model.context != pool.context->generation) return std::nullopt;
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  const BwParams prm{.part_x0 = static_cast<float>(pool.x0),
                     .part_y0 = static_cast<float>(pool.y0),
                     .frame_width = static_cast<float>(pool.full_width),
                     .frame_height = static_cast<float>(pool.full_height)};
  run_kernel_over(batch, "bw",
                  {Binding::read(input), Binding::read(*model.map), Binding::written(out),
                   Binding::buf(gpu_params_buffer(*batch.context, floats_of(prm)))},
                  pool.width, pool.height);
  // Given back only after out was taken, so the pool cannot hand the input out as its own
  // destination.
  pool.give_back(std::move(input));
  return out;
}

}  // namespace gpu
