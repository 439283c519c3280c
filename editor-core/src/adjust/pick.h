#pragma once
// The levels and curves pickers: what they read of the composite below an adjustment layer.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "adjust/adjustments.h"
#include "raster/raster.h"

namespace adjust {

// What the levels and curves pickers see of an adjustment layer: its settings with curves, levels and film at
// their defaults, adapted to the document and prepared for it (sRGB for CMYK documents).
Prepared prepare_pick_adjustment(const Adjustments& a, uint64_t width, uint64_t height, Space space, Mode mode,
                                 bool document_shows_scan);

// The canvas's pick radius at a zoom (screen pixels per document pixel): 2.5 / zoom rounded, 1..24.
uint32_t pick_radius(float zoom);

// The colours of a disc of the composite of the layers below an adjustment layer (four floats per pixel,
// document coordinates) through the pick's preparation, row by row; empty outside the document.
std::vector<std::array<float, 3>> pick_disc(const RasterRgbaF32& composite, Space space, Mode mode, const Prepared& p,
                                            float x, float y, uint32_t radius);

// One composite pixel (four floats) through the adjustments of a pick, in the document's mode.
std::optional<std::array<float, 3>> pick_pixel_in_mode(Space space, Mode mode, const Prepared& p,
                                                        const std::array<float, 4>& pixel);

}  // namespace adjust
