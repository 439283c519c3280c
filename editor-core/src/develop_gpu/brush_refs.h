#pragma once
// The light under every point painted with the auto mask, measured once on a reduced, lens-corrected frame of
// the whole photo so that every band, preview and part decides alike; kept for the two newest frames and points.
#include <memory>
#include <optional>

#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "develop_gpu/masks.h"

namespace develop_gpu {

// None for a film scan or when no active mask has an auto stroke.
gpu::Result<std::optional<std::shared_ptr<const BrushRefs>>> brush_refs_pass(const LinearImage& image,
                                                                            const DecodedRaw& measurements,
                                                                            const ShotInfo& shot,
                                                                            const Develop& develop);
size_t brush_refs_cached();

// The reduced frame auto masks compare against: the photo at most 2048 pixels a side, lens-corrected (Rgba32Float,
// the pool's). The pool is made at the reduced size.
gpu::GpuTexture auto_mask_frame(gpu::KernelBatch& batch, gpu::TexturePool& pool, const LinearImage& image,
                                const DecodedRaw& measurements, const ShotInfo& shot, const Develop& develop);

}  // namespace develop_gpu
