#pragma once
// Cropping a document to a crop frame that may be rotated: every layer's pixels, K plane and mask and every
// alpha channel resampled into a raster of the frame's size; an axis-aligned frame snapped to whole pixels
// copies pixel values exactly.
#include <cstdint>
#include <utility>
#include <vector>

#include "document/document.h"

using CropFrame = GeomOp::CropRect;

// Output size of a frame: max(round(w), 1) x max(round(h), 1), halves away from zero.
std::pair<uint64_t, uint64_t> crop_output_size(const CropFrame& frame);
// A frame with angle 0 snapped to whole pixels; any other (NaN included) unchanged.
CropFrame effective_crop_frame(const CropFrame& frame);
// The frame leaves an image of that size unchanged.
bool crop_is_whole_image(const CropFrame& frame, uint64_t width, uint64_t height);

// The raster resampled through the frame: outside the source transparent (four channels) or 65535 (planes).
RasterRgba16 crop_rotated_rgba(const RasterRgba16& source, const CropFrame& frame);
RasterU16 crop_rotated_plane(const RasterU16& source, const CropFrame& frame);

// The first layer with the id becomes an ordinary pixel layer keeping its pixels (its raw source, settings,
// geometry edits and shown key go); false when no layer has the id or it has no raw state.
bool drop_raw_source(std::vector<Layer>& layers, uint64_t id);
