#pragma once
// The main and secondary colour swatches of the tool column, and the row that swaps them or resets them to
// black and white.
#include <array>
#include <cstdint>
#include <string_view>

#include "host/feature.h"

struct FrameInput;

// The stored colour as the swatch shows it: each component clamped to 0..1 and rounded to a byte.
std::array<uint8_t, 3> swatch_bytes(const float colour[3]);

// One swatch bound to a colour of three floats. Clicking it opens a picker; only a change made in the picker
// writes the colour (as bytes / 255), so an untouched frame leaves the floats exactly as they were. Each
// colour's last hue, saturation and value are remembered, so a grey keeps its hue while edited. Returns whether
// the colour changed. An Escape of the frame's input closes an open picker (and is taken), as a press outside
// it does.
bool color_swatch_button(const char* id, float colour[3], std::string_view tooltip, FrameInput* input = nullptr);

// The picker's starting hue, saturation and value for a shown colour: what it last showed for that colour in
// this interface context, else the colour's own.
std::array<float, 3> picker_start(const std::array<uint8_t, 3>& shown);
// What the picker gave: the colour becomes its bytes / 255 when they differ from the shown ones, and the
// picker's values are remembered for the new colour. Returns whether the colour changed.
bool picker_result(const std::array<float, 3>& hsv, const std::array<uint8_t, 3>& shown, float colour[3]);

// Swap and black-and-white, always enabled.
void color_swap_row(feature::Context& cx);
