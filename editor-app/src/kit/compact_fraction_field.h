#pragma once
// A labelled 0-to-1 value of the tool options bar: the caption, a 64 px percent bar and 10 px of space, in one
// scope so that an optional tooltip covers the whole field.
#include <string_view>

#include "kit/bar_field.h"

namespace widgets {

BarFieldResponse compact_fraction_field(std::string_view label, std::string_view tooltip, float& value);

// The two field tooltips of the option bars, in the language kept under "options-bar-lang".
std::string_view slider_tip();
std::string_view size_slider_tip();

}  // namespace widgets
