#pragma once
// The built-in sample photo ("--sample" and the sample command): a landscape computed pixel by pixel, so that
// no photograph is stored and the picture is the same on every run.
#include <cstdint>

#include "raster/raster.h"

RgbaF32 sample_image_pixel(uint64_t x, uint64_t y, uint64_t w, uint64_t h, float horizon);
RasterRgbaF32 sample_image(uint64_t w = 3600, uint64_t h = 2400, float horizon = 0.62f);
