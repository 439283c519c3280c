#pragma once
// How much a development mask part, and a whole mask, acts at a point: the CPU form of the GPU mask passes (the
// brush without the auto mask, which only the GPU refines). Geometry read from files may hold NaN or infinite
// numbers: every value is a finite 0..1, a NaN place or size giving 0.
#include "develop/develop.h"

namespace rawmask {

// The part's shape at p (mask units); px is one developed-frame pixel in mask units (1 / the longer side).
float value(const Shape& shape, Point p, float px);
// The mask at p at full amount: each part's value (1 minus it when inverted) joined in order by its mode, the
// first part's mode counting as add.
float coverage(const Mask& mask, Point p, float px);

}  // namespace rawmask
