#pragma once
// Raster-level helpers of the document model: box resampling with the span rule shared by whole and partial
// reductions, centred placement in a canvas of another size.
#include <cstdint>
#include <vector>

#include "raster.h"

namespace raster_ops {

struct Span {
  uint64_t start = 0, end = 0;
};

// Source runs for `count` destination indices over `len` source indices (len >= 1), f32 step len / count.
std::vector<Span> split_range_even(uint64_t len, uint64_t count);
// The run of destination index i under step (the same rule as one entry of split_range_even).
Span span_at(uint64_t i, float step, uint64_t len);

// Alpha-weighted box mean of an RGBA16 raster at w x h.
RasterRgba16 resampled_rgba16(const RasterRgba16& source, uint64_t w, uint64_t h);
// Box mean of a 16-bit plane at w x h.
RasterU16 resample_plane_box(const RasterU16& plane, uint64_t w, uint64_t h);

// Box means of one destination pixel whose source box is [x0, x1) x [y0, y1).
Rgba16 box_mean_rgba16(const RasterRgba16& source, uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1);
uint16_t box_mean_plane(const RasterU16& plane, uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1);

// The raster placed at ((W - w) / 2, (H - h) / 2) (truncating toward zero) in a W x H canvas of `fill`; the same
// raster when it already has that size.
RasterRgba16 fit_centered(const RasterRgba16& raster, uint64_t w, uint64_t h);
RasterU16 plane_fit_centered(const RasterU16& plane, uint64_t w, uint64_t h, uint16_t fill);

}  // namespace raster_ops
