#pragma once
// The black-and-white step of a development on the GPU: colour becomes gray through the frame's model.
#include <cstdint>
#include <optional>

#include "gpu/dispatch.h"

namespace gpu {

// The model's plane (four floats a texel: the gray's weights of r, g, b and its offset) and the generation of
// the context it was made on.
struct BwModelPlane {
  const GpuTexture* map = nullptr;
  uint64_t context = 0;
};

// Records the dispatch into a new texture of the pool's size and gives the input back to the pool; none, with
// the input left alone, when the model was made on another context.
std::optional<GpuTexture> record_bw(KernelBatch& batch, TexturePool& pool, GpuTexture& input,
                                    const BwModelPlane& model);

}  // namespace gpu
