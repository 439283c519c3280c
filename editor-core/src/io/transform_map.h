#pragma once
// Points carried along by a free transform (the selection follows the layer).
#include <utility>

#include "transform/free_transform.h"

namespace io {

// The free transform's record is the renderers' own.
using TransformParams = transform::TransformParams;
// The free transform's mapping of one point: scale about the pivot, rotate about it, then move by the offset.
std::pair<float, float> transform_point_map(const TransformParams& t, float x, float y);

}  // namespace io
