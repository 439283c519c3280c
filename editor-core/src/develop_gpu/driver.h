#pragma once
// The GPU pass driver: one photo's linear image and settings developed into a raster, in one piece, in bands or
// in tiles, retried once on a fresh device after a lost one. Two instances differ only in their output pixels:
// 16-bit RGBA in a chosen space for layers, and floats in sRGB (unclamped, alpha 1) for output developments.
#include <cstdint>
#include <optional>

#include "color/space.h"
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "gpu/dispatch.h"
#include "raster/raster.h"

namespace develop_gpu {

// The texture a single-frame development was read back from, kept among the recent results.
struct DevelopedTexture {
  gpu::SharedTexture texture;
  uint64_t context = 0;
  uint64_t width = 0, height = 0;
};

template <class Px>
struct DevelopOutputOf {
  Raster<Px> raster;
  std::optional<DevelopedTexture> gpu_source;
};
using DevelopOutput = DevelopOutputOf<Rgba16>;
using DevelopOutputF32 = DevelopOutputOf<RgbaF32>;

gpu::Result<DevelopOutput> develop_on_gpu(const LinearImage& image, const DecodedRaw& measurements,
                                          const ShotInfo& shot, const Develop& develop, float scale,
                                          Space target_space);
gpu::Result<DevelopOutputF32> develop_on_gpu_float(const LinearImage& image, const DecodedRaw& measurements,
                                                  const ShotInfo& shot, const Develop& develop, float scale);

}  // namespace develop_gpu
