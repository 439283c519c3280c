#pragma once
// The selectable buttons with which the tool options switch between related tools, and the two switches that
// open the brush and paint-bucket groups.
#include <string_view>

#include "host/feature.h"

// Selected while `tool` is active; a click on it while another tool is active runs `command`, which selects the
// tool with its own brush.
void tool_toggle(feature::Context& cx, ToolId tool, Command command, std::string_view text,
                 std::string_view tooltip);

// Brush and Mixer, then a separator.
void brush_variant_switch(feature::Context& cx);
// Paint Bucket and Gradient, then a separator.
void bucket_variant_switch(feature::Context& cx);
