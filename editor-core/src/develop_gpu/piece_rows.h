#pragma once
// What the drivers that develop a frame piece by piece share: the rows of a piece as the upload reads them, and
// the idle textures a piece hands on to the next.
#include <cstdint>
#include <vector>

#include "develop/decoded_raw.h"
#include "gpu/dev_upload.h"
#include "gpu/dispatch.h"

namespace develop_gpu {

// Rows y_off.. of the image, columns x0..x1, as RGB floats with the overrides applied (the image must outlive
// the rows' reader).
gpu::RgbRows piece_rows(const LinearImage& image, uint64_t y_off, uint64_t x0, uint64_t x1);

// Every idle texture of the pool, taken out of it.
std::vector<gpu::GpuTexture> drain_pool(gpu::TexturePool& pool);

}  // namespace develop_gpu
