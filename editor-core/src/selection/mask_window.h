#pragma once
// A gradient-mask window made from the selection: rectangles and ellipses keep their form (a feather becomes
// the window's softness), anything else becomes a polygon along the simplified outline.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "filters/gradmask_windows.h"
#include "selection/shape.h"

// The corners of a closed ring after simplification within `tolerance` pixels: the first point and the point
// farthest from it stay, each of the two runs between them keeps what the polyline simplification keeps. Rings
// of 3 points or fewer come back unchanged.
std::vector<std::pair<float, float>> simplify_ring(const Ring& ring, float tolerance);

// The window for the selection of a width x height document; none when the outline simplifies to fewer than
// 3 corners.
std::optional<MaskPart> window_from_selection(const Shape& selection, uint64_t width, uint64_t height);
