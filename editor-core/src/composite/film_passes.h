#pragma once
// The passes of a film layer on the GPU: the toned backdrop turned back into scene light, exposed onto the
// film's layers with the spread inside the emulsion and the halation, developed with the adjacency effect and
// printed with grain, then mixed into the backdrop. Every pass is recorded into the part's batch.
#include <array>
#include <optional>

#include "composite/composite_params.h"
#include "composite/film_reach.h"
#include "gpu/dispatch.h"

namespace gpu {

// What the last pass mixes the film into, and where the part lies in the document.
struct FilmFinish {
  const GpuTexture* own_mask = nullptr;
  const GpuTexture* base_image = nullptr;
  const GpuTexture* base_mask = nullptr;
  uint8_t mode = 0;
  float opacity = 1.0f;
  DocumentModeBlock block{};
  uint64_t doc_width = 0, doc_height = 0;  // blurs reduce by the whole document's size, not the part's
  int64_t origin_x = 0, origin_y = 0;     // the part's origin in the document: grain follows the document
  Buffer win;                              // for the backdrop
};

// The composite after the film layer. backdrop is the incoming composite (none: transparent), toned the
// backdrop toned by the layer's own controls in encoded sRGB; both are given back to the pool.
GpuTexture film_passes(const GpuContext& ctx, KernelBatch& batch, TexturePool& pool, const FilmReach& reach,
                       const Buffer& flm, std::optional<GpuTexture> backdrop, GpuTexture toned,
                       const FilmFinish& finish);

}  // namespace gpu
