#pragma once
// The selection tools' groups in the options bar, each after the tool's name.
#include "host/feature.h"

void selection_group(feature::Context& cx);  // Marquee and the lassos
void quick_group(feature::Context& cx);      // Quick selection, Magic wand
