#pragma once
// The developed part bent onto the view: every output pixel's centre sent through a homography (output pixel to
// source pixel) and the source read there bilinearly, alpha-weighted, transparent outside (kernel view_warp).
#include <array>
#include <cstdint>

#include "develop_gpu/part_cache.h"
#include "gpu/texture.h"

namespace develop_gpu {

// A width x height Rgba32Float texture of the source resampled through the homography (nine values, row by row).
// The output comes from the cache's warped ring when the cache was made on the same context.
gpu::Result<gpu::SharedTexture> run_view_warp(const gpu::GpuTexture& source, uint64_t width, uint64_t height,
                                              const std::array<double, 9>& homography, PartCache* cache);

}  // namespace develop_gpu
