#pragma once
// How the development panels write their sliders' values: one function per kind of value, each returning the
// text for English; the panels turn its decimal points into the language's separator as they draw it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Blur;
struct DecodedRaw;

namespace rawui {

std::string kelvin_text(float v);              // "5500 K"
std::string signed_text(float v);              // "+12", "-12" (hyphen-minus), "+0"
std::string minus_signed_text(float v);        // as signed_text with U+2212 for the minus
std::string ev_text(float v);                  // "+0.50 EV", "−1.25 EV"
std::string stops_text(float v);               // "0 EV" near zero, else ev_text
std::string recovery_text(float v);            // stops_text of the negated value
std::string percent_text(float v);             // v x 100, "75 %"
std::string pixels_text(float v);              // "1.0 px"
std::string radius_or_auto_text(float v, std::string_view automatic);
std::string percent_signed_text(float v);      // "0", else v x 100 as signed_text
std::string signed_or_zero_text(float v);      // "0", else signed_text
std::string paper_grade_text(float v);         // "00" at -0.95 or below, else one decimal
// (x - 1) x 100 with two decimals and a sign, then " %"; a decimal comma unless the language is English.
std::string scale_percent_text(float v, uint8_t language);

// The upper end of the highlight recovery slider: 2.5 stops, more when every channel of the decode holds light
// above white. Without camera colour data (or without a decode) 2.5.
float highlight_range(const DecodedRaw* decoded);
// The automatic text of the capture radius: the translated "automatic" text, with the measured blur when the
// decode measured one.
std::string capture_auto_text(uint8_t language, const std::optional<Blur>& blur);

// The typed entry of the temperature slider.
std::optional<float> temperature_text_parser(std::string_view text);

}  // namespace rawui
