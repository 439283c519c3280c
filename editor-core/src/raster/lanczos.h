#pragma once
// Lanczos-3 resampling of rasters (image size, development geometry, export scaling): separable, rows then
// columns, one band of 256 output rows at a time, with alpha weighting for four-lane rasters.
#include <cstdint>
#include <vector>

#include "raster/raster.h"

struct ResampleEntry {
  uint64_t start = 0;           // first source index read
  std::vector<float> weights;  // weight k applies to source index start + k
};

// One entry per destination index mapping a source length onto a destination length (both at least 1).
std::vector<ResampleEntry> resample_weights(uint64_t source_length, uint64_t destination_length);

namespace transform {

// New rasters of width x height (0 counts as 1); a source without pixels, or already of that size, is returned
// sharing its tiles. A stopped job leaves the bands not yet done at 0.
RasterRgba16 lanczos_resize_rgba(const RasterRgba16& source, uint64_t width, uint64_t height);
RasterU16 lanczos_resize_plane(const RasterU16& source, uint64_t width, uint64_t height);

}  // namespace transform
