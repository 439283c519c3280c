#pragma once
// The tool column and the tool options bar, drawn in the window's tool panel and options strip.
#include "host/feature.h"

void install_tool_panels(feature::Registry& registry);
