#pragma once
// Reduced images for tools: a composite texture shrunk on the GPU to a requested size, each output pixel the
// opacity-weighted, area-weighted mean of the source under its footprint, and read back.
#include <cstdint>

#include "gpu/context.h"
#include "raster/raster.h"

namespace gpu {

// The output size must be 1..the source's size on both axes. The caller holds the device guard and the error
// scopes; errors of the texture and the kernel go to them.
Result<RasterRgbaF32> reduce_for_tools(const ContextRef& ctx, uint64_t width, uint64_t height,
                                       const GpuTexture& source);

}  // namespace gpu
