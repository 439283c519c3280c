#pragma once
// The plain brush and eraser: colour painted into (or alpha erased from) a layer's four-channel pixels, and a
// value painted into a 16-bit plane such as a layer mask.
#include "base/result.h"
#include "brush/brush.h"
#include "raster/raster.h"

namespace brush {

// Lays the dabs of stroke_dab_points(brush.size, start, end) one after another; returns the smallest rectangle
// holding every clipped dab rectangle. NotFinite for a NaN or infinite brush value or point.
Result<PixelRect, BrushError> paint_stroke(RasterRgba16& target, const Brush& brush, const PaintMode& mode,
                                           DabPoint start, DabPoint end, const RasterU16* selection);

// One dab into a plane: v' = v + w x (value - v). NotFinite as above or for a NaN or infinite value.
Result<void, BrushError> dab_weight_tiles(RasterU16& plane, const Brush& brush, float value, DabPoint centre,
                                          const RasterU16* selection);

}  // namespace brush
