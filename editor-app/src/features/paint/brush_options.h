#pragma once
// The painting tools' groups in the options bar, each after the tool's name.
#include "host/feature.h"

void brush_group(feature::Context& cx);    // Brush, Eraser, Clone
void mixer_group(feature::Context& cx);    // the Mixer brush and its presets
void tone_group(feature::Context& cx);     // Dodge, Burn
void healing_group(feature::Context& cx);  // Heal, Patch, Remove
