#pragma once
// A number with an explicit sign, as the adjustment sliders show their values: "+0.50", "-2", and zero without
// a sign ("0.0").
#include <cstdint>
#include <string>

std::string signed_value_text(double value, uint16_t decimals);
