#pragma once
// The value texts that sliders and number fields share, each a function from the value to the text shown.
// The signed rules write a minus as U+2212 ("−"), never the hyphen-minus. The size number is
// `format_field_value` (kit/frame_helpers.h); whole degrees and percent are `format_degrees` and
// `format_percent` there.
#include <string>

namespace widgets {

std::string pixels_text(float v);            // "12 px", halves to the even neighbour
std::string signed_degrees_text(float v);    // "+1.50°", "−0.25°"
std::string signed_tenths_text(float v);     // "+2.5", "−0.3"
std::string signed_whole_text(float v);      // "+40", "−15", "+0"; −0.4 gives "−0"
std::string signed_hundredths_text(float v); // "0" at 0, else v x 100 signed and whole: "+25", "−10"
std::string stops_value_text(float v);       // "0" at 0, else signed with two decimals and " EV": "+0.50 EV"
// The wheel's readout number: an explicit sign, hyphen-minus, two decimals ("+0.50", "-0.25").
std::string readout_number(float v);

}  // namespace widgets
