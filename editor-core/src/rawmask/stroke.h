#pragma once
// A brush stroke growing under the pointer: points at a spacing of a tenth of the radius, up to the stroke's cap.
#include <cstddef>

#include "develop/develop.h"

namespace rawmask {

// The distance between the points of a stroke of radius r (mask units).
float stroke_spacing(float r);
// Adds the points from the stroke's last point towards p, evenly spaced with the last exactly at p, when p is at
// least one spacing away; stops at MAX_STROKE_POINTS. A stroke without points starts at p. Returns how many
// points were added; a place that is not finite adds none.
size_t extend_stroke(Stroke& stroke, Point p);

}  // namespace rawmask
