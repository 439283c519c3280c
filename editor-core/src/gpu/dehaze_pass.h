#pragma once
// The dehaze step of a development on the GPU: haze cleared or added through the photo's haze model.
#include <array>
#include <cstdint>
#include <optional>

#include "gpu/dispatch.h"

namespace gpu {

// The model's five planes on the GPU (row0, row1, row2, held, air) and the generation of their context.
struct HazePlanes {
  std::array<const GpuTexture*, 5> planes{};
  uint64_t context = 0;
};

// The new image, the input going back to the pool; none (the input left alone) when the planes belong to another
// context or there is nothing to do (amount 0 and no masks' plane).
std::optional<GpuTexture> record_dehaze(KernelBatch& batch, TexturePool& pool, GpuTexture& input,
                                        const HazePlanes& haze, float amount, const GpuTexture* masks);

}  // namespace gpu
