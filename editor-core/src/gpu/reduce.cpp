#include "gpu/reduce.h"

#include "gpu/dispatch.h"
#include "gpu/param_block.h"
#include "gpu/transfer.h"

namespace gpu {

namespace {

// The kernel's parameter block, member for member.
struct ReduceParams {
  float footprint_x, footprint_y;
};

}  // namespace

Result<RasterRgbaF32> reduce_for_tools(const ContextRef& ctx, uint64_t width, uint64_t height,
                                       const GpuTexture& source) {
  if (width == 0 || height == 0 || width > source.width || height > source.height) return fail(GpuDevelopError::Failed);
  GpuTexture out = GpuTexture::create(ctx->device, width, height, TextureFormat::Rgba32Float);
  // The footprint of one output pixel in source pixels, divided in double and rounded once.
  const ReduceParams prm{.footprint_x = static_cast<float>(double(source.width) / double(width)),
                         .footprint_y = static_cast<float>(double(source.height) / double(height))};
  KernelBatch batch(ctx, 0);
  run_kernel_over(batch, "reduce",
                  {Binding::read(source), Binding::written(out), Binding::buf(gpu_params_buffer(*ctx, floats_of(prm)))},
                  width, height);
  batch.submit();
  return read_back_texture_rect(*ctx, out, PixelRect{0, 0, width, height});
}

}  // namespace gpu
