#pragma once
// Reading a number the user typed: a comma or a point as the decimal separator, a typographic minus, blanks
// (no-break ones too) and a trailing unit ("%", "px", "K") allowed.
#include <optional>
#include <string>
#include <string_view>

namespace widgets {

// The typed text reduced to sign, digits and separators; nothing when nothing is left or another character
// remains.
std::optional<std::string> clean_number_text(std::string_view text);
// A decimal number; nothing for other text or a non-finite number.
std::optional<float> parse_number_text(std::string_view text);
// A whole number where a separator followed by exactly three digits groups thousands ("5.500" is 5500), else
// the decimal number rounded, halves away from zero.
std::optional<float> parse_decimal_text(std::string_view text);

}  // namespace widgets

// A share of the photo as a percent: one decimal below 10 %, from 10 % on the tenths without a trailing ".0",
// then " %"; with `comma` (the Spanish interface) the decimal point becomes a comma.
std::string levels_share_text(float share, bool comma);
