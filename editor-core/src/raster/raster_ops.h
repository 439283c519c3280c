#pragma once
// Centred placement of a raster in a canvas of another size (layers copied between documents).
#include <cstdint>

#include "raster/raster.h"

namespace raster_ops {

// The raster placed at ((W - w) / 2, (H - h) / 2) (truncating toward zero) in a W x H canvas; transparent (or
// `fill` for planes) outside it, cropped equally on both sides when larger. The same raster when it already has
// that size.
RasterRgba16 fit_centered(const RasterRgba16& raster, uint64_t w, uint64_t h);
RasterU16 plane_fit_centered(const RasterU16& plane, uint64_t w, uint64_t h, uint16_t fill);

}  // namespace raster_ops
