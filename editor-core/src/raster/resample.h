#pragma once
// Box resampling of rasters and planes: every destination pixel is the alpha-weighted mean of the whole source
// pixels its footprint touches. Used for reduced copies, thumbnails, previews and masks of another size.
#include <cstdint>
#include <memory>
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

// The same resample of an RGBA16 source made while the source's rows arrive (a decode, band by band): each
// call makes the destination rows that read only source rows already in place; once every row is made, the
// result is exactly resampled_rgba16 of the whole source.
class BandResample16 {
 public:
  BandResample16(uint64_t src_width, uint64_t src_height, uint64_t width, uint64_t height);
  ~BandResample16();
  // The destination rows (from the top) that read only the first `src_rows` source rows.
  uint64_t rows_within(uint64_t src_rows) const;
  uint64_t rows_done() const;
  // Destination rows from rows_done() up to `end`, in parallel or on the calling thread, reading `src` (of the
  // size given at the start).
  void make_rows(const RasterRgba16& src, uint64_t end, bool parallel);
  // The result; rows not made stay transparent.
  RasterRgba16 finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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
