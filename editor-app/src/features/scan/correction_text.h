#pragma once
// The value text of the film conversion's correction sliders.
#include <string>

namespace scanui_panel {

// The value rounded to a whole number with its sign, the minus as a hyphen-minus: "+25", "+0", "-10".
std::string correction_text(float v);

}  // namespace scanui_panel
