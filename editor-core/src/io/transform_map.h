#pragma once
// Points carried along by a free transform (the selection follows the layer).
#include <utility>

namespace io {

// The free transform's mapping of one point: scale about the pivot, rotate about it, then move by the offset.
struct TransformParams {
  float pivot_x = 0, pivot_y = 0, offset_x = 0, offset_y = 0, scale_x = 1, scale_y = 1, angle = 0;
};
std::pair<float, float> transform_point_map(const TransformParams& t, float x, float y);

}  // namespace io
