#pragma once
// What the selection tools draw while a gesture is in progress: the pending shape and the preview outlines as
// marching ants, and the open outline of a lasso with its anchors and the closing ring.
#include <cstddef>
#include <vector>

#include "host/canvas_input.h"

struct Shape;
struct ShapePoint;

// The dash offset of the pending outlines: the dashes march at 12 points a second.
float pending_ants_phase(double seconds);
void draw_pending_shape(const CanvasInput& in, const Shape& shape);
void draw_pending_rings(const CanvasInput& in, const std::vector<std::vector<ShapePoint>>& rings);
// An open outline (image points): white under black dashes; a square at each anchor index; the closing ring
// around the first point when `closing` holds.
void draw_open_path(const CanvasInput& in, const std::vector<Vec2f>& points, const std::vector<size_t>& anchors,
                    bool closing = false);
