#pragma once
// The lens step of a development on the GPU: one dispatch of the kernel "lens" with the parameters and tables the
// development layer works out.
#include <cstdint>
#include <vector>

#include "gpu/dispatch.h"

namespace gpu {

// Pixels of a row one invocation of the kernel works out (four): a workgroup covers 16 * LENS_RUN x 16 pixels.
constexpr uint32_t LENS_RUN = 4;

// The four tables as the rows of a two-float texture, each texel an entry and the next, as the kernel reads them.
GpuTexture lens_tables(const GpuContext& ctx, const std::vector<float>& tab);
// Records the resampling of source into a new texture of the pool's size (prm: 21 floats, tab: the four tables).
// luma (an R32Float plane of the pool's size), when given, gets capture sharpening's luminance of the result, the
// plane its first kernel would make.
GpuTexture record_lens(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const std::vector<float>& prm,
                       const std::vector<float>& tab, const GpuTexture* luma = nullptr);

}  // namespace gpu
