#pragma once
// The main and secondary colour swatches of the tool column, and the row that swaps them or resets them to
// black and white.
#include <array>
#include <cstdint>
#include <string_view>

#include "host/feature.h"

// The stored colour as the swatch shows it: each component clamped to 0..1 and rounded to a byte.
std::array<uint8_t, 3> swatch_bytes(const float colour[3]);

// One swatch bound to a colour of three floats. Clicking it opens a picker; only a change made in the picker
// writes the colour (as bytes / 255), so an untouched frame leaves the floats exactly as they were. Each
// colour's last hue, saturation and value are remembered, so a grey keeps its hue while edited. Returns whether
// the colour changed.
bool color_swatch_button(const char* id, float colour[3], std::string_view tooltip);

// Swap and black-and-white, always enabled.
void color_swap_row(feature::Context& cx);
