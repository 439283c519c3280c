#pragma once
// The Paint Bucket: a click fills the area of similar colour around it with the main colour, in the active
// layer's pixels or its mask, as one undo step.
#include <optional>
#include <string>

#include "host/canvas_input.h"
#include "host/feature.h"

// Fills at the image point; a refusal is the message key to show. A point outside the document does nothing.
std::optional<std::string> bucket_fill_click(feature::Context& cx, float x, float y);
void bucket_tool_frame(feature::Context& cx, const CanvasInput& in);

// Its group in the options bar.
void bucket_group(feature::Context& cx);

void install_bucket_tool(feature::Registry& registry);
