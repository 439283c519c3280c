#pragma once
// Where a stroke's dabs fall along one segment, carrying the distance walked since the last dab from segment to
// segment, so a drag split over any number of frames lays its dabs at the same places.
#include <optional>
#include <vector>

#include "brush/brush.h"

// Spacing of the dabs: 12 % of the size, at least one pixel.
float dab_spacing(float size);

// The dabs of the segment from `a` to `b`. An empty `carry` starts the stroke: the first dab lies at `a`. The
// carry is updated to the distance from the last dab to `b` (or grows by the segment's length when it placed
// none). A segment that would need more than `max_dabs` dabs places none and leaves the carry alone.
std::vector<brush::DabPoint> place_dabs(std::optional<float>& carry, float size, brush::DabPoint a, brush::DabPoint b,
                                        size_t max_dabs = size_t{1} << 20);
