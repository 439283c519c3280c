#pragma once
// Anti-aliased coverage of closed point rings on a pixel grid, filled together by the even-odd rule.
#include <cstdint>
#include <vector>

#include "selection/shape.h"

// A width x height row-major grid of coverage 0..1. Exact across each pixel, four sub-rows down it; rings
// under 3 points, horizontal edges and edges with a non-finite y add nothing; points outside are clipped.
std::vector<float> fill_polygon_rings(const std::vector<Ring>& rings, uint64_t width, uint64_t height);
