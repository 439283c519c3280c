#pragma once
// The Remove tool's hole: soft discs along the stroke (hardness 0.99), limited by the selection, and the
// conversion of a read-back composite rectangle into 16-bit pixels for the healing tools' all-layers source.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/raster.h"

namespace fill {

struct RemovePlane {
  RasterU16 plane;
  PixelRect bounds;
};

// Nothing for a stroke without points, with a size that is not a number, outside the document, or left empty
// by the selection.
std::optional<RemovePlane> remove_stroke_plane(const std::vector<std::array<float, 2>>& points, float brush_size,
                                               uint64_t width, uint64_t height, const RasterU16* selection);

// Tiles of the target that meet the rectangle become new tiles of `fill_value`, with the composite's pixel
// (x - ox, y - oy) inside the rectangle (clamped and rounded to 16 bits). False (nothing changed) when the
// composite does not cover the rectangle.
bool composite_rect_to_rgba16(RasterRgba16& target, PixelRect rect, const RasterRgbaF32& composite, uint64_t ox,
                              uint64_t oy, Rgba16 fill_value);

}  // namespace fill
