#pragma once
// The options strip while a free transform runs: its title, the width, height and angle read-outs, the flip
// buttons, the hint and the Apply and Cancel bar.
#include "host/feature.h"

// The numbers as the read-outs show them: "100.0 %", "-100.0 %", "12.5°".
std::string percent_readout(float scale);
std::string angle_readout(float radians);

void transform_options_panel(feature::Context& cx);
