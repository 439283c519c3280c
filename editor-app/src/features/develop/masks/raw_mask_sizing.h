#pragma once
// Sizing the development-mask brush on the photo: with the mask brush on, a drag begun with Ctrl and Alt held
// sets its size from the horizontal movement and its feather from the vertical one; nothing is painted meanwhile.
#include <optional>

#include "host/canvas_input.h"
#include "host/feature.h"

// The frame's pointer ahead of the masks' own gestures; true while the sizing drag holds it.
bool mask_brush_sizing(feature::Context& cx, const CanvasInput& in, std::optional<CanvasCursor>& cursor);

void install_raw_mask_sizing(feature::Registry& r);
