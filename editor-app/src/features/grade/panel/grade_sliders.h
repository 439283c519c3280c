#pragma once
// The grading panel's sliders: one helper for all of them, the column of contrast, pivot, saturation and
// density beside the wheels, and the intensity and skin sliders of the side column.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct Grade;

// A typed slider of the panel (the label and tooltip given as keys, the tooltip key may be empty); typed
// numbers are read like the other panels'. True when the value changed.
bool grade_slider(uint8_t lang, std::string_view label_key, float& value, float min, float max, float default_value,
                  int decimals, const std::function<std::string(float)>& text, std::string_view tip_key);

// The four global sliders in a column of the given width.
void grade_global_sliders(uint8_t lang, float width, Grade& g);
// Intensity, then skin protection.
void grade_side_sliders(uint8_t lang, Grade& g);
