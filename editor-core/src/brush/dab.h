#pragma once
// Dab placement along a segment, the dab's weight at a pixel and its rectangle on the target.
#include <vector>

#include "brush/brush.h"
#include "raster/raster.h"

namespace brush {

// Points from start to end at a spacing of max(0.12 x size, 1), the start itself left out (a segment of length
// 0 gives the start alone). Always at least one point.
std::vector<DabPoint> stroke_dab_points(float size, DabPoint start, DabPoint end);

// The dab's weight at pixel (x, y): a smooth step from full weight inside hardness x radius to 0 at the
// radius, times the flow. Before the selection factor.
float dab_weight(const Brush& brush, DabPoint centre, uint64_t x, uint64_t y);

// The pixels a dab may touch: the centre +- (size / 2 + 1), clipped to the raster; empty when none.
PixelRect dab_rect(float size, DabPoint centre, uint64_t width, uint64_t height);

// True when every value of the brush and the points is finite.
bool brush_finite(const Brush& brush);
bool point_finite(DabPoint p);

}  // namespace brush
