#pragma once
// The full-width slider of the adjustment controls: the label and the value on one row, a thin track with a
// knob under it, the default marked on the track and the distance from it drawn in the accent; a double click
// returns the default. The value is written only when the user moves it, so a stored value the slider cannot
// show (NaN from a file) stays as it is until then.
#include <string_view>

struct SliderResponse {
  bool changed = false;
  bool active = false;  // pressed or dragged this frame
};

struct SliderSpec {
  std::string_view label;
  float lo = 0, hi = 1;
  float reset = 0;
  int decimals = 0;
  std::string_view tip{};
  std::string_view unit{};  // shown after the value ("%")
};

SliderResponse adjust_slider(const char* id, const SliderSpec& spec, float& value);
// The value rounded to the decimals and kept in the range.
float slider_value(float v, const SliderSpec& spec);
