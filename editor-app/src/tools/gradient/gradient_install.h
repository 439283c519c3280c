#pragma once
// The gradient tool's rows: its canvas gesture, its pending edit and its step of every frame.
#include "host/feature.h"

void install_gradient_tool(feature::Registry& registry);
