#pragma once
// A number with a fixed count of decimals in the interface language: a point in English, a comma in Spanish,
// never an exponent nor a thousands separator ("1234,5").
#include <cstdint>
#include <string>

std::string format_decimal(bool use_point, double value, unsigned decimals);

// A value text made for English ("+0.50 EV", "1.5 px") in the interface language: in Spanish (language 0) each
// point between two digits becomes a comma; other points ("...", "v1.") and all other characters stay.
std::string decimals_in_language(std::string text, uint8_t language);
