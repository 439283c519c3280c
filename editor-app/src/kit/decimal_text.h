#pragma once
// A number with a fixed count of decimals in the interface language: a point in English, a comma in Spanish,
// never an exponent nor a thousands separator ("1234,5").
#include <string>

std::string format_decimal(bool use_point, double value, unsigned decimals);
