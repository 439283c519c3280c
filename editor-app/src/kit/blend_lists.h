#pragma once
// The blend mode lists: the order and separators both lists share, the colour-only modes, and one entry of
// the layers panel's list (`blend_mode_choice`) and of the new layer dialog's (`blend_mode_item`).
#include <array>
#include <cstdint>

namespace blend_lists {

inline constexpr uint8_t PASS_THROUGH = 255;
inline constexpr int8_t SEPARATOR = -1;
// 31 lines: the modes by value in their groups, separator lines between the groups.
inline constexpr std::array<int8_t, 31> LINES = {0,  -1, 1,  2,  3,  4,  5,  -1, 6,  7,  8,  9,  10, -1, 11, 12,
                                                 13, 14, 15, 16, 17, -1, 18, 19, 20, 21, -1, 22, 23, 24, 25};

// Darker Color, Lighter Color, Hue, Saturation, Color and Luminosity: they need an RGB document.
bool colour_only(uint8_t mode);
// The text key of a selection value: a mode, or Pass Through for 255.
const char* selection_key(uint8_t value);

// A selectable value showing the mode's name: a click sets `current` to `index`. True when clicked.
bool blend_mode_choice(uint8_t lang, uint8_t& current, uint8_t index, bool enabled = true);
// A selectable entry shown selected when `index` is `current`: choosing another sets it. True when it changed.
bool blend_mode_item(uint8_t lang, uint8_t& current, uint8_t index, bool enabled = true);

}  // namespace blend_lists
