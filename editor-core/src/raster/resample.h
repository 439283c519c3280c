#pragma once
// Box resampling of rasters and planes: every destination pixel is the alpha-weighted mean of the whole source
// pixels its footprint touches. Used for reduced copies, thumbnails, previews and masks of another size.
#include <cstdint>
#include <utility>
#include <vector>

#include "raster/raster.h"

// The source runs of each destination index, and the step of the other axis.
struct SpanTable {
  std::vector<std::pair<uint64_t, uint64_t>> spans;  // half-open [start, end) per destination index
  float scale = 0.0f;
};

// `count` runs over 0..len (len >= 1), scale = other_len / other_count.
SpanTable split_range_even(uint64_t len, uint64_t other_len, uint64_t count, uint64_t other_count);

// Source rows [y0, y1) that destination row y averages, for a source of `height` rows.
std::pair<uint64_t, uint64_t> box_rows(uint64_t y, float scale_y, uint64_t height);

// Whole resamples. A target side of 0 gives a raster of that size; an empty source gives the transparent target.
RasterRgbaF32 resampled_rgba_f32(const RasterRgbaF32& src, uint64_t width, uint64_t height);
RasterRgba16 resampled_rgba16(const RasterRgba16& src, uint64_t width, uint64_t height);

// Mean of every destination column of row y of a 16-bit plane, in 0..1, unrounded. `scratch` holds at least the
// source width.
std::vector<float> plane_box_row(const RasterU16& src, const SpanTable& spans, float scale_y, uint64_t y,
                                 std::vector<uint16_t>& scratch);

// Area-average resample of a 16-bit plane; tiles skipped because the current job was cancelled stay 0xFFFF.
RasterU16 resample_plane_box(const RasterU16& src, uint64_t width, uint64_t height);

// Recomputes the pixels of reduced tile (tx, ty) that lie inside any of the rectangles (reduced coordinates,
// clipped to the reduced raster), exactly as a whole resample of `full` would give them. A tile that no
// rectangle meets is left untouched (not copied).
void reduced_tile_update(const RasterRgba16& full, Tile<Rgba16>& tile, uint64_t tx, uint64_t ty,
                         const std::vector<PixelRect>& rects, float scale_x, float scale_y);
