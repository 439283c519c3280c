#pragma once
// The full-width slider of the side panels and dialogs: the label and the value's text on one row, a thin track
// with a knob below, the default marked on the track and the distance from it drawn in the accent. A drag (with
// Shift ten times finer) or a click moves the value, rounded to the decimals; a double click restores the
// default; with a parser the value text can be clicked to type a number. No undo step is pushed here: callers
// group their steps by the response.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace widgets {

struct TypedSliderSpec {
  float min = 0.0f, max = 1.0f;
  float default_value = 0.0f;
  int decimals = 0;  // values set by the pointer are rounded to these
  std::function<std::string(float)> format;  // the value text; units and language are the caller's
  std::string_view tooltip{};
  std::function<std::optional<float>(std::string_view)> parser{};  // empty: the value cannot be typed
  bool logarithmic = false;  // only when 0 < min < max
  // A hue track (min and max in degrees) with a band of this width, in degrees, lit around the value.
  std::optional<float> hue_band{};
};

struct TypedSliderResponse {
  bool changed = false;  // the value on return differs from the value on entry
  bool hovered = false;
  bool active = false;  // pressed or dragged this frame
  bool drag_started = false;
  bool drag_stopped = false;
};

// `label` is drawn and names the typing state: equal labels in one parent area share it.
TypedSliderResponse typed_slider(std::string_view label, float& value, const TypedSliderSpec& spec);

// The value rounded to `decimals` places, halves away from zero.
float round_to_decimals(float v, int decimals);

}  // namespace widgets
