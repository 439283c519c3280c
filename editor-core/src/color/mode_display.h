#pragma once
// A colour mode's values on the display and back: whole rasters of any mode to dithered 8-bit sRGB, and single
// colours between a mode's encoding and picked sRGB.
#include <cstdint>
#include <optional>
#include <vector>

#include "color/mode.h"
#include "raster/raster.h"

namespace mode {

// A raster of any mode, in its space (alpha straight), to dithered 8-bit sRGB RGBA rows; `k_plane` is the
// K composite of a CMYK document (used when it has the raster's size).
std::vector<uint8_t> display_rgba8_with(const RasterRgbaF32& raster, const RasterRgbaF32* k_plane, Mode mode,
                                        Space space, bool warn);
// One colour in the mode's encoding (K light value for CMYK, none meaning no black ink) to sRGB, 0..1, no fit.
Vec3 document_to_display(const Vec3& colour, std::optional<float> k, Mode mode, Space space);
// A picked sRGB colour to the three lanes a layer pixel of that document stores.
Vec3 picked_to_document(const Vec3& srgb, Mode mode, Space space);
// A picked sRGB colour to the K plane's light value 1 - K.
float color_to_k_light(const Vec3& srgb, Space space);


}  // namespace mode
