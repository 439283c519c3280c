#pragma once
// The finish of a development on the GPU: one dispatch of the kernel "finish" that takes the developed light to
// the document's space and encoding, into a new texture or into a window of a given one.
#include <cstdint>
#include <vector>

#include "gpu/dispatch.h"

namespace gpu {

// The tables the kernel reads at each pixel's own position, from its block prm (FinishParams as floats), as a
// texture: the look's rendering's hue entries (hue shift, chroma factor, lightness factor; the first two again
// after the last), its chroma gains each paired with the next one, the hue bands (the first again after the last)
// and the toning's steps, a row each. A software device reads a texture for a vector of pixels at once where it
// reads a buffer at each pixel's own position one pixel at a time.
GpuTexture finish_tables(const GpuContext& ctx, const std::vector<float>& prm);

// prm: the kernel's block, FinishParams (gpu/dev_params.h), as floats; masks: the masks' whites, blacks and
// saturation (or none); target: write the window of that texture's size instead of a new texture of the pool's
// size (the window's offset in the input is in prm).
SharedTexture record_finish(KernelBatch& batch, TexturePool& pool, const GpuTexture& input,
                            const std::vector<float>& prm, const GpuTexture* masks, SharedTexture target = nullptr);

}  // namespace gpu
