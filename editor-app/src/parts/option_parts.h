#pragma once
// The pieces the option groups of the tool options bar share: captions, separators, hints, the brush fields,
// the sampling row, command buttons and the texts left out of a narrow bar. Items are laid out left to right;
// each piece ends on the same line, ready for the next.
#include <string_view>

#include "host/feature.h"

namespace options {

// Ends an item: the next one follows on the same line after `space` px (the toolkit's spacing when negative).
void next(float space = -1.0f);
void caption(std::string_view text);
void separator();
void hint(std::string_view text, std::string_view hover = {});
// The text as the tooltip of the item before, while it is hovered.
void hover_tip(std::string_view text);

// The brush fields; `width` is the size field's.
void size_field(feature::Context& cx, float width = 170.0f);
void hardness_field(feature::Context& cx);
void flow_field(feature::Context& cx);
// "Sample": the current layer or all layers, on `clone_all_layers`.
void sampling_row(feature::Context& cx);
// The brush-sizing gesture's hint, left out when the bar has no room for it.
void brush_size_hint(uint8_t lang);

// A 28 px icon button for a command: enabled while the command can run, its label and keys as tooltip.
void command_button(feature::Context& cx, Command c);
// The Refine Edge button, after a separator.
void refine_edge_button(feature::Context& cx);

// Width left on the bar's line from the cursor.
float remaining_width();

}  // namespace options

// The groups of Hand and Zoom, which belong to no feature: they look around the photo.
void hand_group(feature::Context& cx);
void zoom_group(feature::Context& cx);
