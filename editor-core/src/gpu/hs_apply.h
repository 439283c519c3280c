#pragma once
// The highlights and shadows pass: each pixel takes the tone map's shift where its light is the map's light, its
// own tables' shift as far as it differs, then the brightest colours lead towards a gray as bright.
#include "gpu/dispatch.h"
#include "gpu/tone_map_record.h"

namespace gpu {

// The 28 parameters of the kernel for this pool's part (x0, y0, whole size) and map (none: only the way to white).
std::vector<float> local_apply_prm(const TexturePool& pool, const ToneMap* map, float clipping, bool exposure,
                                   bool amounts);

// Inputs: the image (Rgba32Float of the pool's size, given back to the pool), the map (none, or one made on
// another context, leaves only the way to white), the clipping level, the masks' plane whose first channel is
// exposure and the one whose first two are highlights and shadows (each optional). Output: a new Rgba32Float image.
GpuTexture record_local_apply(KernelBatch& batch, TexturePool& pool, GpuTexture& input, const ToneMap* map,
                              float clipping, const GpuTexture* masks_exposure, const GpuTexture* masks_amounts);

}  // namespace gpu
