#pragma once
// The geometry of development mask parts, in mask units (developed-frame pixels divided by the frame's longer
// side): the handles a part shows, the shape a creation drag or a handle drag gives, and the defaults a click
// places.
#include <cstdint>
#include <vector>

#include "develop/develop.h"

namespace rawmask {

inline constexpr uint8_t KIND_LINEAR = 0, KIND_RADIAL = 1, KIND_BRUSH = 2;
// The handle id of a part being drawn by dragging (not a handle of the shape).
inline constexpr uint8_t HANDLE_NEW = 255;

struct Handle {
  uint8_t id = 0;
  Point at;
  bool operator==(const Handle&) const = default;
};

// The part's handles in their order: linear middle (0), a (1), b (2), rotation (3); radial centre (0), both ends
// of the x axis (4), of the y axis (5), rotation (6); brush the first point of the first stroke with points (0).
std::vector<Handle> handles(const Shape& shape);

// A brush with a new, empty stroke list.
Shape new_brush();
// The shape a creation drag from `start` to `end` gives: kind 0 linear from start to end, kind 1 an ellipse
// centred at start with radii |end - start| per axis (at least 0.001), kind 2 a new brush.
Shape from_drag(uint8_t kind, Point start, Point end);
// What a click places, before it is moved onto the click: w and h are the frame's sides in mask units.
Shape default_shape(uint8_t kind, float w, float h);
// The shape after dragging `handle` from `grab` to `point`, always worked out from the shape the drag began
// with; a handle the shape does not have leaves it as it was.
Shape drag_handle(const Shape& start, uint8_t handle, Point grab, Point point);

// The kind byte of a shape (0 linear, 1 radial, 2 brush); anything else reads as linear.
uint8_t kind_of(const Shape& shape);

}  // namespace rawmask
