#pragma once
// A layer's pixels as the measurement reads them: four floats a pixel, RGB in sRGB.
#include "color/mode.h"
#include "raster/raster.h"

namespace scan {

// Converts each distinct tile once: Gray and Lab to RGB in the document's space, then to sRGB when the space is
// another; tiles the raster shares stay shared.
RasterRgbaF32 frame_to_srgb(const RasterRgba16& raster, Mode mode, Space space);

}  // namespace scan
