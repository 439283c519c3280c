#pragma once
// A raster resampled through a frame that may be rotated: the frame's centre, size and angle in source pixels;
// an axis-aligned frame snapped to whole pixels copies pixel values exactly.
#include <cstdint>
#include <utility>

#include "raster/raster.h"

namespace transform {

struct RotatedFrame {
  float center_x = 0.0f, center_y = 0.0f, width = 0.0f, height = 0.0f;
  float angle = 0.0f;  // radians
};

// Output size of a frame: max(round(w), 1) x max(round(h), 1), halves away from zero.
std::pair<uint64_t, uint64_t> frame_output_size(const RotatedFrame& frame);
// A frame with angle 0 snapped to whole pixels: sizes rounded, the top-left corner on a pixel; any other frame
// (NaN angles included) unchanged.
RotatedFrame snapped_frame(const RotatedFrame& frame);

// The raster resampled through the snapped frame (bilinear): outside the source transparent (four channels) or
// 65535 (planes). Tiles whose turn comes after the current job was stopped keep that fill.
RasterRgba16 crop_rotated_rgba(const RasterRgba16& source, const RotatedFrame& frame);
RasterU16 crop_rotated_plane(const RasterU16& source, const RotatedFrame& frame);

}  // namespace transform
