#pragma once
// The Patch tool's operation: heals the area of a mask plane from the place the drag points at (source mode),
// or heals the place the mask was dragged to from the mask's own pixels (destination mode).
#include <cstdint>
#include <optional>

#include "raster/raster.h"

struct MaskBox {
  int64_t x0, y0, x1, y1;  // empty when x0 >= x1
};

// Bounding box of the mask samples above 65; starts inverted, so an empty mask gives x0 >= x1.
MaskBox patch_mask_bounds(const RasterU16& mask);

// The rectangle changed, or nothing when the patch is refused (no drag, an image under 3 pixels a side, a mask
// of another size or without a sample above 65).
std::optional<PixelRect> patch_apply(RasterRgba16& target, const RasterRgba16& image, const RasterU16& mask,
                                     int64_t dx, int64_t dy, bool destination, bool composite_over);
