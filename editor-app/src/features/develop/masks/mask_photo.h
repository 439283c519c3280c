#pragma once
// The development masks on the photo: brush strokes, linear and radial parts placed by a click or stretched out
// by a drag, handle drags and choosing a mask by its handles, and Esc. Each gesture is one "h.raw.mask" step.
#include <optional>
#include <vector>

#include "develop/develop.h"
#include "host/canvas_input.h"
#include "host/feature.h"

struct Layer;

namespace maskui {

// The active layer when the masks can act on it: a raw layer, edited through its pixels (not its mask), not a
// film scan.
const Layer* mask_raw_layer(const feature::Context& cx);

// Writes a new masks list into the active raw layer's development as "h.raw.mask" (one step a gesture).
void apply_mask_edit(feature::Context& cx, std::vector<rawmask::Mask> masks);

// The frame's pointer; true when the masks took it. `cursor` gets the shape they ask for.
bool raw_mask_canvas(feature::Context& cx, const CanvasInput& in, std::optional<CanvasCursor>& cursor);

// Esc is the masks' while something is drawn or a mask is chosen on a usable raw layer.
bool raw_mask_holds_escape(const feature::Context& cx);
// The first Esc ends the drawing; the next one lets go of the chosen mask.
void raw_mask_escape(feature::Context& cx);

// Forgets the drawing and the gestures when the active layer is no longer a usable raw layer.
void settle_raw_masks(feature::Context& cx);

}  // namespace maskui
