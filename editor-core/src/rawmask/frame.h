#pragma once
// Mask units of a raw layer: its developed frame (before the geometry edits) divided by the frame's longer side,
// and points between them and the layer through the geometry edits.
#include <optional>

#include "develop/develop.h"
#include "develop/rawlayer.h"

namespace rawmask {

// The developed frame's longer side in pixels, at least 1.
float frame_longer(const RawLayer& raw);
// A layer point in mask units; none when it maps outside the developed frame (or not at all).
std::optional<Point> layer_to_mask(const RawLayer& raw, float x, float y);
// A mask point on the layer; none when the geometry edits do not map it.
std::optional<Point> mask_to_layer(const RawLayer& raw, Point p);

}  // namespace rawmask
