#pragma once
// While the channels view shows one colour channel, an edit changes that channel alone: the others and alpha
// are given back from the layer as it was.
#include <cstdint>

#include "raster/raster.h"

// Gives every pixel of the box the `before` values of the colour channels other than `channel` (0 to 2; any
// other value gives all three back) and the `before` alpha. Tiles still shared with `before` are not touched.
void give_back_channels(RasterRgba16& px, const RasterRgba16& before, PixelRect box, uint8_t channel);
