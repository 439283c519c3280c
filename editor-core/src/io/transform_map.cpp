/*
 * Maps a point by calling the transform record's own map.
 */
#include "io/transform_map.h"

namespace io {

std::pair<float, float> transform_point_map(const TransformParams& t, float x, float y) { return t.map(x, y); }

}  // namespace io
