#pragma once
// The gradient tool's rows: its canvas gesture, its pending edit and its step of every frame, and its group in
// the options bar.
#include "host/feature.h"

void gradient_group(feature::Context& cx);

void install_gradient_tool(feature::Registry& registry);
