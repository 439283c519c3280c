#pragma once
// The narrow panel at the window's left edge: the tool buttons, and near the bottom the two colour swatches
// with their swap and reset buttons.
#include "host/feature.h"

void tool_column(feature::Context& cx);
