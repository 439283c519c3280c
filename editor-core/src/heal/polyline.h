#pragma once
// A stroke's points resampled along its segments: the first point, then each segment cut into
// max(ceil(length / spacing), 1) equal steps, every later input point included.
#include <array>
#include <span>
#include <vector>

using Point2 = std::array<float, 2>;

std::vector<Point2> resample_polyline(std::span<const Point2> points, float spacing);
