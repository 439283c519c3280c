#pragma once
// The compact value control of the tool options bar: a track with a knob, dragged (with Shift ten times finer)
// or clicked, and beside it a box with the value's text that can be clicked to type a number.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/number_text.h"  // the box reads typed numbers with parse_number_text

namespace widgets {

struct BarFieldSpec {
  float min = 0.0f, max = 1.0f;
  bool logarithmic = false;  // only when 0 < min < max; decade ticks under the track
  bool percent = false;      // typed and shown as value x 100
  float width = 96.0f;       // of the track; at least 12
  std::function<std::string(float)> format;
  std::string_view tooltip;
};

struct BarFieldResponse {
  bool changed = false;
  bool hovered = false;
  bool active = false;
};

// `label` names the control's typing state and is not drawn.
BarFieldResponse bar_field(std::string_view label, float& value, const BarFieldSpec& spec);

// The three value texts of the options bar. A value that is no number shows as its range's nearest whole
// number would: never a text the conversion cannot produce.
std::string size_text(float v);     // "60 px"
std::string percent_text(float v);  // 0.35 -> "35 %"
std::string plain_text(float v);    // "32"

}  // namespace widgets
