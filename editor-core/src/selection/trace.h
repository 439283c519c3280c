#pragma once
// Outlines of coverage images: marching squares cut at 0.5, pieces chained into closed rings, each ring thinned
// by Douglas-Peucker.
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "raster/raster.h"
#include "selection/shape.h"

// The values hold fewer samples than the image they are said to describe.
struct ShortBuffer {};

// Rings of the region where values >= 0.5, in the image's pixel coordinates (sample (x, y) at x + 0.5,
// y + 0.5), in scan order of their first cell; rings of 4 or more points simplified at the tolerance.
Result<std::vector<Ring>, ShortBuffer> trace_contours(std::span<const float> values, uint64_t w, uint64_t h,
                                                      float tolerance);

// The outline of a coverage plane in its own pixel coordinates, traced at most 2048 pixels on its long side.
std::vector<Ring> trace_mask_outline(const RasterU16& mask);
