#pragma once
// Bilinear point samplers of tiled rasters, with pixel (i, j) centred at (i + 0.5, j + 0.5). Pure functions:
// they read shared tiles without locks and allocate nothing, so tile kernels on the pool call them freely.
#include <array>

#include "raster/raster.h"

// A 16-bit plane read on 0..1; every neighbour outside the plane stands for `outside`. Not clamped.
float sample_plane_bilinear(const RasterU16& plane, float x, float y, float outside);

namespace transform {

// v / 65535 for every 16-bit value (the same floats as the division), for loops that read many samples.
const float* unit16_table();

// Straight R, G, B, A on 0..1. Colour is interpolated premultiplied, so transparent neighbours (and those
// outside the raster) lend no colour; an interpolated alpha of at most 1e-6 gives (0, 0, 0, 0).
std::array<float, 4> sample_rgba_bilinear(const RasterRgba16& raster, float x, float y);

}  // namespace transform

using transform::sample_rgba_bilinear;
