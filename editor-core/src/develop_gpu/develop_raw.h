#pragma once
// A raw layer's pixels from its photo: the GPU development in the document's space (ProPhoto for Gray and Lab),
// the layer's geometry edits brought to the developed size, resampling to the layer's size and the conversion
// into the document's mode.
#include <cstdint>
#include <optional>

#include "color/mode.h"
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "gpu/error.h"
#include "raster/raster.h"

namespace develop_gpu {

struct DevelopedLayer {
  RasterRgba16 pixels;
  std::optional<RasterRgba16> k_plane;
};

inline constexpr uint64_t LAYER_SIDE_LIMIT = 30000;

// Fails with the driver's failure, with TooLarge when the layer's size passes 30000 pixels a side, and with
// Cancelled when the job is cancelled.
gpu::Result<DevelopedLayer> develop_raw(const RawLayer& raw, const LinearImage& image, const DecodedRaw& measurements,
                                        float scale, Mode mode, Space space, uint64_t target_width,
                                        uint64_t target_height);

// The raster resampled bilinearly (alpha-weighted) to w x h, as the layer's size asks.
RasterRgba16 resample_to(const RasterRgba16& raster, uint64_t width, uint64_t height);

}  // namespace develop_gpu
