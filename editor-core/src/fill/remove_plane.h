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

}  // namespace fill
